/*
 * Tests the defaults. A table drives each input through the three style normalisers and the
 * tray-style check at once. The other tests check that ApplyDefaults on an empty record reaches
 * the template's values, and that a second ApplyDefaults pass changes nothing. They also check
 * that the template's hotkeys parse without errors or conflicts.
 */
#include <gtest/gtest.h>

#include "config/hotkeys.h"
#include "config/settings.h"

namespace talvor::config {
namespace {

TEST(StyleNormalisersTest, Table) {
  struct Case {
    const char* in;
    const char* layout;
    const char* style;
    const char* tray;
    bool tray_valid;
  };
  // Each row gives one input and what every function must return for it; Bars shows the HUD style
  // keeping a recognised value lower-cased, while the tray style rejects it.
  const Case cases[] = {
      {"", "full", "ribbon", "full", true},
      {"compact", "compact", "ribbon", "compact", true},
      {" Compact ", "compact", "ribbon", "compact", true},
      {"MINIMAL", "full", "ribbon", "compact", true},
      {" Minimal ", "full", "ribbon", "compact", true},
      {"Bars", "full", "bars", "full", false},
      {"orbs", "full", "orbs", "full", false},
      {"full", "full", "ribbon", "full", true},
      {"wide", "full", "ribbon", "full", false},
  };
  // Streaming c.in into each expectation names the row that failed.
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeHUDLayout(c.in), c.layout) << c.in;
    EXPECT_EQ(NormalizeHUDStyle(c.in), c.style) << c.in;
    EXPECT_EQ(NormalizeTrayStyle(c.in), c.tray) << c.in;
    EXPECT_EQ(IsValidTrayStyle(c.in), c.tray_valid) << c.in;
  }
}

TEST(ApplyDefaultsTest, AppliedDefaultsEqualTheTemplate) {
  // Everything the load rules fill in, on a record that has nothing, is the template's value,
  // apart from the Ollama host and timeout, which the template leaves empty.
  Raw empty;
  ApplyDefaults(empty);
  Raw tmpl = DefaultsTemplate();
  // The template goes through ApplyDefaults too, so fields it leaves empty, such as the cfg.ollama
  // host and timeout, are filled on both sides before the comparison.
  ApplyDefaults(tmpl);
  EXPECT_EQ(empty.model, tmpl.model);
  EXPECT_EQ(empty.language, tmpl.language);
  EXPECT_EQ(empty.models_dir, tmpl.models_dir);
  EXPECT_EQ(empty.max_recording_seconds, tmpl.max_recording_seconds);
  EXPECT_EQ(empty.log_level, tmpl.log_level);
  EXPECT_EQ(empty.log_max_size_mb, tmpl.log_max_size_mb);
  EXPECT_EQ(empty.log_max_backups, tmpl.log_max_backups);
  EXPECT_EQ(empty.log_retention_days, tmpl.log_retention_days);
  EXPECT_EQ(empty.claude, tmpl.claude);
  EXPECT_EQ(empty.openai, tmpl.openai);
  EXPECT_EQ(empty.grok, tmpl.grok);
  EXPECT_EQ(empty.ollama, tmpl.ollama);
  EXPECT_EQ(empty.ollama.host, kDefaultOllamaHost);
  EXPECT_EQ(empty.hud_layout, "full");
  // Not touched by the load rules.
  EXPECT_EQ(empty.model_unload_timeout_seconds, 0);
  EXPECT_EQ(empty.max_history_entries, 0);
  EXPECT_EQ(empty.hotkeys, HotkeysRaw{});
}

TEST(ApplyDefaultsTest, IsIdempotent) {
  Raw cfg = DefaultsTemplate();
  cfg.show_recording_hud = false;
  cfg.tray_style = "minimal";
  // The provider has only a name and a base URL, so the provider normalisation has an id to fill
  // in.
  cfg.custom_llm_providers = {{.name = "A", .base_url = "https://a.example/"}};
  ApplyDefaults(cfg);
  // The copy goes through a second pass, and any field that ApplyDefaults rewrote differently each
  // time would make the two records differ.
  Raw again = cfg;
  ApplyDefaults(again);
  EXPECT_EQ(again, cfg);
  // A false HUD flag survives as false, while a true one would be cleared to nullopt, and minimal
  // is folded into compact.
  EXPECT_EQ(cfg.show_recording_hud, false);
  EXPECT_EQ(cfg.tray_style, "compact");
  ASSERT_EQ(cfg.custom_llm_providers.size(), 1u);
  EXPECT_EQ(cfg.custom_llm_providers[0].provider_id, "a");
}

TEST(DefaultsTemplateTest, HotkeysParseWithoutConflicts) {
  const HotkeysRaw h = DefaultsTemplate().hotkeys;
  // open_settings is not set by the template, so its combo is expected to be empty.
  ParsedCombos parsed = ParseCombos(h.toggle_recording, h.cancel_recording, h.change_mode,
                                    h.open_settings);
  EXPECT_TRUE(parsed.errors.empty());
  // The expected combos are compared as the exact modifier lists and key codes that ParseCombos
  // returns.
  EXPECT_EQ(parsed.combos.toggle, (Combo{{0x0800}, 0x31}));
  EXPECT_EQ(parsed.combos.cancel, (Combo{{}, 0x35}));
  EXPECT_EQ(parsed.combos.mode, (Combo{{0x0800, 0x0200}, 0x28}));
  EXPECT_TRUE(parsed.combos.settings.IsEmpty());
  // An empty warning list means no two default combos collide.
  EXPECT_TRUE(WarnConflicts(parsed.combos).empty());
}

}  // namespace
}  // namespace talvor::config
