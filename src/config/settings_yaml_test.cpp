/*
 * These tests pin down what DecodeSettingsYAML makes of YAML text and, through Load, what a full
 * reload makes of it once ApplyDefaults has run. Load and DecodeError both start from
 * DefaultsTemplate, and decoding always comes before the load rules, so each expectation shows the
 * decoder and the rules together. The DecodeTest cases and some LoadTest cases call the decoder
 * directly on a chosen starting record, which shows the decoder's work alone. DecodeErrorTest
 * compares whole messages, so any change to their wording or order fails here.
 */
#include "config/settings_yaml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/settings.h"

namespace talvor::config {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What a reload makes of a document: the template, the document decoded onto it, the load rules.
Raw Load(std::string_view yaml) {
  // Absent keys keep the template's values because decoding writes onto this record. The load
  // rules run after decoding, so `max_recording_seconds: 0` is decoded first and only then turned
  // into 120.
  Raw cfg = DefaultsTemplate();
  base::Error err = DecodeSettingsYAML(yaml, cfg);
  // EXPECT rather than ASSERT: a failed decode is recorded, and the test goes on with whatever was
  // decoded so far.
  EXPECT_FALSE(err) << err.message();
  ApplyDefaults(cfg);
  return cfg;
}

// An empty result means the decode succeeded, because Error converts to true only when it holds an
// error. The record is thrown away, as the header asks of callers.
std::string DecodeError(std::string_view yaml) {
  Raw cfg = DefaultsTemplate();
  base::Error err = DecodeSettingsYAML(yaml, cfg);
  return err ? err.message() : "";
}

// The expected record is built the same way as Load's result with only model changed, so any other
// field the decoder touched would show up as a difference.
TEST(LoadTest, OnlyModelKeepsEveryOtherDefault) {
  Raw cfg = Load("model: medium\n");
  Raw want = DefaultsTemplate();
  want.model = "medium";
  ApplyDefaults(want);
  EXPECT_EQ(cfg, want);
  EXPECT_EQ(cfg.language, "auto");
  EXPECT_EQ(cfg.max_recording_seconds, 120);
  EXPECT_EQ(cfg.model_unload_timeout_seconds, 60);
  EXPECT_EQ(cfg.max_history_entries, 500);
  EXPECT_EQ(cfg.hotkeys.toggle_recording, "option+space");
  EXPECT_EQ(cfg.hotkeys.cancel_recording, "esc");
  EXPECT_EQ(cfg.hotkeys.change_mode, "option+shift+k");
}

// An empty text, a comment-only text and a bare null document each decode as no keys, so the
// result is the unchanged template.
TEST(LoadTest, EmptyDocumentIsTheTemplate) {
  Raw want = DefaultsTemplate();
  ApplyDefaults(want);
  EXPECT_EQ(Load(""), want);
  EXPECT_EQ(Load("# only a comment\n"), want);
  EXPECT_EQ(Load("~\n"), want);
}

TEST(LoadTest, HotkeyNullKeepsDefaultEmptyTextUnbinds) {
  struct Case {
    const char* yaml;
    const char* toggle;
    const char* cancel;
  };
  // Every null spelling keeps the template binding: a bare key, `~`, and a `!!null` tag on an
  // empty quoted text. A quoted "" stores the empty text instead. A flow mapping sets only the
  // keys it names.
  const Case cases[] = {
      {"model: small\n", "option+space", "esc"},
      {"hotkeys:\n", "option+space", "esc"},
      {"hotkeys:\n  push_to_talk: fn\n", "option+space", "esc"},
      {"hotkeys:\n  toggle_recording:\n", "option+space", "esc"},
      {"hotkeys:\n  toggle_recording: ~\n", "option+space", "esc"},
      {"hotkeys:\n  toggle_recording: !!null ''\n", "option+space", "esc"},
      {"hotkeys:\n  toggle_recording: \"\"\n", "", "esc"},
      {"hotkeys:\n  toggle_recording: ''\n  cancel_recording: tab\n", "", "tab"},
      {"hotkeys: {toggle_recording: cmd+k}\n", "cmd+k", "esc"},
  };
  // No case writes change_mode, so every case must leave it at the template.
  for (const Case& c : cases) {
    Raw cfg = Load(c.yaml);
    EXPECT_EQ(cfg.hotkeys.toggle_recording, c.toggle) << c.yaml;
    EXPECT_EQ(cfg.hotkeys.cancel_recording, c.cancel) << c.yaml;
    EXPECT_EQ(cfg.hotkeys.change_mode, "option+shift+k") << c.yaml;
  }
}

TEST(LoadTest, ListsAreReplacedOrClearedByNull) {
  // Both lists are seeded with values the template does not hold, so the test can tell replaced,
  // kept and cleared apart.
  Raw start = DefaultsTemplate();
  start.vocabulary = {"old"};
  start.modes = {ModeRaw{.id = "kept", .name = "Kept"}};

  Raw replaced = start;
  ASSERT_FALSE(DecodeSettingsYAML("vocabulary: [a, b]\n", replaced));
  EXPECT_THAT(replaced.vocabulary, ElementsAre("a", "b"));
  EXPECT_EQ(replaced.modes, start.modes);  // absent: untouched

  Raw cleared = start;
  // Unlike texts, a list is emptied by null, whether written as a bare key or as `~`.
  ASSERT_FALSE(DecodeSettingsYAML("vocabulary:\nmodes: ~\n", cleared));
  EXPECT_TRUE(cleared.vocabulary.empty());
  EXPECT_TRUE(cleared.modes.empty());

  Raw emptied = start;
  ASSERT_FALSE(DecodeSettingsYAML("vocabulary: []\n", emptied));
  EXPECT_TRUE(emptied.vocabulary.empty());

  // A null entry is dropped rather than read as an empty text.
  Raw holes = start;
  // Of the four entries only three survive: the `~` is dropped, and `''` stays as an empty text.
  ASSERT_FALSE(DecodeSettingsYAML("vocabulary: [a, ~, '', b]\n", holes));
  EXPECT_THAT(holes.vocabulary, ElementsAre("a", "", "b"));
}

TEST(LoadTest, ListEntriesStartEmptyNotFromTheTemplate) {
  // Each list entry is decoded onto a fresh element, so unwritten fields such as id and translate
  // come out empty or false. After Load, provider_id reads "local" from the name "Local", and
  // base_url has lost its trailing slash.
  Raw cfg = Load(
      "custom_llm_providers:\n"
      "  - name: Local\n"
      "    base_url: http://localhost:8080/\n"
      "modes:\n"
      "  - name: Notes\n"
      "    private: yes\n"
      "    apps:\n"
      "      - bundle_id: com.example.notes\n"
      "        url_pattern: example.com/*\n"
      "    replacements:\n"
      "      - {from: teh, to: the, disabled: true}\n");
  ASSERT_EQ(cfg.custom_llm_providers.size(), 1u);
  EXPECT_EQ(cfg.custom_llm_providers[0].provider_id, "local");
  EXPECT_EQ(cfg.custom_llm_providers[0].base_url, "http://localhost:8080");
  ASSERT_EQ(cfg.modes.size(), 1u);
  const ModeRaw& m = cfg.modes[0];
  EXPECT_EQ(m.id, "");
  EXPECT_EQ(m.name, "Notes");
  // The YAML key private fills is_private, and the older word `yes` is accepted as true.
  EXPECT_TRUE(m.is_private);
  EXPECT_FALSE(m.translate);
  ASSERT_EQ(m.apps.size(), 1u);
  EXPECT_EQ(m.apps[0].bundle_id, "com.example.notes");
  EXPECT_EQ(m.apps[0].url_pattern, "example.com/*");
  EXPECT_THAT(m.replacements, ElementsAre(mode::Replacement{"teh", "the", true}));
}

TEST(LoadTest, OptionalBooleans) {
  struct Case {
    const char* yaml;
    std::optional<bool> sound;
    std::optional<bool> hud;
  };
  // Boolean words ignore case, as `NO` shows. After the load rules, show_recording_hud keeps only
  // false: true and yes both end as nullopt. An absent or null sound_enabled ends true.
  const Case cases[] = {
      {"", true, std::nullopt},
      {"sound_enabled: false\n", false, std::nullopt},
      {"sound_enabled: off\n", false, std::nullopt},
      {"sound_enabled: NO\n", false, std::nullopt},
      {"sound_enabled:\n", true, std::nullopt},
      {"show_recording_hud: true\n", true, std::nullopt},
      {"show_recording_hud: yes\n", true, std::nullopt},
      {"show_recording_hud: false\n", true, false},
      {"show_recording_hud: ~\n", true, std::nullopt},
  };
  for (const Case& c : cases) {
    Raw cfg = Load(c.yaml);
    EXPECT_EQ(cfg.sound_enabled, c.sound) << c.yaml;
    EXPECT_EQ(cfg.show_recording_hud, c.hud) << c.yaml;
    // None of these four keys is written in any case, so each check shows that a case does not
    // spill over into other booleans.
    EXPECT_EQ(cfg.show_menu_bar, std::nullopt) << c.yaml;
    EXPECT_EQ(cfg.notifications_enabled, true) << c.yaml;
    EXPECT_EQ(cfg.haptic_feedback, true) << c.yaml;
    EXPECT_EQ(cfg.smart_paste, true) << c.yaml;
  }
  // Even an explicit false for show_menu_bar ends as nullopt after Load.
  EXPECT_EQ(Load("show_menu_bar: false\n").show_menu_bar, std::nullopt);

  // A null optional boolean clears what was there before the load rules.
  Raw cfg = DefaultsTemplate();
  // No ApplyDefaults follows, so the nullopt seen here comes from the decoder alone. Load would
  // turn it into true, as the cases above show.
  cfg.smart_paste = false;
  ASSERT_FALSE(DecodeSettingsYAML("smart_paste:\n", cfg));
  EXPECT_EQ(cfg.smart_paste, std::nullopt);
}

TEST(LoadTest, PlainBooleansKeepTheTemplateOnNull) {
  Raw cfg = DefaultsTemplate();
  // Setting true first means a value kept on null reads true, whatever the template holds.
  cfg.universal_clipboard = true;
  ASSERT_FALSE(DecodeSettingsYAML("universal_clipboard:\npreserve_clipboard: on\n", cfg));
  EXPECT_TRUE(cfg.universal_clipboard);
  EXPECT_TRUE(cfg.preserve_clipboard);
  // The older words are booleans also when quoted, as the Go reader takes them.
  ASSERT_FALSE(DecodeSettingsYAML("universal_clipboard: \"No\"\n", cfg));
  EXPECT_FALSE(cfg.universal_clipboard);
}

TEST(LoadTest, NumbersClampedDefaultedOrKept) {
  struct Case {
    const char* yaml;
    std::int64_t Raw::*field;
    std::int64_t want;
  };
  // A member pointer lets one table check several integer fields. For max_recording_seconds only 0
  // is replaced (by 120), while -5 is kept. For the log fields, 0 or a negative value is replaced
  // but 2 is kept. A zero max_history_entries stays 0. 0x1e reads as 30, 1_200 as 1200, and 90.0
  // as 90.
  const Case cases[] = {
      {"max_recording_seconds: 0\n", &Raw::max_recording_seconds, 120},
      {"max_recording_seconds: -5\n", &Raw::max_recording_seconds, -5},
      {"max_recording_seconds: 300\n", &Raw::max_recording_seconds, 300},
      {"max_recording_seconds: 0x1e\n", &Raw::max_recording_seconds, 30},
      {"max_recording_seconds: 1_200\n", &Raw::max_recording_seconds, 1200},
      {"max_recording_seconds: 90.0\n", &Raw::max_recording_seconds, 90},
      {"max_recording_seconds:\n", &Raw::max_recording_seconds, 120},
      {"max_history_entries: 0\n", &Raw::max_history_entries, 0},
      {"model_unload_timeout_seconds: 0\n", &Raw::model_unload_timeout_seconds, 0},
      {"log_max_backups: -3\n", &Raw::log_max_backups, 7},
      {"log_max_backups: 2\n", &Raw::log_max_backups, 2},
      {"log_max_size_mb: 0\n", &Raw::log_max_size_mb, 10},
      {"log_retention_days: -1\n", &Raw::log_retention_days, 14},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.yaml).*c.field, c.want) << c.yaml;
  }
}

