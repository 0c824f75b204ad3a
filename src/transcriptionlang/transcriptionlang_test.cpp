#include "transcriptionlang/transcriptionlang.h"

#include <gtest/gtest.h>

namespace talvor::transcriptionlang {
namespace {

TEST(TranscriptionLang, NormalizeModeSelection) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "global"}, {" AUTO ", "global"}, {"global", "global"}, {"Detect", "detect"},
      {" ES ", "es"}, {"pt-BR", "pt-br"},   {"\t", "global"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeModeSelection(c.in), c.want) << c.in;
}

TEST(TranscriptionLang, ResolveModeLanguage) {
  struct Case {
    const char* selection;
    const char* global;
    const char* want;
  } cases[] = {
      // Following the global language: empty, "auto" and "global" alike.
      {"", "en", "en"},
      {"auto", " FR ", "fr"},  // "auto" follows the global language, it does not force detection
      {"global", "de", "de"},
      {"global", "auto", "auto"},
      {"", "", "auto"},
      {"global", "  ", "auto"},
      // Forced detection.
      {"detect", "en", "auto"},
      {" DETECT ", "es", "auto"},
      // Explicit codes win whatever the global language; unknown codes pass through.
      {"es", "en", "es"},
      {"ES", "", "es"},
      {"xx", "en", "xx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveModeLanguage(c.selection, c.global), c.want)
        << '"' << c.selection << "\" / \"" << c.global << '"';
  }
}

TEST(TranscriptionLang, ResolveModeReplacesOnlyTheLanguage) {
  std::vector<mode::Mode> builtins = mode::BuiltinModes();
  const mode::Mode& standard = builtins[0];  // "global"
  const mode::Mode& pr = builtins[2];        // empty selection
  ASSERT_EQ(standard.id, "standard");
  ASSERT_EQ(pr.id, "pr-description");
  mode::Mode resolved = ResolveMode(pr, "EN");
  EXPECT_EQ(resolved.language, "en");
  EXPECT_EQ(ResolveMode(standard, "EN").language, "en");
  resolved.language = pr.language;
  EXPECT_EQ(resolved, pr);
  EXPECT_EQ(ResolveMode(builtins[1], "en").language, "es");
}

}  // namespace
}  // namespace talvor::transcriptionlang
