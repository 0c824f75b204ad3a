/*
 * Tests the installed-app scan and plist string reading on trees under $HOME/scan, using three
 * roots that mirror /Applications, /System/Applications and the home Applications folder.
 * MakeBundle writes an XML Info.plist padded with non-string and nested values, so every scan also
 * exercises the reader's skipping. Scan results are compared as "id | name | path" lines, which
 * checks identifier, chosen name and path together.
 */
#include "appactivation/installed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "appactivation/info_plist.h"
#include "base/strings.h"

namespace talvor::appactivation {
namespace {

namespace fs = std::filesystem;

// The fixed prelude holds a top-level string, a nested array carrying its own CFBundleName
// "nested", and a boolean; only the top-level string may be read. Caller values are inserted
// unescaped, so callers pass XML-escaped text.
std::string InfoPlist(const std::map<std::string, std::string>& strings) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
      "\t<key>LSMinimumSystemVersion</key>\n\t<string>12.0</string>\n"
      "\t<key>CFBundleDocumentTypes</key>\n\t<array><dict><key>CFBundleName</key><string>nested</string></dict></array>\n"
      "\t<key>NSHighResolutionCapable</key>\n\t<true/>\n";
  for (const auto& [k, v] : strings) s += "\t<key>" + k + "</key>\n\t<string>" + v + "</string>\n";
  return s + "</dict>\n</plist>\n";
}

void MakeBundle(const fs::path& dir, const std::map<std::string, std::string>& strings) {
  fs::create_directories(dir / "Contents" / "MacOS");
  std::ofstream(dir / "Contents" / "Info.plist") << InfoPlist(strings);
}

class InstalledAppsTest : public ::testing::Test {
 protected:
  fs::path root_ = fs::path(std::getenv("HOME")) / "scan";
  fs::path a_ = root_ / "Applications";
  fs::path s_ = root_ / "System" / "Applications";
  fs::path h_ = root_ / "home" / "Applications";
  // The order matters: a later root wins for a shared bundle id.
  std::vector<std::string> Roots() const { return {a_.string(), s_.string(), h_.string()}; }
};

std::vector<std::string> Lines(const std::vector<App>& apps) {
  std::vector<std::string> out;
  for (const App& a : apps) out.push_back(a.bundle_id + " | " + a.name + " | " + a.path);
  return out;
}

TEST_F(InstalledAppsTest, ScanOfATree) {
  MakeBundle(a_ / "Notes.app", {{"CFBundleIdentifier", "com.apple.Notes"}, {"CFBundleName", "Notes"}});
  MakeBundle(s_ / "Notes.app", {{"CFBundleIdentifier", "com.apple.Notes"}, {"CFBundleName", "Notes"}});
  // Three bundles share com.apple.Notes; h_ is scanned last, so "My Notes" at MyNotes.app wins.
  MakeBundle(h_ / "MyNotes.app", {{"CFBundleIdentifier", "com.apple.Notes"}, {"CFBundleName", "My Notes"}});
  MakeBundle(a_ / "Shout.APP", {{"CFBundleIdentifier", "x.shout"}, {"CFBundleName", "Shout"}});
  // CFBundleDisplayName "Terminal" is chosen over CFBundleName "Term", and the plain Utilities
  // folder is descended into.
  MakeBundle(a_ / "Utilities" / "Terminal.app",
             {{"CFBundleIdentifier", "com.apple.Terminal"}, {"CFBundleDisplayName", "Terminal"},
              {"CFBundleName", "Term"}});
  MakeBundle(a_ / "Outer.app", {{"CFBundleIdentifier", "x.outer"}, {"CFBundleName", "Outer"}});
  // Inner.app sits inside Outer.app's bundle and must not appear.
  MakeBundle(a_ / "Outer.app" / "Contents" / "Applications" / "Inner.app",
             {{"CFBundleIdentifier", "x.inner"}, {"CFBundleName", "Inner"}});
  MakeBundle(a_ / "Bare Name.app", {{"CFBundleIdentifier", "x.bare"}});
  // Empty names fall through to the base name "Empty Names".
  MakeBundle(a_ / "Empty Names.app", {{"CFBundleIdentifier", "x.empty"}, {"CFBundleDisplayName", ""},
                                      {"CFBundleName", ""}});
  // No identifier, so this bundle is dropped.
  MakeBundle(a_ / "NoID.app", {{"CFBundleName", "No ID"}});
  MakeBundle(a_ / ".Hidden.app", {{"CFBundleIdentifier", "x.hidden"}, {"CFBundleName", "Hidden"}});
  // No Info.plist here, a binary one next, and truncated XML after that; all three are dropped.
  fs::create_directories(a_ / "NoPlist.app" / "Contents");
  fs::create_directories(a_ / "Binary.app" / "Contents");
  std::ofstream(a_ / "Binary.app" / "Contents" / "Info.plist") << "bplist00\x01\x02";
  MakeBundle(a_ / "Broken.app", {});
  std::ofstream(a_ / "Broken.app" / "Contents" / "Info.plist") << "<plist><dict><key>CFBundleIdentifier</key><string>x";
  // An entry named *.app that is a symlink is read; a directory symlink loop is not followed.
  MakeBundle(root_ / "elsewhere" / "Linked.app", {{"CFBundleIdentifier", "x.linked"}, {"CFBundleName", "Linked"}});
  // The symlink named *.app is read, and its path is reported as the link's own path.
  fs::create_directory_symlink(root_ / "elsewhere" / "Linked.app", a_ / "Linked.app");
  // This loop back to a_ would repeat forever if directory symlinks were followed.
  fs::create_directory_symlink(a_, a_ / "Utilities" / "loop");
  // Not followed either, so Linked is reported only at a_/Linked.app.
  fs::create_directory_symlink(root_ / "elsewhere", a_ / "ElsewhereDir");

  // Sorted by lower-cased name: "bare name", "empty names", "linked", "my notes", "outer",
  // "shout", "terminal".
  EXPECT_EQ(Lines(ScanInstalledApps(Roots())),
            (std::vector<std::string>{
                "x.bare | Bare Name | " + (a_ / "Bare Name.app").string(),
                "x.empty | Empty Names | " + (a_ / "Empty Names.app").string(),
                "x.linked | Linked | " + (a_ / "Linked.app").string(),
                "com.apple.Notes | My Notes | " + (h_ / "MyNotes.app").string(),
                "x.outer | Outer | " + (a_ / "Outer.app").string(),
                "x.shout | Shout | " + (a_ / "Shout.APP").string(),
                "com.apple.Terminal | Terminal | " + (a_ / "Utilities" / "Terminal.app").string(),
            }));
}

TEST_F(InstalledAppsTest, LaterRootWinsInOrder) {
  MakeBundle(a_ / "X.app", {{"CFBundleIdentifier", "x"}, {"CFBundleName", "In Applications"}});
  MakeBundle(s_ / "X.app", {{"CFBundleIdentifier", "x"}, {"CFBundleName", "In System"}});
  EXPECT_EQ(ScanInstalledApps({a_.string(), s_.string()})[0].name, "In System");
  // Swapping the roots flips which record survives.
  EXPECT_EQ(ScanInstalledApps({s_.string(), a_.string()})[0].name, "In Applications");
}

TEST_F(InstalledAppsTest, MissingRootsAreSkipped) {
  MakeBundle(a_ / "X.app", {{"CFBundleIdentifier", "x"}, {"CFBundleName", "X"}});
  fs::create_directories(root_);
  std::ofstream(root_ / "plain-file") << "x";
  // A missing root, a plain file and the never-created h_ are all skipped without error.
  auto apps = ScanInstalledApps({(root_ / "missing").string(), (root_ / "plain-file").string(), a_.string(),
                                 h_.string()});
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].bundle_id, "x");
}