TEST(LoadTest, TextsDefaultedOrKept) {
  EXPECT_EQ(Load("log_level: ''\n").log_level, "info");
  EXPECT_EQ(Load("log_level: debug\n").log_level, "debug");
  // models_dir still gets its default when model and language are emptied in the same document.
  EXPECT_EQ(Load("model: ''\nlanguage: ''\nmodels_dir: ''\n").models_dir,
            "~/.config/talvor/models");
  EXPECT_EQ(Load("language: ''\n").language, "auto");
  // Any scalar is a text: the Norwegian code is not the boolean false.
  EXPECT_EQ(Load("language: no\n").language, "no");
  // Numbers and boolean words decode into text exactly as written.
  EXPECT_EQ(Load("model: 120\n").model, "120");
  EXPECT_EQ(Load("llm_backend: true\n").llm_backend, "true");
  // A block literal keeps its line breaks, including the final one.
  EXPECT_EQ(Load("prompt: |\n  Line one.\n  Line two.\n").prompt, "Line one.\nLine two.\n");
}

TEST(LoadTest, StylesNormalised) {
  // Style values are lowered and trimmed, and some words are mapped to others: MINIMAL ends
  // compact, wide ends full, and an empty hud_style ends ribbon.
  EXPECT_EQ(Load("tray_style: MINIMAL\n").tray_style, "compact");
  EXPECT_EQ(Load("hud_style: Bars\n").hud_style, "bars");
  EXPECT_EQ(Load("hud_layout: wide\n").hud_layout, "full");
  EXPECT_EQ(Load("hud_layout: ' Compact '\n").hud_layout, "compact");
  EXPECT_EQ(Load("hud_style: ''\n").hud_style, "ribbon");
}

