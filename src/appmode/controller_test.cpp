/*
 * Exercises the Controller only through its public calls: how the source mode comes from an
 * application binding, the hand choice or an override; how an English-only model makes the
 * compatibility check swap the source for another mode; how the global language fills a mode that
 * sets none; and whether readers and a writer can share one controller. Each test builds modes
 * with M and the frontmost application with AppOf, changes one input, and reads a fresh Resolution
 * after each change.
 */
#include "appmode/controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace talvor::appmode {
namespace {

// A model id that the controller treats as English-only: in
// IncompatibleSourceFallsBackToTheFirstCompatibleMode, both the translating Spanish mode and the
// French mode are passed over under it.
constexpr const char* kEnglishOnly = "distil-large-v3.5-q4_0";

// The name is derived from the id: M("y") gives id "y" and name "y mode", which is the name that
// SetManualByRef and DisplayLabel see.
mode::Mode M(std::string id, std::vector<mode::AppBinding> apps = {}) {
  mode::Mode m;
  // The name must be set before the next line moves the id away, because a moved-from string is
  // left in an unspecified state.
  m.name = id + " mode";
  m.id = std::move(id);
  m.apps = std::move(apps);
  return m;
}

// An empty bundle id stands for no application in front, and the name and browser address are
// empty unless given.
App AppOf(std::string bundle_id, std::string name = "", std::string url = "") {
  App a;
  a.bundle_id = std::move(bundle_id);
  a.name = std::move(name);
  a.browser_url = std::move(url);
  return a;
}

// With an empty list the manager falls back to the built-in modes: twelve of them, the first being
// "standard". That mode lists its language as "global", and with an empty global language this
// resolves to "auto".
TEST(Controller, EmptyListResolvesToStandard) {
  Controller c({}, "small", "");
  Resolution r = c.Resolution();
  EXPECT_EQ(r.source_kind, "manual");
  EXPECT_EQ(r.source_mode.id, "standard");
  EXPECT_EQ(r.manual_mode.id, "standard");
  EXPECT_EQ(r.effective_mode.language, "auto");
  EXPECT_EQ(r.manual_mode.language, "global");  // as listed
  EXPECT_EQ(c.AllModes().size(), 12u);
}

TEST(Controller, NoApplicationIsAlwaysManual) {
  // The second mode's binding has an empty bundle id, and so does the application, yet nothing
  // matches: ModeForApp gives nullptr when there is no bundle id. The result is the hand choice,
  // which is still the first mode, "a".
  Controller c({M("a"), M("b", {{"", "", "", ""}})}, "small", "");
  c.SetCurrentApp(AppOf(""));
  EXPECT_EQ(c.Resolution().source_kind, "manual");
  EXPECT_EQ(c.Resolution().source_mode.id, "a");
}

// "plain" is listed before "docs", but "docs" still wins, because bindings with a URL pattern are
// tried before plain ones. When the address does not match, the plain binding is used. An unbound
// application falls back to the hand choice even when its address would match.
TEST(Controller, PageBindingWinsOverAnEarlierPlainBinding) {
  Controller c({M("manual"), M("plain", {{"com.browser", "", "", ""}}),
                M("docs", {{"com.browser", "", "", "docs.example.com"}})},
               "small", "");
  c.SetCurrentApp(AppOf("com.browser", "Browser", "https://docs.example.com/guide"));
  EXPECT_EQ(c.Resolution().source_mode.id, "docs");
  EXPECT_EQ(c.Resolution().source_kind, "auto");
  EXPECT_EQ(c.Resolution().DisplayLabel(), "docs mode — Auto (Browser)");
  c.SetCurrentApp(AppOf("com.browser", "Browser", "https://news.example.com/"));
  EXPECT_EQ(c.Resolution().source_mode.id, "plain");
  c.SetCurrentApp(AppOf("com.other", "Other", "https://docs.example.com/guide"));
  EXPECT_EQ(c.Resolution().source_mode.id, "manual");
}

TEST(Controller, OverrideLifecycle) {
  Controller c({M("x"), M("y", {{"com.mail", "", "", ""}}), M("z", {{"com.chat", "", "", ""}})},
               "small", "");
  const App mail = AppOf("com.mail", "Mail");
  c.SetCurrentApp(mail);
  EXPECT_EQ(c.Resolution().source_kind, "auto");

  // Mail is bound to "y", so choosing "x" while Mail is in front creates an override whose origin
  // is Mail.
  ASSERT_TRUE(c.SetManualByID("x"));
  Resolution r = c.Resolution();
  EXPECT_EQ(r.source_kind, "override");
  EXPECT_EQ(r.source_mode.id, "x");
  EXPECT_TRUE(r.persistence_available);
  EXPECT_TRUE(r.override_active);
  EXPECT_EQ(r.DisplayLabel(), "x mode — Override (Mail)");
  ASSERT_TRUE(c.CurrentOverride().has_value());
  EXPECT_EQ(c.CurrentOverride()->origin, mail);

  // Elsewhere the override does not apply, and it is not consumed there.
  c.SetCurrentApp(AppOf("com.editor", "Editor"));
  r = c.Resolution();
  // In an unbound application the hand choice "x" applies as a plain manual choice, and neither
  // override flag is set.
  EXPECT_EQ(r.source_kind, "manual");
  EXPECT_EQ(r.source_mode.id, "x");
  EXPECT_FALSE(r.persistence_available || r.override_active);
  c.SetCurrentApp(AppOf("com.chat", "Chat"));
  EXPECT_EQ(c.Resolution().source_kind, "auto");
  EXPECT_EQ(c.Resolution().source_mode.id, "z");
  // The origin (Mail) is not in front, so the override is not consumed and survives for the return
  // to Mail.
  EXPECT_FALSE(c.ConsumeOverrideOnRecordingStart());

  // Back in its origin it applies again until a recording starts there.
  c.SetCurrentApp(mail);
  EXPECT_EQ(c.Resolution().source_kind, "override");
  // The first recording start in the origin ends the override. The second call finds nothing left
  // to end.
  EXPECT_TRUE(c.ConsumeOverrideOnRecordingStart());
  EXPECT_FALSE(c.ConsumeOverrideOnRecordingStart());
  r = c.Resolution();
  EXPECT_EQ(r.source_kind, "auto");
  EXPECT_EQ(r.source_mode.id, "y");
  EXPECT_EQ(r.manual_mode.id, "x");  // the hand choice itself stays
}

// An override exists only when the hand choice differs from the mode bound to the application in
// front.
TEST(Controller, ChoosingTheBoundModeLeavesNoOverride) {
  Controller c({M("x"), M("y", {{"com.mail", "", "", ""}})}, "small", "");
  c.SetCurrentApp(AppOf("com.mail"));
  ASSERT_TRUE(c.SetManualByID("x"));
  ASSERT_TRUE(c.CurrentOverride().has_value());
  // "Y MODE" folds to "y mode", the name of the mode bound to Mail, so the choice matches the
  // binding and the override disappears.
  ASSERT_TRUE(c.SetManualByRef("Y MODE"));  // the bound mode, by folded name
  EXPECT_FALSE(c.CurrentOverride().has_value());
  EXPECT_EQ(c.Resolution().source_kind, "auto");

  // A choice made with an unbound application in front leaves none either.
  c.SetCurrentApp(AppOf("com.editor"));
  // The editor has no binding, so there is nothing to override, and the choice is recorded only as
  // the manual mode.
  ASSERT_TRUE(c.SetManualByID("x"));
  EXPECT_FALSE(c.CurrentOverride().has_value());
}

// Each failed reference must leave both the manual mode and the override as they were. "notes"
// folds to two names ("Notes" and "NOTES") and so is not unique, "unknown" matches nothing, and
// the blank reference matches nothing.
TEST(Controller, FailedChoiceChangesNothing) {
  mode::Mode a = M("a"), b = M("b", {{"com.mail", "", "", ""}});
  a.name = "Notes";
  b.name = "NOTES";
  Controller c({M("first"), a, b}, "small", "");
  c.SetCurrentApp(AppOf("com.mail"));
  ASSERT_TRUE(c.SetManualByID("first"));
  ASSERT_TRUE(c.CurrentOverride().has_value());
  for (const char* ref : {"notes", "unknown", "  "}) {
    EXPECT_FALSE(c.SetManualByRef(ref)) << ref;
    EXPECT_EQ(c.Resolution().manual_mode.id, "first") << ref;
    ASSERT_TRUE(c.CurrentOverride().has_value()) << ref;
    EXPECT_EQ(c.CurrentOverride()->mode_id, "first") << ref;
  }
  // Ids are compared exactly, so "FIRST" does not match the id "first".
  EXPECT_FALSE(c.SetManualByID("FIRST"));
}

// Once the override is cleared, the Mail binding decides again.
TEST(Controller, ClearOverride) {
  Controller c({M("x"), M("y", {{"com.mail", "", "", ""}})}, "small", "");
  c.SetCurrentApp(AppOf("com.mail"));
  ASSERT_TRUE(c.SetManualByID("x"));
  c.ClearOverride();
  EXPECT_FALSE(c.CurrentOverride().has_value());
  EXPECT_EQ(c.Resolution().source_kind, "auto");
}

TEST(Controller, ReloadDropsAnOverrideWhoseModeIsGone) {
  Controller c({M("x"), M("y", {{"com.mail", "", "", ""}}), M("w")}, "small", "");
  c.SetCurrentApp(AppOf("com.mail"));
  ASSERT_TRUE(c.SetManualByID("w"));
  // The reloaded list still contains "w", so both the hand choice and the override survive.
  c.ReloadModes({M("x"), M("y", {{"com.mail", "", "", ""}}), M("w")});
  EXPECT_TRUE(c.CurrentOverride().has_value());
  EXPECT_EQ(c.Resolution().manual_mode.id, "w");

  // Now "w" is gone. The override is dropped and the manual mode falls back to the first mode,
  // "x"; the Mail binding makes the source "auto" again.
  c.ReloadModes({M("x"), M("y", {{"com.mail", "", "", ""}})});
  EXPECT_FALSE(c.CurrentOverride().has_value());
  EXPECT_EQ(c.Resolution().manual_mode.id, "x");
  EXPECT_EQ(c.Resolution().source_kind, "auto");
}

// The global language " EN " resolves to "en". The bound translating mode and the first mode
// (French) are both rejected under the English-only model. The effective mode becomes "plain", the
// first mode that follows the global language, while the source is still reported as "es-en".
TEST(Controller, IncompatibleSourceFallsBackToTheFirstCompatibleMode) {
  mode::Mode translating = M("es-en", {{"com.mail", "", "", ""}});
  translating.language = "es";
  translating.translate = true;
  mode::Mode french = M("fr");
  french.language = "fr";
  mode::Mode plain = M("plain");  // follows the global language
  Controller c({french, translating, plain}, kEnglishOnly, " EN ");
  c.SetCurrentApp(AppOf("com.mail"));
  Resolution r = c.Resolution();
  EXPECT_EQ(r.source_kind, "auto");
  EXPECT_EQ(r.source_mode.id, "es-en");  // still reported as chosen
  EXPECT_EQ(r.effective_mode.id, "plain");
  EXPECT_EQ(r.effective_mode.language, "en");
  EXPECT_TRUE(r.compatibility_adjusted);

  // The same source on a multilingual model needs no adjustment.
  c.SetModelID("small");
  r = c.Resolution();
  EXPECT_EQ(r.effective_mode.id, "es-en");
  EXPECT_FALSE(r.compatibility_adjusted);

  // No mode fits: the source is used as written.
  c.SetModelID(kEnglishOnly);
  // With the global language "de", "plain" also stops fitting. No mode is left, so the source is
  // used unchanged and no adjustment is reported.
  c.SetGlobalLanguage("de");
  r = c.Resolution();
  EXPECT_EQ(r.effective_mode, r.source_mode);
  EXPECT_EQ(r.effective_mode.language, "es");
  EXPECT_FALSE(r.compatibility_adjusted);
}

// A mode with no language takes the global language: "" becomes "auto", and " FR " is trimmed and
// lowercased to "fr". The source mode still shows its listed empty language. The mode language
// "Detect" resolves to "auto" whatever the global language is.
TEST(Controller, EffectiveLanguageFollowsTheGlobalLanguage) {
  mode::Mode follows = M("follows");
  mode::Mode detect = M("detect");
  detect.language = "Detect";
  Controller c({follows, detect}, "small", "");
  EXPECT_EQ(c.Resolution().effective_mode.language, "auto");
  c.SetGlobalLanguage(" FR ");
  EXPECT_EQ(c.Resolution().effective_mode.language, "fr");
  EXPECT_EQ(c.Resolution().source_mode.language, "");
  ASSERT_TRUE(c.SetManualByID("detect"));
  EXPECT_EQ(c.Resolution().effective_mode.language, "auto");
}

// Three readers loop while one writer makes 300 rounds of changes. Every reload uses the same two
// modes, so readers must always see two modes and a non-empty effective id.
TEST(Controller, ConcurrentUse) {
  auto c = New({M("x"), M("y", {{"com.mail", "", "", ""}})}, "small", "en");
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        Resolution r = c->Resolution();
        EXPECT_FALSE(r.effective_mode.id.empty());
        EXPECT_EQ(c->AllModes().size(), 2u);
        // The lock lets readers in ahead of a waiting writer: three readers that never pause
        // kept the writer out for many seconds of CPU on a two-core machine.
        std::this_thread::yield();
      }
    });
  }
  // On odd rounds Mail is in front. When the hand choice is "x" (for example i=1), an override is
  // created and then consumed in the same round. When i is a multiple of 3 the choice is "y",
  // which is the bound mode, so no override is made.
  for (int i = 0; i < 300; ++i) {
    c->SetCurrentApp(AppOf(i % 2 ? "com.mail" : "com.editor"));
    c->SetManualByID(i % 3 ? "x" : "y");
    c->SetGlobalLanguage(i % 2 ? "en" : "auto");
    c->ConsumeOverrideOnRecordingStart();
    c->ReloadModes({M("x"), M("y", {{"com.mail", "", "", ""}})});
  }
  // Readers check the flag only between reads, so each one finishes its current iteration before
  // it can be joined.
  stop = true;
  for (auto& t : readers) t.join();
}

}  // namespace
}  // namespace talvor::appmode
