/*
 * Pins the language table exactly: its size, order, groups, featured flags and aliases, that
 * Definitions hands out independent copies, that Lookup trims and lower-cases codes but ignores
 * aliases, and how DisplayName treats blank, known and unknown codes.
 */
#include "languages/languages.h"

#include <gtest/gtest.h>

#include <set>

namespace talvor::languages {
namespace {

TEST(Languages, TableOrderAndShape) {
  std::vector<Definition> defs = Definitions();
  // Twenty-four rows, with "auto" first, "uk" last, and Spanish at index 2 carrying two search
  // aliases.
  ASSERT_EQ(defs.size(), 24u);
  EXPECT_EQ(defs.front().code, "auto");
  EXPECT_EQ(defs[2].search_aliases, (std::vector<std::string>{"espanol", "castilian"}));
  EXPECT_EQ(defs.back().code, "uk");
  EXPECT_EQ(defs.back().group, "Technical / Regional");
  int featured = 0;
  std::set<std::string> codes;
  for (const Definition& d : defs) {
    featured += d.featured ? 1 : 0;
    codes.insert(d.code);
  }
  // Twelve rows are featured, and a set of codes as large as the table shows no code appears
  // twice.
  EXPECT_EQ(featured, 12);
  EXPECT_EQ(codes.size(), 24u);

  // Callers own the copy.
  defs[1].display_name = "changed";
  // A second call still reads "English" at index 1, so the edit above reached only the caller's
  // vector.
  EXPECT_EQ(Definitions()[1].display_name, "English");
}

TEST(Languages, TableIsExact) {
  struct Row {
    const char* code;
    const char* display_name;
    const char* group;
    bool featured;
    std::vector<std::string> aliases;
  } rows[] = {
      {"auto", "Auto-detect", "Top Languages", true, {"automatic", "detect"}},
      {"en", "English", "Top Languages", true, {}},
      {"es", "Spanish", "Top Languages", true, {"espanol", "castilian"}},
      {"fr", "French", "Top Languages", true, {"francais"}},
      {"de", "German", "Top Languages", true, {"deutsch"}},
      {"pt", "Portuguese", "Top Languages", true, {}},
      {"it", "Italian", "Top Languages", true, {}},
      {"ja", "Japanese", "Top Languages", true, {}},
      {"ko", "Korean", "Top Languages", true, {}},
      {"zh", "Chinese", "Top Languages", true, {"mandarin"}},
      {"ar", "Arabic", "Top Languages", true, {}},
      {"ru", "Russian", "Top Languages", true, {}},
      {"nl", "Dutch", "Europe", false, {}},
      {"sv", "Swedish", "Europe", false, {}},
      {"pl", "Polish", "Europe", false, {}},
      {"tr", "Turkish", "Europe", false, {}},
      {"da", "Danish", "Europe", false, {}},
      {"hi", "Hindi", "Asia", false, {}},
      {"vi", "Vietnamese", "Asia", false, {}},
      {"th", "Thai", "Asia", false, {}},
      {"id", "Indonesian", "Asia", false, {}},
      {"ca", "Catalan", "Technical / Regional", false, {}},
      {"he", "Hebrew", "Technical / Regional", false, {}},
      {"uk", "Ukrainian", "Technical / Regional", false, {}},
  };
  const std::vector<Definition> defs = Definitions();
  // Rows are compared by position, so reordering the table fails here even when every entry
  // survives.
  ASSERT_EQ(defs.size(), std::size(rows));
  for (std::size_t i = 0; i < defs.size(); ++i) {
    EXPECT_EQ(defs[i].code, rows[i].code) << i;
    EXPECT_EQ(defs[i].display_name, rows[i].display_name) << rows[i].code;
    EXPECT_EQ(defs[i].group, rows[i].group) << rows[i].code;
    EXPECT_EQ(defs[i].featured, rows[i].featured) << rows[i].code;
    EXPECT_EQ(defs[i].search_aliases, rows[i].aliases) << rows[i].code;
    // Every code is its own key.
    EXPECT_EQ(DisplayName(rows[i].code), rows[i].display_name) << rows[i].code;
  }
}

TEST(Languages, Lookup) {
  // The spaces and tab around it are trimmed and "EN" is lower-cased before the match.
  auto en = Lookup("  EN \t");
  ASSERT_TRUE(en.has_value());
  EXPECT_EQ(en->display_name, "English");
  EXPECT_FALSE(Lookup("espanol").has_value());  // aliases are not keys
  // An empty code matches no row, unlike DisplayName, which maps a blank code to "Auto-detect".
  EXPECT_FALSE(Lookup("").has_value());
  EXPECT_EQ(Lookup("zh")->search_aliases, std::vector<std::string>{"mandarin"});
}

TEST(Languages, DisplayName) {
  struct Case {
    const char* code;
    const char* want;
  } cases[] = {
      {"auto", "Auto-detect"},
      {"", "Auto-detect"},
      {"   ", "Auto-detect"},
      {" De ", "German"},
      {" xx ", " xx "},  // unknown codes come back untrimmed
      {"pt-BR", "pt-BR"},
  };
  // "   " counts as blank; " De " is trimmed and folded to find German, while " xx " and the
  // region-tagged "pt-BR" match no row and come back exactly as given, spaces included.
  for (const auto& c : cases) EXPECT_EQ(DisplayName(c.code), c.want) << '"' << c.code << '"';
}

}  // namespace
}  // namespace talvor::languages
