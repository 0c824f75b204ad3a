#include "languages/languages.h"

#include <gtest/gtest.h>

#include <set>

namespace talvor::languages {
namespace {

TEST(Languages, TableOrderAndShape) {
  std::vector<Definition> defs = Definitions();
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
  EXPECT_EQ(featured, 12);
  EXPECT_EQ(codes.size(), 24u);

  // Callers own the copy.
  defs[1].display_name = "changed";
  EXPECT_EQ(Definitions()[1].display_name, "English");
}

TEST(Languages, Lookup) {
  auto en = Lookup("  EN \t");
  ASSERT_TRUE(en.has_value());
  EXPECT_EQ(en->display_name, "English");
  EXPECT_FALSE(Lookup("espanol").has_value());  // aliases are not keys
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
  for (const auto& c : cases) EXPECT_EQ(DisplayName(c.code), c.want) << '"' << c.code << '"';
}

}  // namespace
}  // namespace talvor::languages