TEST(LoadTest, ProviderSections) {
  // Each section is completed on its own. An emptied model and a zero timeout are replaced, a
  // written api_key or model is kept, and unwritten fields such as max_output_tokens get their
  // defaults.
  Raw cfg = Load(
      "claude:\n  model: ''\n  timeout_seconds: 0\n  api_key: sk-1\n"
      "grok:\n  base_url: ''\n"
      "ollama:\n  model: llama3\n"
      "openai:\n  max_output_tokens: 100\n");
  EXPECT_EQ(cfg.claude.model, "claude-haiku-4-5-20251001");
  EXPECT_EQ(cfg.claude.timeout_seconds, 15);
  EXPECT_EQ(cfg.claude.max_output_tokens, 8192);
  EXPECT_EQ(cfg.claude.api_key, "sk-1");
  EXPECT_EQ(cfg.grok.base_url, kXAIBaseURL);
  EXPECT_EQ(cfg.grok.model, "grok-4.20");
  EXPECT_EQ(cfg.ollama.model, "llama3");
  EXPECT_EQ(cfg.ollama.host, kDefaultOllamaHost);
  EXPECT_EQ(cfg.ollama.timeout_seconds, 30);
  EXPECT_EQ(cfg.openai.model, "gpt-4o-mini");
  EXPECT_EQ(cfg.openai.max_output_tokens, 100);

  EXPECT_EQ(Load("grok:\n  base_url: https://proxy.example/v1\n").grok.base_url,
            "https://proxy.example/v1");
  // An empty ollama mapping gets host and timeout filled, but model stays empty.
  const OllamaRaw bare = Load("ollama: {}\n").ollama;
  EXPECT_EQ(bare.host, "http://127.0.0.1:11434");
  EXPECT_EQ(bare.timeout_seconds, 30);
  EXPECT_EQ(bare.model, "");
}

