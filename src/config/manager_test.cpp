/*
 * Tests for Manager, which loads a sealed YAML config, reloads it, seals plain files and falls
 * back from the file to its last-good copy and then to defaults. Each test builds a Manager
 * through ManagerFixture::Load with a fake credential store, fake timers and a hand-fed watcher.
 * WriteConfig seals text into config.yaml, ReloadNow reloads synchronously, and rec_ records
 * change and status events. A test calls rec_.Attach after Load, so events raised during loading
 * are not recorded. Load returns nullptr on failure, which is why every test checks ASSERT_TRUE(m)
 * before using the manager.
 */
#include "config/manager.h"

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "config/manager_test_fixture.h"
#include "testing/log_capture.h"

namespace talvor::config {
namespace {

using talvor::config::testfixture::ManagerFixture;
using talvor::config::testfixture::SetFlags;
using talvor::testing::LogCapture;
using talvor::testing::ReadAll;
using talvor::testing::WriteAll;

// A complete valid document with four bound hotkeys. Tests derive variants with Replaced so that
// only one line differs from it.
constexpr const char* kGood =
    "model: small\n"
    "language: en\n"
    "hotkeys:\n"
    "    toggle_recording: option+space\n"
    "    cancel_recording: esc\n"
    "    change_mode: option+shift+k\n"
    "    open_settings: cmd+,\n";

// Decodes, but a global replacement without "from" is refused.
constexpr const char* kInvalid =
    "model: medium\n"
    "language: de\n"
    "replacements:\n"
    "    - from: \"\"\n"
    "      to: x\n";

// Fails YAML decoding itself, because the flow sequence is never closed. kInvalid decodes but is
// then refused.
constexpr const char* kMalformed = "model: [unclosed\n";

// Replaces only the first occurrence. If `from` is absent it records a non-fatal failure and
// returns the text unchanged, so a mistyped case string shows up as a test failure instead of a
// silent no-op.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Matches a substring, so callers can check a fragment of a log line, such as its message body or
// its trailing clause.
bool ContainsLine(const std::vector<std::string>& lines, std::string_view needle) {
  for (const auto& l : lines) {
    if (base::Contains(l, needle)) return true;
  }
  return false;
}

// An empty subclass, so the TEST_F names group under ManagerTest while all state comes from
// ManagerFixture.
class ManagerTest : public ManagerFixture {};

// No file is written beforehand, so Load must create config.yaml itself, seal it, copy it to
// last-good and report the primary source with an empty message.
TEST_F(ManagerTest, MissingFileGetsTheFirstRunDocumentAndLoadsIt) {
  auto m = Load();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Status().source, kStatusPrimary);
  EXPECT_EQ(m->Status().message, "");
  EXPECT_EQ(m->Status().primary_path, path_);
  EXPECT_EQ(m->Status().last_good_path, last_good_path_);
  EXPECT_TRUE(IsEnvelope(path_));
  EXPECT_EQ(ReadSealed(last_good_path_), ReadSealed(path_));
  EXPECT_FALSE(m->Combos().toggle.IsEmpty());
  // community-assets.json is made and both files are watched.
  EXPECT_EQ(ReadSecureFile(dir_ + "/community-assets.json", store_.get(),
                           kCommunityAssetsKeyAccount, kCommunityAssetsFileKind)
                ->content,
            "{\n  \"version\": 1\n}\n");
  // Vector equality, so an extra watched path or a different order also fails.
  EXPECT_EQ(watcher_->added(), (std::vector<std::string>{path_, dir_ + "/community-assets.json"}));
  EXPECT_EQ(m->Dir(), dir_);
}

// The last-good copy exists to survive a failed write: one that fails half way (a full disk)
// leaves the previous copy whole.
TEST_F(ManagerTest, ALastGoodWriteThatFailsHalfWayKeepsTheOldCopy) {
  auto m = Load();
  ASSERT_TRUE(m);
  const std::string old_copy = ReadAll(last_good_path_);
  ASSERT_FALSE(old_copy.empty());
  // Sealed already, so the reload writes only the last-good copy, which grows.
  WriteConfig(ReadSealed(path_) + "# " + std::string(old_copy.size(), 'x') + "\n");
  {
    // Caps file size at the old copy's size for this scope only. The new text is longer by the
    // padded comment, so the last-good write cannot finish.
    talvor::testing::FileSizeLimit limit(old_copy.size());
    m->ReloadNow();
  }
  // The primary document still counts as loaded even though updating its copy failed.
  EXPECT_EQ(m->Status().source, kStatusPrimary);
  EXPECT_EQ(ReadAll(last_good_path_), old_copy);
  // A failed write must not leave a file ending in .tmp in the data directory.
  for (const std::string& name : talvor::testing::ListDir(dir_)) {
    EXPECT_FALSE(base::HasSuffix(name, ".tmp")) << name;
  }
}

// Runs three stages in order: a good file loads and becomes the last-good copy, an invalid file
// falls back to that copy, and a malformed copy then falls back to defaults.
TEST_F(ManagerTest, LoadFallsBackToLastGoodThenToDefaults) {
  WriteConfig(Replaced(kGood, "language: en", "language: fr"));
  {
    auto m = Load();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Status().source, kStatusPrimary);
  }
  // The copy holds the same decrypted text as the primary that loaded, not some re-encoded form.
  const std::string good_copy = ReadSealed(last_good_path_);
  EXPECT_EQ(good_copy, Replaced(kGood, "language: en", "language: fr"));