TEST_F(InstalledAppsTest, NamesDifferingOnlyInCaseSortTogether) {
  MakeBundle(a_ / "1.app", {{"CFBundleIdentifier", "id.1"}, {"CFBundleName", "beta"}});
  MakeBundle(a_ / "2.app", {{"CFBundleIdentifier", "id.2"}, {"CFBundleName", "Alpha"}});
  MakeBundle(a_ / "3.app", {{"CFBundleIdentifier", "id.3"}, {"CFBundleName", "Beta"}});
  MakeBundle(a_ / "4.app", {{"CFBundleIdentifier", "id.4"}, {"CFBundleName", "Ceta"}});
  MakeBundle(a_ / "5.app", {{"CFBundleIdentifier", "id.5"}, {"CFBundleName", "alpha"}});
  auto apps = ScanInstalledApps({a_.string()});
  std::vector<std::string> lowered;
  for (const App& a : apps) lowered.push_back(base::ToLower(a.name));
  // Only lower-cased names are compared, so the check holds whichever of two equal names comes
  // first.
  EXPECT_EQ(lowered, (std::vector<std::string>{"alpha", "alpha", "beta", "beta", "ceta"}));
}

TEST_F(InstalledAppsTest, ApplicationRootsFollowHome) {
  EXPECT_EQ(ApplicationRoots(), (std::vector<std::string>{"/Applications", "/System/Applications",
                                                           std::string(std::getenv("HOME")) + "/Applications"}));
  const std::string home = std::getenv("HOME");
  ::setenv("HOME", "", 1);
  auto roots = ApplicationRoots();
  ::setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(roots, (std::vector<std::string>{"/Applications", "/System/Applications"}));
}

TEST(InfoPlistTest, TopLevelStringsOnly) {
  // "&amp;" must decode to "&", the nested "nested" name must be ignored, and
  // LSMinimumSystemVersion appears because it is a top-level string.
  auto got = ReadPlistStrings(InfoPlist({{"CFBundleIdentifier", "a &amp; b"}, {"CFBundleName", "N"}}));
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, (std::map<std::string, std::string>{
                      {"CFBundleIdentifier", "a & b"}, {"CFBundleName", "N"}, {"LSMinimumSystemVersion", "12.0"}}));
  // An unclosed <string> is an error, not a partial map.
  EXPECT_FALSE(ReadPlistStrings("<plist><dict><key>a</key><string>b</dict></plist>").ok());
  // With no <dict> the result is an empty map rather than an error.
  auto empty = ReadPlistStrings("<plist/>");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace talvor::appactivation