TEST(LoadTest, UnknownKeysIgnored) {
  Raw want = DefaultsTemplate();
  ApplyDefaults(want);
  // Unknown keys are skipped whatever their value, at the top level and inside known sections
  // alike.
  EXPECT_EQ(Load("future_key: [1, 2]\nclaude:\n  temperature: 0.2\nhotkeys:\n  extra: x\n"), want);
}

// The message opens with one header line, then one indented line per mismatch giving the line and
// the key path. Nested keys are joined with dots and list indexes count from 0. A root that is not
// a mapping is reported without a key.
TEST(DecodeErrorTest, TypeMismatchNamesLineAndKey) {
  EXPECT_EQ(DecodeError("model: small\nmax_recording_seconds: \"120\"\n"),
            "yaml: unmarshal errors:\n"
            "  line 2: key \"max_recording_seconds\": cannot unmarshal !!str `120` into an "
            "integer");
  EXPECT_EQ(DecodeError("claude:\n  timeout_seconds: soon\n"),
            "yaml: unmarshal errors:\n"
            "  line 2: key \"claude.timeout_seconds\": cannot unmarshal !!str `soon` into an "
            "integer");
  EXPECT_EQ(DecodeError("modes:\n  - name: A\n  - name: B\n    translate: maybe\n"),
            "yaml: unmarshal errors:\n"
            "  line 4: key \"modes[1].translate\": cannot unmarshal !!str `maybe` into a "
            "boolean");
  EXPECT_EQ(DecodeError("hotkeys: [a]\n"),
            "yaml: unmarshal errors:\n"
            "  line 1: key \"hotkeys\": cannot unmarshal !!seq into a record");
  EXPECT_EQ(DecodeError("vocabulary: kubernetes\n"),
            "yaml: unmarshal errors:\n"
            "  line 1: key \"vocabulary\": cannot unmarshal !!str `kubernetes` into a list");
  EXPECT_EQ(DecodeError("model: {a: 1}\n"),
            "yaml: unmarshal errors:\n"
            "  line 1: key \"model\": cannot unmarshal !!map into text");
  EXPECT_EQ(DecodeError("- model\n"),
            "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into the settings");
}

