/*
 * Exercises the desktop routes through a settings service built on fakes: a counting icon renderer
 * behind the icon cache, a fake process runner, scripted dialogs and an installer callback.
 * DesktopFixture creates an app bundle and a link location under HOME, then hands each service
 * pointers to these fakes through Options(), so a test can inspect what the routes asked for. The
 * tests cover icon size parsing and caching, the app-info snapshot and the command-line link
 * install, launch at login, opening the logs folder and Automation settings, the folder chooser,
 * installed apps, the built-in modes and the mode resolution.
 */
#include "ui/desktop_routes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <filesystem>

#include "base/json.h"
#include "base/url.h"
#include "testing/fake_runner.h"
#include "testing/scripted_dialogs.h"
#include "ui/settings_fixture.h"

namespace talvor::ui {
namespace {

namespace fs = std::filesystem;
using testsupport::SettingsService;

// Counts renders and answers a PNG-like blob that names the size and path.
class CountingRenderer final : public appactivation::IconRenderer {
 public:
  // Answers deterministically so a test can read the size and path back from the response body;
  // the count shows whether the icon cache served a repeat without rendering.
  base::Result<std::string> RenderPNG(const std::string& path, int size) override {
    ++calls;
    return "png:" + std::to_string(size) + ":" + path;
  }
  std::atomic<int> calls{0};
};

struct DesktopFixture {
  DesktopFixture() {
    // The bundle must exist on disk, since the icon route answers 404 for a path that does not, as
    // the /nowhere case shows.
    app = (fs::path(std::getenv("HOME")) / "Applications" / "A.app").string();
    fs::create_directories(app);
    // Points the link at a writable place under HOME instead of kCLILinkPath; only its parent
    // directory is created, so the link starts out missing.
    link = (fs::path(std::getenv("HOME")) / "bin" / "talvor").string();
    fs::create_directories(fs::path(link).parent_path());
    // The open routes resolve xdg-open through the runner, and each recorded argv starts with this
    // resolved path.
    runner.AddExecutable("xdg-open", "/usr/bin/xdg-open");
  }
  SettingsServerOptions Options() {
    SettingsServerOptions o;
    o.desktop.runner = &runner;
    o.desktop.dialogs = &dialogs;
    o.desktop.icons = &icons;
    o.desktop.cli_link_path = link;
    // Counts each installer run and returns whatever install_error holds at that moment, so a test
    // can change the result between requests.
    o.desktop.install_cli = [this] {
      ++installs;
      return install_error;
    };
    return o;
  }
  std::string app, link;
  talvor::testing::FakeRunner runner;
  talvor::testing::ScriptedDialogs dialogs;
  CountingRenderer renderer;
  // The cache renders through `renderer`, which is declared before it and so is constructed first.
  appIconCache icons{renderer};
  int installs = 0;
  // Default-constructed, meaning no error, until a test assigns one.
  base::Error install_error;
};

TEST(DesktopRoutesTest, IconSizesAndCacheKeys) {
  DesktopFixture f;
  SettingsService s(f.Options());
  struct Case {
    std::string query;
    int status;
    std::string body;
  };
  // The path is query-escaped so its slashes and other characters reach the route intact.
  const std::string p = base::QueryEscape(f.app);
  // Every bad size falls back to 64, including a value one past the 64-bit unsigned range; the
  // "/./" and "//x/../" spellings resolve to the same bundle and share the cached 64 render; a
  // missing or empty path is a 400 and an unknown bundle a 404.
  const std::vector<Case> cases = {
      {"path=" + p, 200, "png:64:" + f.app},
      {"path=" + p + "&size=abc", 200, "png:64:" + f.app},
      {"path=" + p + "&size=-5", 200, "png:64:" + f.app},
      {"path=" + p + "&size=0", 200, "png:64:" + f.app},
      {"path=" + p + "&size=18446744073709551616", 200, "png:64:" + f.app},
      {"path=" + p + "&size=128", 200, "png:128:" + f.app},
      {"path=" + base::QueryEscape(f.app + "/./"), 200, "png:64:" + f.app},
      {"path=" + base::QueryEscape(fs::path(f.app).parent_path().string() + "//x/../A.app"), 200,
       "png:64:" + f.app},
      {"size=32", 400, "missing path\n"},
      {"path=", 400, "missing path\n"},
      {"path=%2Fnowhere%2FB.app", 404, ""},
  };
  for (const Case& c : cases) {
    auto got = s.Do("GET", "/installed-app-icon?" + c.query);
    ASSERT_TRUE(got) << c.query;
    EXPECT_EQ(got->status, c.status) << c.query;
    // An empty expected body means the body goes unchecked, as for the 404.
    if (!c.body.empty()) {
      EXPECT_EQ(got->body, c.body) << c.query;
    }
    // Successful icons may be cached privately for an hour, while error answers must not be stored
    // at all.
    if (c.status == 200) {
      EXPECT_EQ(got->Header("Content-Type"), "image/png");
      EXPECT_EQ(got->Header("Cache-Control"), "private, max-age=3600");
    } else {
      EXPECT_EQ(got->Header("Cache-Control"), "no-store");
    }
  }
  // One render for size 64 and one for 128, whatever the spelling of the path.
  EXPECT_EQ(f.renderer.calls.load(), 2);
}

TEST(DesktopRoutesTest, IconSizeParam) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"", 64}, {"abc", 64}, {"-5", 64}, {"0", 64}, {"12x", 64}, {"99999999999999999999", 64},
      {"16", 16}, {"+32", 32}, {"128", 128}, {"4096", 4096}, {"9223372036854775807", INT_MAX},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(iconSizeParam(text), want) << text;
}

