/*
 * Table tests for both mode parsers. They check that case and surrounding whitespace are ignored,
 * that blank input gives the default, and that errors quote the raw text escaped. Each case
 * expects either a value or an exact error message.
 */
#include "runtimecontrol/modes.h"

#include <gtest/gtest.h>

namespace talvor::runtimecontrol {
namespace {

TEST(ModesTest, NormalizeCaptureMode) {
  struct Case {
    std::string in;
    std::string want;  // "" when an error is expected
    std::string want_error;
  };
  for (const Case& c : {
           // Only the underscore spelling is accepted, so "quick-capture" fails.
           Case{"", "dictation", ""},
           Case{"  ", "dictation", ""},
           Case{"Dictation", "dictation", ""},
           Case{" Quick_Capture ", "quick_capture", ""},
           Case{"quick-capture", "", "invalid capture mode \"quick-capture\""},
           // The error names the text as received, untrimmed and escaped.
           Case{" Paste\n", "", "invalid capture mode \" Paste\\n\""},
       }) {
    auto got = NormalizeCaptureMode(c.in);
    // An empty want_error selects the success branch.
    if (c.want_error.empty()) {
      // gtest evaluates the streamed message only when the assertion fails, so error() is called
      // only on a failed result.
      ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().message();
      EXPECT_EQ(got.value(), c.want) << c.in;
    } else {
      ASSERT_FALSE(got.ok()) << c.in;
      EXPECT_EQ(got.error().message(), c.want_error);
    }
  }
}

TEST(ModesTest, ParseLLMMode) {
  struct Case {
    std::string in;
    std::optional<bool> want;
    std::string want_error;
  };
  // Only "on" and "off" are words; "yes" and "true" fail.
  for (const Case& c : {
           Case{"", std::nullopt, ""},
           Case{" \t", std::nullopt, ""},
           Case{"on", true, ""},
           Case{" On ", true, ""},
           Case{"OFF", false, ""},
           Case{"yes", std::nullopt, "invalid llm mode \"yes\""},
           Case{"true", std::nullopt, "invalid llm mode \"true\""},
       }) {
    auto got = ParseLLMMode(c.in);
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().message();
      // Compares optional<bool>, so nullopt and false are told apart.
      EXPECT_EQ(got.value(), c.want) << c.in;
    } else {
      ASSERT_FALSE(got.ok()) << c.in;
      EXPECT_EQ(got.error().message(), c.want_error);
    }
  }
}

}  // namespace
}  // namespace talvor::runtimecontrol
