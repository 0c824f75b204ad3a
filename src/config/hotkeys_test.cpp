/*
 * Tests of hotkey parsing: normalisation, the modifiers and key ParseCombo produces, its exact
 * refusal messages, the error collection of ParseCombos, hold bindings that may be bare modifiers,
 * the pairwise conflict lines, and the order-sensitive equality of Combos.
 */
#include "config/hotkeys.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/keynames.h"

namespace talvor::config {
namespace {

using Mods = std::vector<std::uint32_t>;

Combo MustParse(std::string_view text) {
  auto r = ParseCombo(text);
  EXPECT_TRUE(r.ok()) << text << ": " << r.error().message();
  // A parse failure is recorded but an empty combination is returned, so a table loop goes on to
  // the next case.
  return r.ok() ? *r : Combo{};
}

TEST(NormalizeHotkeyToken, TrimsAndLowerCases) {
  EXPECT_EQ(NormalizeHotkeyToken("  Option + Space\t\n"), "option + space");
  EXPECT_EQ(NormalizeHotkeyToken("\xE2\x80\x83" "FN"), "fn");  // an em space is white space too
  EXPECT_EQ(NormalizeHotkeyToken(""), "");
}

TEST(ParseCombo, ModifiersInOrderWrittenAndTheLastKey) {
  struct Case {
    const char* text;
    Mods mods;
    int key;
  } cases[] = {
      {" Option + Space ", {kOptionKey}, 0x31},
      {"option+shift+k", {kOptionKey, kShiftKey}, 0x28},
      {"shift+option+k", {kShiftKey, kOptionKey}, 0x28},
      {"cmd+shift+cmd+k", {kCmdKey, kShiftKey, kCmdKey}, 0x28},
      {"k+j", {}, 0x26},  // a later key replaces an earlier one
      {"ctrl+k+option", {kControlKey, kOptionKey}, 0x28},
      {"CTRL+F20", {kControlKey}, 0x5A},
      {"esc", {}, 0x35},
      {"cmd+,", {kCmdKey}, 0x2B},
      {"option+\\", {kOptionKey}, 0x2A},
      {"option+\xE2\x84\xAA", {kOptionKey}, 0x28},  // the Kelvin sign lower-cases to k
      {"a", {}, 0x00},                              // parses, but is the empty combination
  };
  for (const auto& c : cases) {
    Combo got = MustParse(c.text);
    EXPECT_EQ(got.mods, c.mods) << c.text;
    EXPECT_EQ(got.key, c.key) << c.text;
  }
  EXPECT_TRUE(MustParse("a").IsEmpty());
  EXPECT_FALSE(MustParse("cmd+a").IsEmpty());
}

TEST(ParseCombo, RefusedFormsWithTheirMessages) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"option+shift", "config: no key found in \"option+shift\""},
      {"alt+space", "config: unknown key token \"alt\" in \"alt+space\""},
      {" Alt + Space ", "config: unknown key token \"alt\" in \" Alt + Space \""},
      {"option++space", "config: unknown key token \"\" in \"option++space\""},
      {"option+", "config: unknown key token \"\" in \"option+\""},
      {"+", "config: unknown key token \"\" in \"+\""},
      {"", "config: unknown key token \"\" in \"\""},
      {"fn+space", "config: unknown key token \"fn\" in \"fn+space\""},
      {"control+k", "config: unknown key token \"control\" in \"control+k\""},
      {"option+spac", "config: unknown key token \"spac\" in \"option+spac\""},
      {"cmd+\"", "config: unknown key token \"\\\"\" in \"cmd+\\\"\""},
      // The piece is quoted after lower-casing, which reads the invalid byte as U+FFFD.
      {"option+\xFF", "config: unknown key token \"\xEF\xBF\xBD\" in \"option+\\xff\""},
  };
  for (const auto& c : cases) {
    auto r = ParseCombo(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(ParseCombos, DefaultsParse) {
  // The blank settings binding is not an error, and quick_capture is never filled by ParseCombos.
  ParsedCombos got = ParseCombos("option+space", "esc", "option+shift+k", "");
  EXPECT_TRUE(got.errors.empty());
  EXPECT_EQ(got.combos.toggle, (Combo{{kOptionKey}, 0x31}));
  EXPECT_EQ(got.combos.cancel, (Combo{{}, 0x35}));
  EXPECT_EQ(got.combos.mode, (Combo{{kOptionKey, kShiftKey}, 0x28}));
  EXPECT_TRUE(got.combos.settings.IsEmpty());
  EXPECT_TRUE(got.combos.quick_capture.IsEmpty());
}

TEST(ParseCombos, CollectsEveryErrorAndLeavesThoseBindingsEmpty) {
  // The cancel binding is white space only, so it is skipped rather than reported.
  ParsedCombos got = ParseCombos("option+spac", " \t ", "alt+k", "cmd+,");
  ASSERT_EQ(got.errors.size(), 2u);
  EXPECT_EQ(got.errors[0].message(), "config: unknown key token \"spac\" in \"option+spac\"");
  EXPECT_EQ(got.errors[1].message(), "config: unknown key token \"alt\" in \"alt+k\"");
  EXPECT_TRUE(got.combos.toggle.IsEmpty());
  EXPECT_TRUE(got.combos.cancel.IsEmpty());
  EXPECT_TRUE(got.combos.mode.IsEmpty());
  EXPECT_EQ(got.combos.settings, (Combo{{kCmdKey}, 0x2B}));
  // The blank cancel binding is empty but did not fail.
  EXPECT_EQ(got.failed, (std::array<bool, 4>{true, false, true, false}));
}

TEST(NormalizeModifierOrComboBinding, EmptyBareModifierOrCombination) {
  struct Case {
    const char* label;
    const char* text;
    const char* want_text;
    Combo want_combo;
    bool want_is_combo;
  } cases[] = {
      {"push to talk", "", "", {}, false},
      {"push to talk", "  ", "", {}, false},
      {"push to talk", "FN", "fn", {}, false},
      {"quick capture", " Ctrl ", "ctrl", {}, false},
      {"push to talk", "option", "option", {}, false},
      {"quick capture", " Option+Shift+Space ", "option+shift+space",
       {{kOptionKey, kShiftKey}, 0x31}, true},
      {"push to talk", "F13", "f13", {{}, 0x69}, true},
  };
  for (const auto& c : cases) {
    auto r = NormalizeModifierOrComboBinding(c.label, c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
    EXPECT_EQ(r->text, c.want_text) << c.text;
    EXPECT_EQ(r->combo, c.want_combo) << c.text;
    EXPECT_EQ(r->is_combo, c.want_is_combo) << c.text;
  }
}

TEST(NormalizeModifierOrComboBinding, UnusableTextNamesTheLabelOnly) {
  struct Case {
    const char* label;
    const char* text;
    const char* message;
  } cases[] = {
      {"push to talk", "ctrl+alt", "push to talk must use a supported key or modifier"},
      {"push to talk", "hyper", "push to talk must use a supported key or modifier"},
      {"quick capture", "option+shift", "quick capture must use a supported key or modifier"},
      {"quick capture", "fn+space", "quick capture must use a supported key or modifier"},
  };
  for (const auto& c : cases) {
    auto r = NormalizeModifierOrComboBinding(c.label, c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(WarnConflicts, OneLinePerIdenticalPairLaterWins) {
  Combos c;
  c.toggle = MustParse("option+space");
  // toggle and quick_capture match while mode differs, giving exactly one line.
  c.quick_capture = MustParse("option+space");
  c.mode = MustParse("option+shift+k");
  EXPECT_EQ(WarnConflicts(c),
            std::vector<std::string>{"config: hotkey conflict \xE2\x80\x94 toggle and quick_capture "
                                     "share the same combo; quick_capture wins"});

  Combos esc;
  // Three equal bindings form three pairs, each won by the later name.
  esc.toggle = esc.cancel = esc.mode = MustParse("esc");
  EXPECT_EQ(WarnConflicts(esc),
            (std::vector<std::string>{
                "config: hotkey conflict \xE2\x80\x94 toggle and cancel share the same combo; "
                "cancel wins",
                "config: hotkey conflict \xE2\x80\x94 toggle and mode share the same combo; "
                "mode wins",
                "config: hotkey conflict \xE2\x80\x94 cancel and mode share the same combo; "
                "mode wins",
            }));
}

TEST(WarnConflicts, ModifierOrderAndUnboundCombinationsDoNotConflict) {
  Combos c;
  c.toggle = MustParse("shift+option+k");
  c.mode = MustParse("option+shift+k");
  // Both parse to the empty combination and so are left out of the comparison.
  c.cancel = MustParse("a");    // key code 0, no modifiers: unbound
  c.settings = MustParse("a");
  EXPECT_TRUE(WarnConflicts(c).empty());

  Combos with_mods;
  // "cmd+a" has a modifier, so it is bound even though its key code is 0.
  with_mods.settings = MustParse("cmd+a");
  with_mods.quick_capture = MustParse("cmd+a");
  EXPECT_EQ(WarnConflicts(with_mods).size(), 1u);
}

TEST(CombosEqual, ComparesEveryMemberKeyAndModifierOrder) {
  Combos base;
  base.toggle = MustParse("option+shift+k");
  base.cancel = MustParse("esc");
  base.quick_capture = MustParse("ctrl+space");
  EXPECT_TRUE(CombosEqual(base, base));

  struct Change {
    // A pointer to member lets each case change exactly one field of a copy.
    Combo Combos::*member;
    const char* text;
  } changes[] = {
      {&Combos::toggle, "shift+option+k"},        // same modifiers, other order
      {&Combos::toggle, "option+shift+shift+k"},  // a repeat counts
      {&Combos::cancel, "tab"},
      {&Combos::mode, "cmd+m"},
      {&Combos::settings, "cmd+a"},
      {&Combos::quick_capture, "ctrl+tab"},
  };
  for (const auto& c : changes) {
    Combos changed = base;
    changed.*c.member = MustParse(c.text);
    EXPECT_FALSE(CombosEqual(base, changed)) << c.text;
    // Checked in both directions so that the comparison is symmetric.
    EXPECT_FALSE(CombosEqual(changed, base)) << c.text;
  }
}

}  // namespace
}  // namespace talvor::config
