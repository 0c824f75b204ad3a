// ICU is opened on the first rune beyond ASCII. Without it, ASCII is still answered from the
// inline table, and the first other rune ends the process with the loader's reason and the
// loader's status, never with a guessed answer. The library loads once per process, so the case
// runs in a child of its own.

#include <gtest/gtest.h>
#include <unicode/uvernum.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/shared_library.h"
#include "base/unicode.h"

namespace talvor::base {
namespace {

TEST(UnicodeLibrary, WithoutIcuOnlyAsciiIsAnswered) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string soname = std::string("libicuuc.so.") + U_ICU_VERSION_SHORT;
  struct Case {
    const char* name;
    bool (*ask)();
  };
  const Case cases[] = {
      {"class", [] { return IsLetter(0xE9); }},
      {"mapping", [] { return ToUpperRune(0xE9) == 0xC9; }},
      {"folding", [] { return SimpleFold(0x212A) == 'K'; }},
      {"script", [] { return IsArabicScript(0x0627); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          SharedLibraries::RefuseForTesting(soname);
          std::fprintf(stderr, "ascii: %d %d %d %c\n", IsLetter('a'), IsSpace('\t'), IsPunct('!'),
                       static_cast<char>(ToUpperRune('q')));
          std::fflush(stderr);
          const bool answer = c.ask();
          std::fprintf(stderr, "answered %d\n", answer);
          std::fflush(stderr);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(127),
        "^ascii: 1 1 1 Q\nunicode: cannot load " + soname + ": refused\n$");
  }
}

}  // namespace
}  // namespace talvor::base
