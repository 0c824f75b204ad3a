#include "webpages/pages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <re2/re2.h>

#include "ui/settings_server.h"

// Where the build wrote the pages; defined in a generated source of its own, so this file's
// object is the same in every clone and stays a compiler-cache hit.
extern const char* const kTalvorWebOut;

namespace talvor::webpages {
namespace {

std::string Built(const std::string& name) {
  std::ifstream in(std::string(kTalvorWebOut) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t Count(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

struct PageCase {
  const char* file;
  std::string_view (*page)();
  const char* title;
};

class PagesTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(PagesTest, EmbeddedBytesEqualTheBuiltFile) {
  const std::string built = Built(GetParam().file);
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(GetParam().page(), built);
}

// The service puts its token script right after the first "<head>": there must be exactly one.
TEST_P(PagesTest, HoldsExactlyOneHead) {
  EXPECT_EQ(Count(GetParam().page(), "<head>"), 1u);
  EXPECT_NE(GetParam().page().find(GetParam().title), std::string_view::npos);
}

// Scripts, styles and icons are inline; the only address allowed is a data: URL.
TEST_P(PagesTest, LoadsNothingFromElsewhere) {
  const std::string page(GetParam().page());
  const RE2 attr(R"re((?i)\b(src|href|action|poster|srcset)\s*=\s*["']?([^"'\s>]*))re");
  ASSERT_TRUE(attr.ok()) << attr.error();
  re2::StringPiece rest(page);
  std::string name, value;
  while (RE2::FindAndConsume(&rest, attr, &name, &value)) {
    EXPECT_TRUE(value.rfind("data:", 0) == 0) << name << "=" << value;
  }
  EXPECT_EQ(page.find("@import"), std::string::npos);
  EXPECT_EQ(Count(page, "url(http"), 0u);
  EXPECT_EQ(Count(page, "<link rel=\"stylesheet\""), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PagesTest,
    ::testing::Values(PageCase{"settings.html", &ui::EmbeddedSettingsPage, "<title>Talvor Settings</title>"},
                      PageCase{"onboarding.html", &OnboardingPage, "<title>"}),
    [](const auto& info) { return std::string(info.param.file).substr(0, info.param.file[0] == 's' ? 8 : 10); });

}  // namespace
}  // namespace talvor::webpages