TEST(DecodeErrorTest, NumbersThatAreNotIntegers) {
  // All six are refused: a fraction, a boolean, one past the largest 64-bit integer, infinity, an
  // explicit string tag and a quoted number.
  for (const char* yaml :
       {"max_history_entries: 1.5\n", "max_history_entries: true\n",
        "max_history_entries: 9223372036854775808\n", "max_history_entries: .inf\n",
        "max_history_entries: !!str 5\n", "max_history_entries: '5'\n"}) {
    EXPECT_THAT(DecodeError(yaml), HasSubstr("key \"max_history_entries\": cannot unmarshal"))
        << yaml;
  }
  // The smallest 64-bit integer fits, and an explicit `!!int` tag is accepted.
  EXPECT_EQ(DecodeError("max_history_entries: -9223372036854775808\n"), "");
  EXPECT_EQ(DecodeError("max_history_entries: !!int 5\n"), "");
}

TEST(DecodeErrorTest, LongValuesShortened) {
  // The 17-character value is shown as its first 7 characters followed by "...".
  EXPECT_EQ(DecodeError("log_max_backups: a-very-long-value\n"),
            "yaml: unmarshal errors:\n"
            "  line 1: key \"log_max_backups\": cannot unmarshal !!str `a-very-...` into an "
            "integer");
}