  WriteConfig(kInvalid);
  // Raw bytes are captured so later checks can prove that nothing rewrites the broken primary.
  const std::string broken_bytes = ReadAll(path_);
  {
    LogCapture log;
    auto m = Load();
    ASSERT_TRUE(m);
    // Copied once so all field checks look at the same status value.
    const Status st = m->Status();
    EXPECT_EQ(st.source, kStatusLastGood);
    EXPECT_EQ(st.message, kLastGoodMessage);
    EXPECT_EQ(m->Language(), "fr");
    EXPECT_FALSE(m->Combos().settings.IsEmpty());
    EXPECT_TRUE(ContainsLine(log.lines(),
                             "config: parse error on load: global replacement #1 has empty from "
                             "value — using last known good config from path:"));
    // Loading the copy does not rewrite it, and the broken file stays as it was.
    EXPECT_EQ(ReadSealed(last_good_path_), good_copy);
    EXPECT_EQ(ReadAll(path_), broken_bytes);
    // While running on a fallback, SetModel is refused, and the refusal leaves the file's bytes
    // unchanged.
    EXPECT_EQ(m->SetModel("large-v3").message(), kFallbackRefusal);
    EXPECT_EQ(ReadAll(path_), broken_bytes);
  }

  // config.yaml still holds kInvalid from the stage before, so both sources are now unusable.
  WriteLastGood(kMalformed);
  {
    LogCapture log;
    auto m = Load();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Status().source, kStatusDefaults);
    EXPECT_EQ(m->Status().message, kDefaultsMessage);
    EXPECT_TRUE(ContainsLine(log.lines(), "— using defaults"));
    // The plain template: nothing bound, built-in modes, the default model.
    EXPECT_EQ(m->Combos(), config::Combos{});
    EXPECT_EQ(m->PushToTalk(), "");
    EXPECT_EQ(m->QuickCapture(), "");
    EXPECT_EQ(m->Modes(), mode::BuiltinModes());
    EXPECT_EQ(m->ModelSize(), "small");
    EXPECT_EQ(ReadAll(path_), broken_bytes);
  }
}