TEST(DesktopRoutesTest, AppInfoAndCLIInstall) {
  DesktopFixture f;
  SettingsService s(f.Options());
  // A fresh fixture has no link, so cli_in_path is false and adding the link is offered.
  auto info = s.Do("GET", "/app-info");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200);
  EXPECT_EQ(info->body,
            "{\"name\":\"Talvor\",\"version\":\"0.15.2\",\"build_channel\":\"release\","
            "\"bundle_id\":\"com.kelvane.talvor\",\"website_url\":\"https://talvor.app\","
            "\"cli_in_path\":false,\"can_add_cli_to_path\":true}\n");

  // A dangling link counts as missing: the installer runs.
  ASSERT_EQ(::symlink("/nowhere/talvor", f.link.c_str()), 0);
  // The installer's error text becomes the 500 body; it ran once because the dangling link did not
  // count as present.
  f.install_error = base::NewError("create cli symlink: User canceled.");
  auto refused = s.Do("POST", "/cli/install-path");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 500);
  EXPECT_EQ(refused->body, "create cli symlink: User canceled.\n");
  EXPECT_EQ(f.installs, 1);

  // With the error cleared and the link pointing at an existing file, the next install answers 409
  // without running the installer, as the unchanged count shows.
  f.install_error = {};
  ::unlink(f.link.c_str());
  ASSERT_EQ(::symlink("/bin/sh", f.link.c_str()), 0);  // as if the installer made it
  auto exists = s.Do("POST", "/cli/install-path");
  ASSERT_TRUE(exists);
  EXPECT_EQ(exists->status, 409);
  EXPECT_EQ(exists->body, "CLI is already available in PATH\n");
  EXPECT_EQ(f.installs, 1);
  // Both flags flip together once the link's target exists.
  auto after = s.Do("GET", "/app-info");
  EXPECT_NE(after->body.find("\"cli_in_path\":true,\"can_add_cli_to_path\":false"),
            std::string::npos);
}

// After a successful install the route answers 200 with a snapshot taken afresh, so it reflects
// the link the installer has just made.
TEST(DesktopRoutesTest, CLIInstallAnswersTheFreshSnapshot) {
  DesktopFixture f;
  SettingsServerOptions o = f.Options();
  o.desktop.install_cli = [&f] {
    return ::symlink("/bin/sh", f.link.c_str()) == 0 ? base::Error() : base::NewError("symlink");
  };
  SettingsService s(o);
  auto got = s.Do("POST", "/cli/install-path");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_NE(got->body.find("\"cli_in_path\":true"), std::string::npos);
}

