/*
 * Table-driven checks of mode and model compatibility: translation versus language failures, and
 * how the global language feeds modes. It also covers the typed error payload and its quoted text,
 * first-compatible-mode selection and the tray switching rule.
 */
#include "models/compat.h"

#include <gtest/gtest.h>

namespace talvor::models {
namespace {

// Returns a copy of a built-in mode. An unknown id records a test failure but still returns a
// default mode, so the case table can be built.
mode::Mode Builtin(std::string_view id) {
  for (mode::Mode& m : mode::BuiltinModes()) {
    if (m.id == id) return m;
  }
  ADD_FAILURE() << "no built-in mode " << id;
  return {};
}

// A custom mode whose language string is used verbatim, so spacing and case can be tested.
mode::Mode WithLanguage(std::string language, bool translate = false) {
  mode::Mode m;
  m.id = "custom";
  m.name = "Custom";
  m.language = std::move(language);
  m.translate = translate;
  return m;
}

constexpr const char* kDistil[] = {"distil-large-v3.5-q4_0", "distil-large-v3.5-q5_0",
                                   "distil-large-v3.5-q8_0"};

TEST(Compatibility, Cases) {
  struct Case {
    const char* model;
    const char* global;
    mode::Mode mode;
    // The quoted language in a reason is the mode's own setting. So the standard built-in shows
    // "global" and meeting-notes shows an empty string, even though both fail on the global "es".
    const char* reason;  // nullptr: compatible
  } cases[] = {
      {"small", "", Builtin("es-en"), nullptr},
      {"small", "ja", WithLanguage("ja", true), nullptr},
      {"unknown-model", "", WithLanguage("xx", true), nullptr},
      {"distil-large-v3.5-q4_0", "en", Builtin("standard"), nullptr},
      {"distil-large-v3.5-q4_0", "auto", Builtin("standard"), nullptr},
      {"distil-large-v3.5-q4_0", "", Builtin("standard"), nullptr},
      {"distil-large-v3.5-q4_0", " EN ", Builtin("pr-description"), nullptr},
      {"distil-large-v3.5-q4_0", "es", Builtin("standard"),
       "language \"global\" is not supported by this english-only model"},
      {"distil-large-v3.5-q4_0", "es", Builtin("meeting-notes"),
       "language \"\" is not supported by this english-only model"},
      {"distil-large-v3.5-q4_0", "es", WithLanguage("detect"), nullptr},
      {"distil-large-v3.5-q4_0", "", WithLanguage(" EN "), nullptr},
      {"distil-large-v3.5-q4_0", "", WithLanguage("De"),
       "language \"De\" is not supported by this english-only model"},
      {"distil-large-v3.5-q4_0", "", WithLanguage("en", true),
       "Translate mode requires a model with translation support"},
      {"distil-large-v3.5-q4_0", "", WithLanguage("detect", true),
       "Translate mode requires a model with translation support"},
  };
  for (const auto& c : cases) {
    base::Error err = CheckModeCompatibilityWithGlobal(c.model, c.global, c.mode);
    if (c.reason == nullptr) {
      EXPECT_TRUE(err.ok()) << c.model << " / " << c.mode.id << ": " << err.message();
      continue;
    }
    // Failures must carry the typed payload, not only text, and keep the model id as passed.
    const ModeCompatibilityError* e = base::As<ModeCompatibilityError>(err);
    ASSERT_NE(e, nullptr) << c.model << " / " << c.mode.id;
    EXPECT_EQ(e->reason, c.reason);
    EXPECT_EQ(e->model_id, c.model);
  }
}

TEST(Compatibility, TranslatingBuiltinsNeedATranslatingModel) {
  for (const char* model : kDistil) {
    // Every English-only row must refuse both of these built-ins.
    for (const char* id : {"es-en", "bug-report"}) {
      base::Error err = CheckModeCompatibility(model, Builtin(id));
      EXPECT_NE(base::As<ModeCompatibilityError>(err), nullptr) << model << " / " << id;
    }
  }
}

TEST(Compatibility, ErrorText) {
  mode::Mode m = WithLanguage("es");
  // Quotes, a tab and a non-ASCII letter in the name test the escaping in the message.
  m.name = "Dictée \"rapide\"\t";
  // Mixed case and leading spaces still find the q8_0 row, whose display name appears in the text.
  base::Error err = CheckModeCompatibilityWithGlobal("  Distil-Large-v3.5-Q8_0", "", m);
  const ModeCompatibilityError* e = base::As<ModeCompatibilityError>(err);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->model_id, "  Distil-Large-v3.5-Q8_0");
  EXPECT_EQ(e->model_name, "English - Large");
  EXPECT_EQ(e->mode_name, m.name);
  EXPECT_EQ(err.message(),
            "mode \"Dictée \\\"rapide\\\"\\t\" is incompatible with English - Large: language "
            "\"es\" is not supported by this english-only model");
}

TEST(Compatibility, FirstCompatibleMode) {
  const std::vector<mode::Mode> modes = {Builtin("es-en"), WithLanguage("fr"), Builtin("standard"),
                                         Builtin("standup")};
  // With global "en", es-en fails on translation and the "fr" mode fails on language, so the third
  // mode is the first match.
  const mode::Mode* first = FirstCompatibleModeWithGlobal("distil-large-v3.5-q5_0", "en", modes);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, &modes[2]);
  EXPECT_EQ(FirstCompatibleModeWithGlobal("small", "en", modes), &modes[0]);
  // Under global "es" no mode of the list fits the English-only model.
  EXPECT_EQ(FirstCompatibleModeWithGlobal("distil-large-v3.5-q5_0", "es", modes), nullptr);
}

TEST(Compatibility, MenuSelectionAllowed) {
  struct Case {
    const char* current;
    const char* candidate;
    bool want;
  } cases[] = {
      {"small", "distil-large-v3.5-q4_0", false},
      {" SMALL ", "Distil-Large-v3.5-Q8_0", false},
      {"distil-large-v3.5-q4_0", "small", true},
      {"distil-large-v3.5-q4_0", "distil-large-v3.5-q8_0", true},
      {"small", "medium", true},
      {"small", "unknown", true},
      {"unknown", "distil-large-v3.5-q4_0", true},
  };
  for (const auto& c : cases) {
    // Ids are normalised on both sides, and an unknown id on either side never blocks the switch.
    EXPECT_EQ(MenuSelectionAllowed(c.current, c.candidate), c.want)
        << c.current << " -> " << c.candidate;
  }
}

}  // namespace
}  // namespace talvor::models