// The status listener fires only when the source changes. The change listener fires only when a
// primary load differs from the settings in force.
TEST_F(ManagerTest, ReloadStatusTransitionsAndListenerCounts) {
  WriteConfig(kGood);
  auto m = Load();
  ASSERT_TRUE(m);
  rec_.Attach(*m);

  // primary -> last_good: one status event, no change event, settings kept.
  WriteConfig(kInvalid);
  m->ReloadNow();
  ASSERT_EQ(rec_.statuses().size(), 1u);
  EXPECT_EQ(rec_.statuses()[0].source, kStatusLastGood);
  EXPECT_EQ(rec_.statuses()[0].message, kLastGoodMessage);
  // Still "en": the fallback keeps the settings already loaded from kGood.
  EXPECT_EQ(m->Language(), "en");
  // A second failure in a row is not announced again.
  WriteConfig(kMalformed);
  m->ReloadNow();
  EXPECT_EQ(rec_.statuses().size(), 1u);
  EXPECT_TRUE(rec_.changes().empty());
  EXPECT_EQ(m->Status().source, kStatusLastGood);

  // Fixed: back to primary, one status event and the differences.
  WriteConfig(Replaced(kGood, "language: en", "language: de"));
  m->ReloadNow();
  ASSERT_EQ(rec_.statuses().size(), 2u);
  EXPECT_EQ(rec_.statuses()[1].source, kStatusPrimary);
  EXPECT_EQ(rec_.statuses()[1].message, "");
  ASSERT_EQ(rec_.changes().size(), 1u);
  // Only the language line differs from kGood, so only that flag is set.
  EXPECT_EQ(SetFlags(rec_.changes()[0]), (std::set<std::string>{"language"}));
  EXPECT_EQ(rec_.changes()[0].language, "de");

  // primary -> primary: no status event.
  WriteConfig(Replaced(kGood, "language: en", "language: it"));
  m->ReloadNow();
  EXPECT_EQ(rec_.statuses().size(), 2u);
  EXPECT_EQ(rec_.changes().size(), 2u);
}

// Starts on defaults because the first file is malformed. A failed reload there raises nothing,
// and the first good file raises one status event and one change event.
TEST_F(ManagerTest, FailedReloadOnDefaultsStaysDefaults) {
  WriteConfig(kMalformed);
  auto m = Load();
  ASSERT_TRUE(m);
  ASSERT_EQ(m->Status().source, kStatusDefaults);
  rec_.Attach(*m);

  const std::string broken_bytes = ReadAll(path_);
  m->ReloadNow();
  EXPECT_EQ(m->Status().source, kStatusDefaults);
  EXPECT_EQ(m->Status().message, kDefaultsMessage);
  EXPECT_TRUE(rec_.statuses().empty());
  EXPECT_TRUE(rec_.changes().empty());
  EXPECT_EQ(ReadAll(path_), broken_bytes);

  WriteConfig(kGood);
  m->ReloadNow();
  ASSERT_EQ(rec_.statuses().size(), 1u);
  EXPECT_EQ(rec_.statuses()[0].source, kStatusPrimary);
  ASSERT_EQ(rec_.changes().size(), 1u);
  // From nothing bound to the file's bindings.
  EXPECT_TRUE(rec_.changes()[0].combos_changed);
  // The cancel binding is now the combination parsed from kGood's `esc` value.
  EXPECT_EQ(m->Combos().cancel, (Combo{{}, 0x35}));
}

// The file is written plain, with no last-good copy, so the load lands on defaults. Neither Load,
// ReloadNow nor the refused SetModel may seal or copy it.
TEST_F(ManagerTest, DecodableInvalidFileIsNeverOverwritten) {
  // A plain file would be sealed by a successful load; an invalid one is left exactly as it is.
  ASSERT_FALSE(store::EnsurePrivateDir(dir_));
  WriteAll(path_, kInvalid);
  auto m = Load();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Status().source, kStatusDefaults);
  m->ReloadNow();
  EXPECT_EQ(m->SetModel("medium").message(), kFallbackRefusal);
  EXPECT_EQ(ReadAll(path_), kInvalid);
  EXPECT_EQ(ReadAll(last_good_path_), "");
}