TEST(DesktopRoutesTest, LaunchOnLogin) {
  DesktopFixture f;
  SettingsServerOptions o = f.Options();
  launchonlogin::State state;
  state.supported = true;
  state.message = "Needs approval";
  // Every status read fails but carries a state, and that state is what the GET must still answer.
  o.desktop.launch_status = [&] { return launchonlogin::Outcome{state, base::NewError("status failed")}; };
  std::vector<bool> asked;
  // Records each requested value; enabling is refused with an error while disabling succeeds, and
  // both return the same state with enabled false.
  o.desktop.launch_set = [&](bool enabled) {
    asked.push_back(enabled);
    launchonlogin::State st = state;
    st.enabled = false;
    return launchonlogin::Outcome{st, enabled ? base::NewError("refused") : base::Error()};
  };
  SettingsService s(o);
  const std::string json =
      "{\"supported\":true,\"enabled\":false,\"registered\":false,\"matches_current_app\":false,"
      "\"app_path\":\"\",\"registered_path\":\"\",\"message\":\"Needs approval\"}\n";

  auto got = s.Do("GET", "/launch-on-login");
  EXPECT_EQ(got->status, 200);  // a failed read still answers the state
  EXPECT_EQ(got->body, json);
  // A refused set answers 409 with the resulting state as JSON, not the error text.
  auto refused = s.Do("POST", "/launch-on-login", "{\"enabled\":true}");
  EXPECT_EQ(refused->status, 409);
  EXPECT_EQ(refused->Header("Content-Type"), "application/json");
  EXPECT_EQ(refused->body, json);
  auto ok = s.Do("POST", "/launch-on-login", "{\"enabled\":false}");
  EXPECT_EQ(ok->status, 200);
  // A non-boolean `enabled` is rejected as invalid JSON before launch_set is called, so `asked`
  // holds only the two valid requests.
  auto bad = s.Do("POST", "/launch-on-login", "{\"enabled\":\"yes\"}");
  EXPECT_EQ(bad->status, 400);
  EXPECT_TRUE(bad->body.starts_with("invalid JSON: ")) << bad->body;
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
}

TEST(DesktopRoutesTest, OpenLogsAndAutomation) {
  DesktopFixture f;
  SettingsService s(f.Options());
  // The logs folder does not exist beforehand, and the route must create it before opening it.
  const std::string logs = s.manager->LogsDir();
  ASSERT_FALSE(fs::exists(logs));
  auto got = s.Do("POST", "/logs/open");
  EXPECT_EQ(got->status, 204);
  EXPECT_TRUE(fs::is_directory(logs));
  auto automation = s.Do("POST", "/automation/open");
  EXPECT_EQ(automation->status, 204);
  // Each open goes through the runner as a started process, with the resolved xdg-open path and
  // the target as its only argument.
  const auto calls = f.runner.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"/usr/bin/xdg-open", logs}));
  EXPECT_TRUE(calls[0].started);
  EXPECT_EQ(calls[1].argv,
            (std::vector<std::string>{
                "/usr/bin/xdg-open",
                "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"}));

  // A start failure from the runner becomes a 500 whose body is the error's text.
  f.runner.SetStartError(base::NewError("fork failed"));
  auto failed = s.Do("POST", "/logs/open");
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->body, "fork failed\n");
}