TEST(DecodeErrorTest, EveryMismatchReported) {
  // Decoding goes on past the first mismatch, and the lines are joined with line breaks in
  // document order.
  EXPECT_EQ(DecodeError("log_max_size_mb: x\nsound_enabled: maybe\n"),
            "yaml: unmarshal errors:\n"
            "  line 1: key \"log_max_size_mb\": cannot unmarshal !!str `x` into an integer\n"
            "  line 2: key \"sound_enabled\": cannot unmarshal !!str `maybe` into a boolean");
}

TEST(DecodeErrorTest, DuplicateKeys) {
  // The message gives the line of the repeat and the line where the key first appeared, and the
  // check applies inside nested mappings too.
  EXPECT_EQ(DecodeError("model: small\nlanguage: en\nmodel: medium\n"),
            "yaml: unmarshal errors:\n  line 3: mapping key \"model\" already defined at line 1");
  EXPECT_EQ(DecodeError("hotkeys:\n  change_mode: a\n  change_mode: b\n"),
            "yaml: unmarshal errors:\n  line 3: mapping key \"change_mode\" already defined at "
            "line 2");
  // Keys the schema does not know count too.
  EXPECT_THAT(DecodeError("extra: 1\nextra: 2\n"), HasSubstr("mapping key \"extra\" already"));
}

TEST(DecodeErrorTest, MalformedYAML) {
  EXPECT_THAT(DecodeError("model: [small\n"), HasSubstr("yaml: line 2:"));
  EXPECT_THAT(DecodeError("a: b: c\n"), HasSubstr("yaml: line 1:"));
}

TEST(DecodeTest, OntoEmptyRecordKeepsOnlyWhatIsWritten) {
  // A default-constructed record picks up only the two written keys, with no template values
  // added.
  Raw cfg;
  ASSERT_FALSE(DecodeSettingsYAML("models_dir: /m\nlog_level: debug\n", cfg));
  Raw want;
  want.models_dir = "/m";
  want.log_level = "debug";
  EXPECT_EQ(cfg, want);
}

TEST(DecodeTest, AnchorsAndFlowStyles) {
  // An anchored list is reused through an alias inside a flow mapping that is itself a list entry.
  Raw cfg = Load(
      "vocabulary: &words [alpha, beta]\n"
      "modes:\n"
      "  - {id: a, name: A, vocabulary: *words}\n");
  ASSERT_EQ(cfg.modes.size(), 1u);
  EXPECT_THAT(cfg.modes[0].vocabulary, ElementsAre("alpha", "beta"));
}

TEST(DecodeTest, WatchFolderFields) {
  // The quoted 'vtt, md' stays one entry, `on` reads as true, and the second folder's null
  // llm_cleanup stays nullopt.
  Raw cfg = Load(
      "watch_folders:\n"
      "  - id: inbox\n"
      "    name: Inbox\n"
      "    path: ~/Inbox\n"
      "    enabled: true\n"
      "    include_subfolders: on\n"
      "    mode_ref: standard\n"
      "    model_override: tiny\n"
      "    output_dir: ~/out\n"
      "    export_formats: [srt, 'vtt, md']\n"
      "    llm_cleanup: false\n"
      "  - name: Second\n"
      "    path: /b\n"
      "    llm_cleanup:\n");
  ASSERT_EQ(cfg.watch_folders.size(), 2u);
  EXPECT_EQ(cfg.watch_folders[0],
            (WatchFolderRaw{.id = "inbox",
                            .name = "Inbox",
                            .path = "~/Inbox",
                            .enabled = true,
                            .include_subfolders = true,
                            .mode_ref = "standard",
                            .model_override = "tiny",
                            .output_dir = "~/out",
                            .export_formats = {"srt", "vtt, md"},
                            .llm_cleanup = false}));
  EXPECT_EQ(cfg.watch_folders[1].llm_cleanup, std::nullopt);
}