// Table-driven. Each case changes one line of base and lists the flags its change event must
// carry. An empty set means no change event at all, for example a case-only change to hud_layout,
// a prompt differing only by surrounding spaces, or an edited comment. In this table, editing
// show_menu_bar also raises no event.
TEST_F(ManagerTest, FourteenFlagsEachSetByItsOwnKey) {
  const std::string base =
      "model: small\n"
      "language: en\n"
      "models_dir: ~/models\n"
      "model_unload_timeout_seconds: 60\n"
      "show_menu_bar: true\n"
      "show_recording_hud: true\n"
      "hud_layout: full\n"
      "hud_style: ribbon\n"
      "tray_style: full\n"
      "llm_backend: \"\"\n"
      "claude:\n"
      "    model: claude-x\n"
      "custom_llm_providers:\n"
      "    - name: Local\n"
      "      base_url: http://127.0.0.1:8080\n"
      "hotkeys:\n"
      "    toggle_recording: option+space\n"
      "    cancel_recording: esc\n"
      "    push_to_talk: \"\"\n"
      "    quick_capture: \"\"\n"
      "modes:\n"
      "    - id: notes\n"
      "      name: Notes\n"
      "      private: false\n"
      "watch_folders:\n"
      "    - id: inbox\n"
      "      name: Inbox\n"
      "      path: ~/Inbox\n"
      "      enabled: true\n"
      "# a note\n"
      "prompt: Fix grammar.\n";
  // from is the exact text to find in base, to is its replacement, and flags holds the names
  // SetFlags must return.
  struct Case {
    const char* from;
    const char* to;
    std::set<std::string> flags;
  } cases[] = {
      {"toggle_recording: option+space", "toggle_recording: option+shift+space", {"combos"}},
      {"push_to_talk: \"\"", "push_to_talk: fn", {"push_to_talk"}},
      {"quick_capture: \"\"", "quick_capture: ctrl", {"quick_capture"}},
      {"quick_capture: \"\"", "quick_capture: ctrl+shift+q", {"quick_capture", "combos"}},
      {"language: en", "language: de", {"language"}},
      {"model: small", "model: medium", {"model"}},
      {"models_dir: ~/models", "models_dir: ~/elsewhere", {"model"}},
      {"private: false", "private: true", {"modes"}},
      {"enabled: true", "enabled: false", {"watch_folders"}},
      {"show_menu_bar: true", "show_menu_bar: false", {}},
      {"show_recording_hud: true", "show_recording_hud: false", {"show_recording_hud"}},
      {"hud_layout: full", "hud_layout: compact", {"hud_layout"}},
      {"hud_layout: full", "hud_layout: FULL", {}},
      {"hud_style: ribbon", "hud_style: bars", {"hud_style"}},
      {"tray_style: full", "tray_style: minimal", {"tray_style"}},
      {"model_unload_timeout_seconds: 60", "model_unload_timeout_seconds: 120", {"unload_timeout"}},
      {"prompt: Fix grammar.", "prompt: Fix spelling.", {"llm"}},
      {"prompt: Fix grammar.", "prompt: \"  Fix grammar.  \"", {}},
      {"llm_backend: \"\"", "llm_backend: claude", {"llm"}},
      {"model: claude-x", "model: claude-y", {"llm"}},
      {"base_url: http://127.0.0.1:8080", "base_url: http://127.0.0.1:9090", {"llm"}},
      {"# a note", "# another note", {}},
  };
  WriteConfig(base);
  auto m = Load();
  ASSERT_TRUE(m);
  rec_.Attach(*m);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    // Each case is reset to base first, so every edit is measured against base and not against the
    // previous case. Clear after that reload drops the reset's own events.
    WriteConfig(base);
    m->ReloadNow();
    rec_.Clear();
    WriteConfig(Replaced(base, c.from, c.to));
    m->ReloadNow();
    ASSERT_EQ(m->Status().source, kStatusPrimary);
    const auto changes = rec_.changes();
    // The continue skips the single-event size check, which applies only to cases that expect
    // flags.
    if (c.flags.empty()) {
      EXPECT_TRUE(changes.empty());
      continue;
    }
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(SetFlags(changes[0]), c.flags);
  }
}

