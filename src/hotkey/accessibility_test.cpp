/*
 * Checks that the trust and prompt helpers ask whatever Accessibility layer they are given, that
 * the default headless layer counts as trusted, and that opening the settings starts exactly one
 * process through the runner and passes on the runner's start error.
 */
#include "hotkey/accessibility.h"

#include <gtest/gtest.h>

#include "testing/fake_runner.h"

namespace talvor::hotkey {
namespace {

// Returns a trust answer the test sets and counts prompts, so each test can tell that a prompt
// call reached the layer.
class Scripted final : public Accessibility {
 public:
  bool trusted = false;
  int prompts = 0;
  bool Trusted() override { return trusted; }
  bool Prompt() override {
    ++prompts;
    return trusted;
  }
};

TEST(AccessibilityTest, TrustAndPromptAskTheLayer) {
  Scripted access;
  EXPECT_FALSE(AccessibilityTrusted(access));
  EXPECT_FALSE(PromptAccessibilityAccess(access));
  access.trusted = true;
  EXPECT_TRUE(AccessibilityTrusted(access));
  EXPECT_TRUE(PromptAccessibilityAccess(access));
  // Two prompts were counted, one while untrusted and one after trust was set; the Trusted calls
  // add nothing to the count.
  EXPECT_EQ(access.prompts, 2);
  // Without a keyboard to guard, this build counts as trusted.
  EXPECT_TRUE(AccessibilityTrusted());
  EXPECT_TRUE(PromptAccessibilityAccess());
}

TEST(AccessibilityTest, OpenSettingsStartsOpenWithThePane) {
  testing::FakeRunner runner;
  runner.AddExecutable("xdg-open", "/usr/bin/xdg-open");  // what "open" runs here
  EXPECT_TRUE(OpenAccessibilitySettings(runner).ok());
  auto calls = runner.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].started);
  // Two arguments means the executable plus one argument, and that argument is the pane address.
  ASSERT_EQ(calls[0].argv.size(), 2u);
  EXPECT_EQ(calls[0].argv[1],
            "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
}

TEST(AccessibilityTest, OpenSettingsReturnsTheStartersError) {
  testing::FakeRunner runner;
  runner.AddExecutable("xdg-open", "/usr/bin/xdg-open");  // what "open" runs here
  // Every start now fails with this error; the test only looks for its text inside the returned
  // message, so wrapping it stays allowed.
  runner.SetStartError(base::NewError("boom"));
  base::Error err = OpenAccessibilitySettings(runner);
  ASSERT_FALSE(err.ok());
  EXPECT_NE(err.message().find("boom"), std::string::npos) << err.message();
}

}  // namespace
}  // namespace talvor::hotkey