TEST(DesktopRoutesTest, PickFolderAndInstalledApps) {
  DesktopFixture f;
  SettingsServerOptions o = f.Options();
  o.desktop.installed_apps = []() -> base::Result<std::vector<appactivation::App>> {
    appactivation::App a;
    a.bundle_id = "com.example.a";
    a.name = "A";
    a.path = "/Applications/A.app";
    return std::vector<appactivation::App>{a};
  };
  SettingsService s(o);
  // Scripted answers are consumed in order: the first pick gets the path and the second a cancel.
  f.dialogs.QueuePath("/Users/me/Inbox");
  f.dialogs.QueueCancel();
  auto picked = s.Do("POST", "/pick-folder");
  EXPECT_EQ(picked->status, 200);
  EXPECT_EQ(picked->body, "{\"path\":\"/Users/me/Inbox\"}\n");
  auto canceled = s.Do("POST", "/pick-folder");
  // A canceled folder pick is a 500, because the chooser does not tell a cancel apart from other
  // failures.
  EXPECT_EQ(canceled->status, 500);
  EXPECT_TRUE(canceled->body.starts_with("folder picker failed: ")) << canceled->body;

  // installed_apps replaces the system scan, and each App is written with its bundle_id, name and
  // path.
  auto apps = s.Do("GET", "/installed-apps");
  EXPECT_EQ(apps->status, 200);
  EXPECT_EQ(apps->body,
            "[{\"bundle_id\":\"com.example.a\",\"name\":\"A\",\"path\":\"/Applications/A.app\"}]\n");
}

TEST(DesktopRoutesTest, BuiltinModesAndResolution) {
  SettingsService s;
  auto modes = s.Do("GET", "/builtin-modes");
  ASSERT_EQ(modes->status, 200);
  const auto list = base::json::Value::parse(modes->body);
  ASSERT_EQ(list.size(), mode::BuiltinModes().size());
  // Each wire mode drops the private flag and always carries a vocabulary list; replacements are
  // either a non-empty list or null.
  for (const auto& m : list) {
    EXPECT_FALSE(m.contains("private"));
    EXPECT_TRUE(m["vocabulary"].is_array());
    if (m["replacements"].is_array()) {
      EXPECT_FALSE(m["replacements"].empty());
    }
  }
  // A mode with only an id shows wireMode's empty forms: empty strings, false, an empty vocabulary
  // list, and null for replacements and apps.
  mode::Mode bare;
  bare.id = "x";
  const std::string wire = base::json::Marshal(wireMode(bare)).value();
  EXPECT_EQ(wire,
            "{\"id\":\"x\",\"name\":\"\",\"language\":\"\",\"translate\":false,\"prompt\":\"\","
            "\"vocabulary\":[],\"replacements\":null,\"apps\":null}");
  // Entries keep only their set fields: `disabled` appears only when true, and an app with blank
  // name fields keeps just its bundle_id.
  bare.replacements = {{"a", "b", false}, {"c", "d", true}};
  bare.apps = {{"com.x", "", "", ""}};
  EXPECT_EQ(base::json::Marshal(wireMode(bare)).value(),
            "{\"id\":\"x\",\"name\":\"\",\"language\":\"\",\"translate\":false,\"prompt\":\"\","
            "\"vocabulary\":[],\"replacements\":[{\"from\":\"a\",\"to\":\"b\"},"
            "{\"from\":\"c\",\"to\":\"d\",\"disabled\":true}],\"apps\":[{\"bundle_id\":\"com.x\"}]}");

  // Without a resolution function, the route answers the JSON of a default Resolution.
  auto empty = s.Do("GET", "/mode-resolution");
  EXPECT_EQ(empty->status, 200);
  EXPECT_EQ(empty->body, base::json::MarshalLine(appmode::Resolution{}.ToJSON()).value());
  // Replacing the function takes effect at the next request without rebuilding the service.
  s.server->SetModeResolutionFunc([] {
    appmode::Resolution r;
    r.source_kind = "manual";
    r.effective_mode.id = "notes";
    return r;
  });
  auto set = s.Do("GET", "/mode-resolution");
  EXPECT_NE(set->body.find("\"source_kind\":\"manual\""), std::string::npos);
  EXPECT_NE(set->body.find("\"id\":\"notes\""), std::string::npos);
}

}  // namespace
}  // namespace talvor::ui