TEST(DecodeTest, LegacyRulePackages) {
  // A number written for version is kept as the text "1.2", and a replacement without disabled
  // decodes as false.
  Raw cfg = Load(
      "rule_packages:\n"
      "  - id: medical\n"
      "    name: Medical\n"
      "    enabled: true\n"
      "    version: 1.2\n"
      "    vocabulary: [ibuprofen]\n"
      "    replacements:\n"
      "      - from: mg\n"
      "        to: milligrams\n");
  ASSERT_EQ(cfg.rule_packages.size(), 1u);
  const RulePackage& p = cfg.rule_packages[0];
  EXPECT_EQ(p.id, "medical");
  EXPECT_EQ(p.version, "1.2");
  EXPECT_TRUE(p.enabled);
  EXPECT_THAT(p.vocabulary, ElementsAre("ibuprofen"));
  EXPECT_THAT(p.replacements, ElementsAre(mode::Replacement{"mg", "milligrams", false}));
}

TEST(DecodeTest, MergeKeys) {
  // openai merges claude's anchor. Its own timeout_seconds 50 wins, and max_output_tokens comes
  // from the load rules because the anchor lacks it. A list of merges combines the notes anchor
  // with prompt, and the entry's own id wins over the merged one.
  Raw cfg = Load(
      "claude: &base\n"
      "  model: shared-model\n"
      "  timeout_seconds: 40\n"
      "openai:\n"
      "  <<: *base\n"
      "  timeout_seconds: 50\n"
      "modes:\n"
      "  - &notes {id: notes, name: Notes, translate: true}\n"
      "  - <<: [*notes, {prompt: p}]\n"
      "    id: notes-2\n");
  EXPECT_EQ(cfg.openai.model, "shared-model");
  EXPECT_EQ(cfg.openai.timeout_seconds, 50);  // the mapping's own key wins, wherever it stands
  EXPECT_EQ(cfg.openai.max_output_tokens, 8192);
  ASSERT_EQ(cfg.modes.size(), 2u);
  EXPECT_EQ(cfg.modes[1].id, "notes-2");
  EXPECT_EQ(cfg.modes[1].name, "Notes");
  EXPECT_TRUE(cfg.modes[1].translate);
  EXPECT_EQ(cfg.modes[1].prompt, "p");

  // A merge value must be a mapping or a list of mappings; a list holding a scalar is refused.
  EXPECT_EQ(DecodeError("claude:\n  <<: [a]\n"),
            "yaml: unmarshal errors:\n"
            "  line 2: map merge requires map or sequence of maps as the value");
}

TEST(DecodeTest, SelfReferenceAndAliasBombsAreRefused) {
  // A mapping that merges its own anchor is refused.
  EXPECT_THAT(DecodeError("claude: &c\n  model: x\n  <<: *c\n"),
              HasSubstr("anchor value contains itself"));
  // Each of the 8 levels aliases the previous level 10 times, so expanding the last level would
  // give 10^8 copies of the first mapping. The decoder refuses it instead of expanding it.
  std::string bomb = "a: &a {model: x}\n";
  std::string prev = "a";
  for (int level = 0; level < 8; ++level) {
    const std::string name = "l" + std::to_string(level);
    bomb += name + ": &" + name + " {<<: [";
    for (int i = 0; i < 10; ++i) bomb += (i ? ", *" : "*") + prev;
    bomb += "]}\n";
    prev = name;
  }
  bomb += "claude:\n  <<: *" + prev + "\n";
  EXPECT_THAT(DecodeError(bomb), HasSubstr("document contains excessive aliasing"));
}

}  // namespace
}  // namespace talvor::config