// The lines are appended after the hotkeys block at top level. The checks then verify values the
// manager derives rather than copies.
TEST_F(ManagerTest, EventCarriesTheNewValues) {
  WriteConfig(kGood);
  auto m = Load();
  ASSERT_TRUE(m);
  rec_.Attach(*m);
  WriteConfig(std::string(kGood) +
              "models_dir: /opt/models\n"
              "model_unload_timeout_seconds: 5\n"
              "hud_style: Orbs\n"
              "watch_folders:\n"
              "    - name: Drop Box\n"
              "      path: /tmp/drop\n");
  m->ReloadNow();
  ASSERT_EQ(rec_.changes().size(), 1u);
  const ChangeEvent e = rec_.changes()[0];
  // Built from models_dir plus the model size: "/opt/models" and "small" give
  // "/opt/models/ggml-small.bin".
  EXPECT_EQ(e.model, "/opt/models/ggml-small.bin");
  EXPECT_EQ(e.model, m->ModelPath());
  EXPECT_EQ(e.unload_timeout, 5);
  // "Orbs" is stored lowercased. The folder id comes from its name, "Drop Box" giving "drop-box".
  // llm_cleanup is true when the entry does not set it.
  EXPECT_EQ(e.hud_style, "orbs");
  ASSERT_EQ(e.watch_folders.size(), 1u);
  EXPECT_EQ(e.watch_folders[0].id, "drop-box");
  EXPECT_TRUE(e.watch_folders[0].llm_cleanup);
  EXPECT_EQ(e.modes, mode::BuiltinModes());
  EXPECT_TRUE(e.show_menu_bar);
}

// The new hotkeys block carries one unparsable value (`spac`), one rebinding (tab), one unchanged
// entry and one cleared entry. Only the unparsable one keeps its old combination.
TEST_F(ManagerTest, OnlyTheBindingThatFailedKeepsItsCombination) {
  WriteConfig(kGood);
  auto m = Load();
  ASSERT_TRUE(m);
  const config::Combos before = m->Combos();
  ASSERT_FALSE(before.settings.IsEmpty());
  rec_.Attach(*m);

  LogCapture log;
  WriteConfig(
      "hotkeys:\n"
      "    toggle_recording: option+spac\n"
      "    cancel_recording: tab\n"
      "    change_mode: option+shift+k\n"
      "    open_settings: \"\"\n");
  m->ReloadNow();
  const config::Combos after = m->Combos();
  EXPECT_EQ(after.toggle, before.toggle);
  // The combination parsed from `tab` replaces the earlier one.
  EXPECT_EQ(after.cancel, (Combo{{}, 0x30}));
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_TRUE(after.settings.IsEmpty()) << "a cleared binding stays cleared";
  int parse_lines = 0;
  for (const auto& l : log.lines()) {
    if (base::HasPrefix(l, "config: hotkey parse error: ")) {
      ++parse_lines;
      EXPECT_TRUE(base::HasSuffix(l, " — keeping previous binding")) << l;
    }
  }
  // Exactly one parse error is logged: an empty value clears its binding and is not treated as a
  // failure.
  EXPECT_EQ(parse_lines, 1);
  ASSERT_EQ(rec_.changes().size(), 1u);
  EXPECT_TRUE(rec_.changes()[0].combos_changed);
  EXPECT_EQ(rec_.changes()[0].combos, after);

  // The open-settings text failing keeps the settings combination of before.
  WriteConfig(kGood);
  m->ReloadNow();
  WriteConfig(Replaced(kGood, "open_settings: cmd+,", "open_settings: cmd+nokey"));
  m->ReloadNow();
  EXPECT_EQ(m->Combos().settings, before.settings);
  EXPECT_EQ(m->Status().source, kStatusPrimary);
}

// At first load there is no earlier binding to keep, so an unparsable toggle stays empty while the
// load itself still counts as primary.
TEST_F(ManagerTest, UnparsableHotkeyAtFirstLoadStaysUnbound) {
  WriteConfig(Replaced(kGood, "toggle_recording: option+space", "toggle_recording: nope"));
  auto m = Load();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Status().source, kStatusPrimary);
  EXPECT_TRUE(m->Combos().toggle.IsEmpty());
  EXPECT_FALSE(m->Combos().cancel.IsEmpty());
}

