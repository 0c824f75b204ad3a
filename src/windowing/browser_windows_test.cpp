/*
 * Checks the browser backend end to end with a fake process runner. Each opening must write a
 * fresh private launch file with the issued URL and start the opener with only its path. The tests
 * also cover sweeping stale files, opening nothing without a working issuer, and escaping the URL
 * in the HTML.
 */
#include "windowing/browser_windows.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/fake_runner.h"

namespace talvor::windowing {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct BrowserFixture {
  BrowserFixture() {
    // The checks below expect each call to show this path as argv[0].
    runner.AddExecutable("xdg-open", "/usr/bin/xdg-open");
    dir = (fs::path(std::getenv("HOME")) / "data").string();
  }
  std::string dir;
  talvor::testing::FakeRunner runner;
};

TEST(BrowserWindowsTest, EachOpeningOpensOnePrivateLaunchFile) {
  BrowserFixture f;
  BrowserWindowBackend backend(f.dir, f.runner);
  int issued = 0;
  backend.SetLaunchIssuer(WindowKind::kSettings, [&]() -> base::Result<std::string> {
    // Each issue returns a new code, so the first file must hold code1 and the second code2.
    return "http://127.0.0.1:4000/?launch=code" + std::to_string(++issued);
  });
  base::MainQueue queue;
  Windows windows(backend, queue);
  EXPECT_FALSE(windows.OpenSettingsWindow("http://127.0.0.1:4000", "SECRET-TOKEN"));
  EXPECT_FALSE(windows.OpenSettingsWindow("http://127.0.0.1:4000", "SECRET-TOKEN", "history"));
  // Runs the queued work so both openings reach the runner before the checks.
  queue.RunPending();

  const auto calls = f.runner.calls();
  ASSERT_EQ(calls.size(), 2u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto& argv = calls[i].argv;
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[0], "/usr/bin/xdg-open");
    EXPECT_TRUE(calls[i].started);
    const std::string& path = argv[1];
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(f.dir) / "launch");
    EXPECT_TRUE(fs::path(path).filename().string().starts_with("settings-"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string html = ReadAll(path);
    // The token passed to OpenSettingsWindow must not reach the file; only the one-time launch URL
    // does.
    EXPECT_EQ(html.find("SECRET-TOKEN"), std::string::npos);
    EXPECT_NE(html.find("<meta name=\"referrer\" content=\"no-referrer\">"), std::string::npos);
    const std::string url = "http://127.0.0.1:4000/?launch=code" + std::to_string(i + 1) +
                            (i == 1 ? "#section=history" : "");
    EXPECT_NE(html.find("content=\"0;url=" + url + "\""), std::string::npos) << html;
    EXPECT_NE(html.find("<a href=\"" + url + "\">"), std::string::npos);
    // The code never appears on the command line, only the path of the file that holds it.
    for (const std::string& a : argv) EXPECT_EQ(a.find("code"), std::string::npos);
  }
  // The random suffix gives two openings two distinct files.
  EXPECT_NE(calls[0].argv[1], calls[1].argv[1]);
  struct stat dst {};
  ASSERT_EQ(::stat((fs::path(f.dir) / "launch").c_str(), &dst), 0);
  EXPECT_EQ(dst.st_mode & 0777, 0700u);
}

TEST(BrowserWindowsTest, StaleLaunchFilesAreSwept) {
  BrowserFixture f;
  const fs::path launch = fs::path(f.dir) / "launch";
  fs::create_directories(launch);
  auto make = [&](const std::string& name, int age_seconds) {
    const fs::path p = launch / name;
    std::ofstream(p) << "x";
    const timespec times[2] = {{std::time(nullptr) - age_seconds, 0},
                               {std::time(nullptr) - age_seconds, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
    return p;
  };
  // Against the 120 s lifetime, the files aged 600 s and 181 s go and the one aged 5 s stays.
  // notes.html stays at any age because its name does not match.
  const fs::path old_settings = make("settings-aa.html", 600);
  const fs::path old_onboarding = make("onboarding-bb.html", 121 + 60);
  const fs::path fresh = make("settings-cc.html", 5);
  const fs::path other = make("notes.html", 600);

  BrowserWindowBackend backend(f.dir, f.runner);  // sweeps at start
  EXPECT_FALSE(fs::exists(old_settings));
  EXPECT_FALSE(fs::exists(old_onboarding));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(other));

  // Created after the constructor's sweep, so only the sweep inside Load can remove it.
  const fs::path later = make("onboarding-dd.html", 3600);
  backend.SetLaunchIssuer(WindowKind::kOnboarding,
                          []() -> base::Result<std::string> { return "http://127.0.0.1:5/?launch=c"; });
  backend.Load(WindowKind::kOnboarding, {});  // sweeps on each write
  EXPECT_FALSE(fs::exists(later));
  ASSERT_EQ(f.runner.calls().size(), 1u);
  EXPECT_TRUE(fs::path(f.runner.calls()[0].argv[1]).filename().string().starts_with("onboarding-"));
}

TEST(BrowserWindowsTest, NoIssuerOrAFailingIssuerOpensNothing) {
  BrowserFixture f;
  BrowserWindowBackend backend(f.dir, f.runner);
  backend.Load(WindowKind::kSettings, {});
  backend.SetLaunchIssuer(WindowKind::kSettings,
                          []() -> base::Result<std::string> { return base::NewError("stopped"); });
  // Neither the missing issuer nor the failing one may reach the runner; Load only logs the error.
  backend.Load(WindowKind::kSettings, {});
  EXPECT_TRUE(f.runner.calls().empty());
}

TEST(BrowserWindowsTest, LaunchFileEscapesTheURL) {
  const std::string html = LaunchFileHTML("http://127.0.0.1:1/?launch=a&b=\"<x>\"");
  // & becomes &amp;, quotes become &quot;, and brackets become &lt; and &gt;, so the raw "<x>"
  // must be absent.
  EXPECT_NE(html.find("url=http://127.0.0.1:1/?launch=a&amp;b=&quot;&lt;x&gt;&quot;\""),
            std::string::npos);
  EXPECT_EQ(html.find("<x>"), std::string::npos);
}

}  // namespace
}  // namespace talvor::windowing
