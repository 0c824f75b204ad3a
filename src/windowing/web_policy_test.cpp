/*
 * Checks the web-view policy with tables of inputs and expected results, and uses a recording
 * backend's openers to see which URLs were handed to the system.
 */
#include "windowing/web_policy.h"

#include <gtest/gtest.h>

#include "testing/recording_window_backend.h"

namespace talvor::windowing {
namespace {

TEST(WebPolicyTest, LocalAddresses) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://127.0.0.1:4000/config", true},
      {"https://127.0.0.1/", true},
      {"http://LOCALHOST:9/", true},
      {"http://[::1]:8080/x", true},
      {"HTTP://localhost/", true},
      {"file:///Users/me/a.html", true},
      {"http://127.0.0.2/", false},
      {"http://localhost.example.com/", false},
      {"https://example.com/", false},
      {"ftp://127.0.0.1/", false},
      {"http:///path-only", false},
      {"mailto:me@example.com", false},
      {"", false},
  };
  for (const auto& [url, local] : cases) EXPECT_EQ(IsLocalURL(url), local) << url;
}

TEST(WebPolicyTest, NavigationAndNewWindows) {
  talvor::testing::RecordingWindowBackend rec;
  // Two openers on one recorder, one succeeding and one failing; the recorder keeps every URL
  // handed to either.
  const URLOpener opens = rec.Opener(true);
  const URLOpener fails = rec.Opener(false);

  EXPECT_EQ(DecideNavigation(std::nullopt, opens), NavigationPolicy::kAllow);
  EXPECT_EQ(DecideNavigation("http://localhost:1234/", opens), NavigationPolicy::kAllow);
  EXPECT_EQ(DecideNavigation("https://example.com/help", opens), NavigationPolicy::kCancel);
  EXPECT_EQ(DecideNavigation("https://example.com/other", fails), NavigationPolicy::kAllow);
  // Local and missing URLs never reach the opener, while both remote ones do, whether or not
  // opening worked.
  EXPECT_EQ(rec.handed_out(),
            (std::vector<std::string>{"https://example.com/help", "https://example.com/other"}));

  EXPECT_EQ(NewWindowLoad("https://example.com/", false, opens), std::nullopt);
  EXPECT_EQ(NewWindowLoad("http://127.0.0.1:9/a", false, opens), "http://127.0.0.1:9/a");
  EXPECT_EQ(NewWindowLoad("http://127.0.0.1:9/a", true, opens), std::nullopt);
  // The system failed to open it, so the existing view loads it itself.
  EXPECT_EQ(NewWindowLoad("https://example.org/", false, fails), "https://example.org/");
  EXPECT_EQ(NewWindowLoad(std::nullopt, false, opens), std::nullopt);
  // Only the two remote new-window URLs were added: example.com, which opened, and example.org,
  // which failed.
  EXPECT_EQ(rec.handed_out().size(), 4u);
}

TEST(WebPolicyTest, KeyEquivalents) {
  struct Case {
    std::uint32_t flags;
    std::string key;
    KeyAction action;
  };
  // Shift beside Command counts only with z, and Option, Control or Caps Lock beside Command leave
  // the key to the window. Upper-case characters are lowered first.
  const std::vector<Case> cases = {
      {kCommand, "x", KeyAction::kCut},
      {kCommand, "c", KeyAction::kCopy},
      {kCommand, "v", KeyAction::kPaste},
      {kCommand, "a", KeyAction::kSelectAll},
      {kCommand, "z", KeyAction::kUndo},
      {kCommand, "W", KeyAction::kClose},
      {kCommand, "q", KeyAction::kQuit},
      {kCommand | kShift, "z", KeyAction::kRedo},
      {kCommand | kShift, "Z", KeyAction::kRedo},
      {kCommand | kCapsLock, "z", KeyAction::kInherited},
      {kCommand | kShift, "c", KeyAction::kInherited},
      {kCommand | kOption, "c", KeyAction::kInherited},
      {kControl, "c", KeyAction::kInherited},
      {kCommand, "k", KeyAction::kInherited},
      // Device-dependent bits below the mask do not count.
      {kCommand | 0x8u, "c", KeyAction::kCopy},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyEquivalent(c.flags, c.key), c.action) << c.flags << " " << c.key;
  }
}

// The file flag, alias resolution and folder creation keep their defaults; only directories and
// multiple selection follow the arguments.
TEST(WebPolicyTest, OpenPanelFollowsTheInput) {
  const OpenPanelOptions files = OpenPanelFor(false, true);
  EXPECT_TRUE(files.can_choose_files);
  EXPECT_FALSE(files.can_choose_directories);
  EXPECT_TRUE(files.allows_multiple_selection);
  EXPECT_FALSE(files.can_create_directories);
  EXPECT_TRUE(files.resolves_aliases);
  const OpenPanelOptions folder = OpenPanelFor(true, false);
  EXPECT_TRUE(folder.can_choose_directories);
  EXPECT_FALSE(folder.allows_multiple_selection);
}

}  // namespace
}  // namespace talvor::windowing