// The appended line is indented, so it sits inside the hotkeys map. An unsupported hold key fails
// the whole reload, unlike an unparsable combination.
TEST_F(ManagerTest, UnusableHoldBindingFailsTheReload) {
  WriteConfig(kGood);
  auto m = Load();
  ASSERT_TRUE(m);
  LogCapture log;
  WriteConfig(std::string(kGood) + "    push_to_talk: hyper\n");
  m->ReloadNow();
  EXPECT_EQ(m->Status().source, kStatusLastGood);
  EXPECT_EQ(m->PushToTalk(), "");
  EXPECT_TRUE(ContainsLine(log.lines(),
                           "config: reload error: push to talk must use a supported key or "
                           "modifier — keeping previous config"));
}

// " FN " comes back trimmed and lowercased. PushToTalkCombo reports false for a lone key, while
// the quick-capture text is a combination and is mirrored into Combos().
TEST_F(ManagerTest, HoldBindingsAndQuickCaptureCombination) {
  WriteConfig(std::string(kGood) +
              "    push_to_talk: \" FN \"\n"
              "    quick_capture: option+shift+q\n");
  auto m = Load();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->PushToTalk(), "fn");
  EXPECT_FALSE(m->PushToTalkCombo().second);
  EXPECT_EQ(m->QuickCapture(), "option+shift+q");
  const auto [combo, is_combo] = m->QuickCaptureCombo();
  EXPECT_TRUE(is_combo);
  EXPECT_EQ(m->Combos().quick_capture, combo);
}

// WriteAll writes unsealed text. A successful load seals it in place and writes a sealed last-good
// copy.
TEST_F(ManagerTest, PlainFileIsAcceptedAndSealed) {
  ASSERT_FALSE(store::EnsurePrivateDir(dir_));
  WriteAll(path_, kGood);
  auto m = Load();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Status().source, kStatusPrimary);
  EXPECT_TRUE(IsEnvelope(path_));
  EXPECT_EQ(ReadSealed(path_), kGood);
  EXPECT_TRUE(IsEnvelope(last_good_path_));

  // Put in place while running: loaded, sealed; the reload after the sealing write changes
  // nothing.
  rec_.Attach(*m);
  const std::string edited = Replaced(kGood, "language: en", "language: nl");
  WriteAll(path_, edited);
  m->ReloadNow();
  ASSERT_EQ(rec_.changes().size(), 1u);
  EXPECT_EQ(m->Language(), "nl");
  EXPECT_TRUE(IsEnvelope(path_));
  EXPECT_EQ(ReadSealed(path_), edited);
  // The file is now sealed with the same text, so this reload finds nothing new: no change event
  // and no status event.
  m->ReloadNow();
  EXPECT_EQ(rec_.changes().size(), 1u);
  EXPECT_TRUE(rec_.statuses().empty());
}

// A plain file saved again while the previous save loads is not sealed over with the older text:
// the newer one is loaded and sealed by the reload that its own save brings.
TEST_F(ManagerTest, PlainFileChangedDuringTheLoadIsNotSealedOver) {
  WriteConfig(kGood);
  auto m = Load();
  ASSERT_TRUE(m);
  const std::string first = Replaced(kGood, "language: en", "language: nl");
  const std::string second = Replaced(kGood, "language: en", "language: sv");
  WriteAll(path_, first);
  // The community assets are read after config.yaml: the second save lands then.
  store_->AfterGet([&](std::string_view account) {
    if (account == kCommunityAssetsKeyAccount) WriteAll(path_, second);
  });
  m->ReloadNow();
  store_->AfterGet(nullptr);
  // This reload keeps the text it read first.
  EXPECT_EQ(m->Language(), "nl");
  // The later plain text was not overwritten by sealing the earlier one.
  EXPECT_EQ(ReadAll(path_), second);

  // Stands in for the reload that the second save's own watcher event would bring.
  m->ReloadNow();
  EXPECT_EQ(m->Language(), "sv");
  EXPECT_TRUE(IsEnvelope(path_));
  EXPECT_EQ(ReadSealed(path_), second);
}

