#include <gtest/gtest.h>

#include "base/strings.h"
#include "mode/mode.h"

namespace talvor::mode {
namespace {

TEST(BuiltinModes, IdsAndSettings) {
  std::vector<Mode> modes = BuiltinModes();
  const std::vector<std::string> ids = {
      "standard",     "es-en",         "pr-description",          "standup",
      "bug-report",   "meeting-notes", "academic-notes",          "lecture-summary",
      "lesson-notes", "academic-meeting-record", "revision-questions", "formal-email"};
  ASSERT_EQ(modes.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const Mode& m = modes[i];
    EXPECT_EQ(m.id, ids[i]);
    EXPECT_FALSE(m.is_private) << m.id;
    EXPECT_TRUE(m.vocabulary.empty() && m.replacements.empty() && m.apps.empty()) << m.id;
    const bool translates = m.id == "es-en" || m.id == "bug-report";
    EXPECT_EQ(m.translate, translates) << m.id;
    const char* language = translates ? "es" : (m.id == "standard" ? "global" : "");
    EXPECT_EQ(m.language, language) << m.id;
    // Every prompt is one line; only the first two modes have none.
    EXPECT_EQ(m.prompt.empty(), i < 2) << m.id;
    EXPECT_FALSE(base::Contains(m.prompt, "\n")) << m.id;
    if (i >= 2) {
      EXPECT_TRUE(base::Contains(m.prompt, " Keep users original language. Return only the "))
          << m.id;
    }
  }
  EXPECT_EQ(modes[1].name, "ES \u2192 EN");
  EXPECT_TRUE(base::HasPrefix(modes[2].prompt, "You are a senior software developer. Refine the "
                                               "provided transcript into a professional GitHub"));
  EXPECT_TRUE(base::Contains(modes[2].prompt, "(e.g., \"Fix\", \"Add\")"));
  EXPECT_TRUE(base::HasSuffix(modes[3].prompt, "Return only the slack compatible result."));
  EXPECT_TRUE(base::Contains(modes[11].prompt, "Use \"User\" and \"Recipient\" as placeholders"));
}

TEST(BuiltinModes, EachCallIsAFreshCopy) {
  std::vector<Mode> a = BuiltinModes();
  a[0].name = "changed";
  a[0].apps.push_back({"com.example", "", "", ""});
  a.pop_back();
  std::vector<Mode> b = BuiltinModes();
  EXPECT_EQ(b.size(), 12u);
  EXPECT_EQ(b[0].name, "Standard");
  EXPECT_TRUE(b[0].apps.empty());
}

}  // namespace
}  // namespace talvor::mode