TEST_F(ManagerTest, PlainFileThatCannotBeSealedStaysInForce) {
  // No file key yet and the store refuses to keep one.
  store_->FailSet(kConfigKeyAccount, base::NewError("keychain locked"));
  ASSERT_FALSE(store::EnsurePrivateDir(dir_));
  WriteAll(path_, kGood);
  LogCapture log;
  auto m = Load();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Status().source, kStatusPrimary);
  // The settings binding parsed from the plain file is in force.
  EXPECT_EQ(m->Combos().settings.key, 0x2B);
  EXPECT_EQ(ReadAll(path_), kGood);
  // Both the sealing step and the last-good update are logged as failures, yet the load stays
  // primary.
  EXPECT_TRUE(ContainsLine(log.lines(), "config: encrypt config.yaml: "));
  EXPECT_TRUE(ContainsLine(log.lines(), "config: could not update last-known-good copy: "));

  rec_.Attach(*m);
  WriteAll(path_, Replaced(kGood, "language: en", "language: sv"));
  m->ReloadNow();
  EXPECT_EQ(m->Status().source, kStatusPrimary);
  EXPECT_EQ(m->Language(), "sv");
  ASSERT_EQ(rec_.changes().size(), 1u);
  EXPECT_TRUE(rec_.changes()[0].language_changed);
  EXPECT_TRUE(rec_.statuses().empty());
}

// The top-level model line, including its trailing comment, is replaced whole, while the indented
// model under claude is left alone.
TEST_F(ManagerTest, SetModelRewritesTheTopLevelLine) {
  WriteConfig(
      "claude:\n"
      "    model: claude-x\n"
      "model: small   # the default\n"
      "language: en\n");
  auto m = Load();
  ASSERT_TRUE(m);
  rec_.Attach(*m);
  ASSERT_FALSE(m->SetModel("medium"));
  EXPECT_EQ(ReadSealed(path_),
            "claude:\n"
            "    model: claude-x\n"
            "model: medium\n"
            "language: en\n");
  EXPECT_TRUE(IsEnvelope(path_));
  // No reload of its own: the watcher's event brings the change.
  EXPECT_EQ(m->ModelSize(), "small");
  Saved();
  // Waits in real time, up to five seconds, for the watch worker to arm one timer. Advancing the
  // fake clock by kReloadDebounce then fires it, so the change is visible right after.
  ASSERT_TRUE(timers_.WaitArmed(1, 5 * base::kSecond));
  clock_.Advance(kReloadDebounce);
  ASSERT_EQ(rec_.changes().size(), 1u);
  EXPECT_EQ(SetFlags(rec_.changes()[0]), (std::set<std::string>{"model"}));
  EXPECT_EQ(m->ModelSize(), "medium");
}

// With no model line, SetModel inserts one at the top. A value containing a line break is refused
// with its text escaped in the message, and the file stays as it was.
TEST_F(ManagerTest, SetModelAddsALineAndRefusesLineBreaks) {
  WriteConfig("language: en\n");
  auto m = Load();
  ASSERT_TRUE(m);
  ASSERT_FALSE(m->SetModel("base.en"));
  EXPECT_EQ(ReadSealed(path_), "model: base.en\nlanguage: en\n");
  EXPECT_EQ(m->SetModel("tiny\nlanguage: fr").message(),
            "config: invalid model id \"tiny\\nlanguage: fr\"");
  EXPECT_EQ(ReadSealed(path_), "model: base.en\nlanguage: en\n");
}

TEST_F(ManagerTest, AccessorsReadTheLoadedSettings) {
  WriteConfig(
      "models_dir: ~/m\n"
      "universal_clipboard: true\n"
      "sound_enabled: false\n"
      "log_max_backups: 3\n"
      "vocabulary: [kubernetes, Kubernetes, gRPC]\n"
      "replacements:\n"
      "    - {from: teh, to: the}\n"
      "    - {from: adn, to: and, disabled: true}\n"
      "rule_packages:\n"
      "    - {id: tech, name: Tech, enabled: true}\n"
      "modes:\n"
      "    - name: Blank Words\n"
      "      vocabulary: [\" \", \"\"]\n");
  auto m = Load();
  ASSERT_TRUE(m);
  // "~" expands to the test home directory. The following accessors show the values used when the
  // file omits those keys.
  EXPECT_EQ(m->ModelsDir(), talvor::testing::TempHome() + "/m");
  EXPECT_TRUE(m->UniversalClipboard());
  EXPECT_TRUE(m->PreserveClipboard());
  EXPECT_FALSE(m->SoundEnabled());
  EXPECT_TRUE(m->NotificationsEnabled());
  EXPECT_TRUE(m->ShowMenuBar());
  EXPECT_EQ(m->LogPolicy(), (config::LogPolicy{10, 3, 14}));
  EXPECT_EQ(m->LogsDir(), dir_ + "/logs");
  // With a rule package in play (here the legacy list) the last spelling wins.
  EXPECT_EQ(m->Vocabulary(), (std::vector<std::string>{"Talvor", "Kubernetes", "gRPC"}));
  // The entry marked disabled is left out.
  EXPECT_EQ(m->Replacements(), (std::vector<mode::Replacement>{{"teh", "the", false}}));
  ASSERT_EQ(m->RulePackages().size(), 1u);
  EXPECT_EQ(m->RulePackages()[0].id, "tech");
  EXPECT_EQ(m->CommunityAssetsStatus().source, kCommunityAssetsPrimary);
  EXPECT_TRUE(m->HasCustomModes());
  const std::vector<mode::Mode> modes = m->Modes();
  ASSERT_EQ(modes.size(), 1u);
  // The mode's id is derived from its name, "Blank Words" giving "blank-words".
  EXPECT_EQ(modes[0].id, "blank-words");
  EXPECT_EQ(m->LocalModes(), modes);
  // The blank entries " " and "" are dropped from the mode's own words.
  EXPECT_EQ(m->VocabularyForMode(modes[0]), (std::vector<std::string>{"Talvor"}));
  // A default Mode gets the global vocabulary.
  EXPECT_EQ(m->VocabularyForMode(mode::Mode{}), m->Vocabulary());
}

// Covers two separate failures: the watcher factory itself returning an error, and the watcher's
// Add failing. In both cases Load passes the error message through unchanged.
TEST_F(ManagerTest, LoadFailsWhenWatchingFails) {
  watcher_error_ = base::NewError("inotify_init1: too many open files");
  ManagerOptions opts;
  opts.store = store_;
  opts.timers = &timers_;
  opts.new_watcher = [this]() -> base::Result<std::unique_ptr<FileWatcher>> {
    return watcher_error_;
  };
  auto m = Manager::Load(path_, std::move(opts));
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message(), "inotify_init1: too many open files");

  testfixture::FakeWatcher* made = nullptr;
  ManagerOptions opts2;
  opts2.store = store_;
  opts2.timers = &timers_;
  opts2.new_watcher = [&made]() -> base::Result<std::unique_ptr<FileWatcher>> {
    auto w = std::make_unique<testfixture::FakeWatcher>();
    w->FailAdd(base::NewError("no space left on device"));
    made = w.get();
    return std::unique_ptr<FileWatcher>(std::move(w));
  };
  auto m2 = Manager::Load(path_, std::move(opts2));
  ASSERT_FALSE(m2.ok());
  EXPECT_EQ(m2.error().message(), "no space left on device");
}

// Three threads call accessors nonstop while this thread reloads, and a change listener also reads
// Modes on the reloading thread.
TEST_F(ManagerTest, ReadersRunAlongsideReloads) {
  WriteConfig(kGood);
  auto m = Load();
  ASSERT_TRUE(m);
  rec_.Attach(*m);
  m->OnChange([&m](const ChangeEvent&) { (void)m->Modes(); });
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        (void)m->Combos();
        (void)m->Modes();
        (void)m->Status();
        (void)m->ClaudeConfig();
        (void)m->Vocabulary();
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    // Even values of i write de and odd values write en. Starting from kGood's en, i=0 gives de,
    // i=1 gives en and so on, so each of the 20 reloads changes the language and yields 20 events.
    WriteConfig(Replaced(kGood, "language: en", i % 2 ? "language: en" : "language: de"));
    m->ReloadNow();
  }
  // Readers are stopped and joined before the count is checked, so no thread still touches m when
  // the test ends.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(rec_.changes().size(), 20u);
}

}  // namespace
}  // namespace talvor::config
