/*
 * Tests the login-item logic against Fake, whose seven functions answer from scripted values and
 * record each system call, so a case can assert both the returned state and the exact sequence of
 * calls. The legacy LaunchAgent is a real file under $HOME, which Status reads, so cases delete it
 * before they run and remove what they create. The last test calls the platform's own service.
 */
#include "launchonlogin/service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/filepath.h"

namespace talvor::launchonlogin {
namespace {

namespace fs = std::filesystem;

// kExe is the executable inside kApp; kOther is a second copy of the bundle elsewhere.
constexpr const char* kApp = "/Applications/Talvor.app";
constexpr const char* kExe = "/Applications/Talvor.app/Contents/MacOS/talvor";
constexpr const char* kOther = "/Users/x/Downloads/Talvor.app";

// Copies of the service's user messages; a change of wording there must be made here too.
const char* kMsgOff = "Talvor will not open automatically when you log in.";
const char* kMsgOn = "Talvor will open automatically when you log in.";
const char* kMsgApproval = "Talvor is registered in Login Items but needs approval in System Settings.";
const char* kMsgNotFound =
    "Talvor is registered in Login Items, but macOS cannot find the app bundle. Turn it on again to refresh it.";
const char* kMsgLegacySame =
    "Launch on login is still using the legacy startup entry. Turn it on again to move it to macOS Login Items.";
const char* kMsgLegacyOther =
    "Launch on login is registered for a different app copy. Turn it on again to update it.";
const char* kMsgCannotRead = "macOS could not read the Login Items state.";
const char* kMsgNoBundle = "Launch on login requires running from a packaged .app";

// The real home directory: the service finds the legacy file through the same variable.
std::string Home() { return std::getenv("HOME"); }
// Spelled out in full, so a change to kLegacyFileName fails these tests.
std::string LegacyPath() { return Home() + "/Library/LaunchAgents/com.kelvane.talvor.launch-on-login.plist"; }

// A LaunchAgent property list whose ProgramArguments array holds these strings in order; its Label
// string comes first but does not end in ".app".
std::string Plist(const std::vector<std::string>& strings) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>"
      "<key>Label</key><string>com.kelvane.talvor.launch-on-login</string>"
      "<key>ProgramArguments</key><array>";
  for (const auto& str : strings) s += "<string>" + str + "</string>";
  return s + "</array><key>RunAtLoad</key><true/></dict></plist>\n";
}

// Creates the LaunchAgents directory if needed, then overwrites the legacy file.
void WriteLegacy(const std::string& content) {
  fs::create_directories(fs::path(LegacyPath()).parent_path());
  std::ofstream(LegacyPath()) << content;
}

// The seven functions over scripted answers, with a log of the system calls made.
struct Fake {
  std::string exe = kExe;
  base::Error exe_err;
  // status() returns the front and pops it only while more remain, so {err, 1} gives the error
  // once and 1 on every read after.
  std::deque<base::Result<int>> statuses{0};  // one per read; the last one repeats
  base::Error register_err, unregister_err, run_err;
  bool sticky = false;  // the system accepts changes but keeps its status
  std::vector<std::string> calls;

  // The lambdas capture this, so the Fake must outlive the Service it returns.
  Service Make() {
    Service s;
    s.executable = [this]() -> base::Result<std::string> {
      if (exe_err) return exe_err;
      return exe;
    };
    // Reads $HOME directly, so unsetting it exercises the home-directory failure.
    s.home_dir = []() -> base::Result<std::string> {
      const char* h = std::getenv("HOME");
      if (!h || !*h) return base::NewError("$HOME is not defined");
      return std::string(h);
    };
    // Each run is logged as one line, "run" followed by the command and its arguments, and answers
    // run_err.
    s.run = [this](std::string_view cmd, const std::vector<std::string>& args) {
      std::string line = "run " + std::string(cmd);
      for (const auto& a : args) line += " " + a;
      calls.push_back(line);
      return run_err;
    };
    s.status = [this]() -> base::Result<int> {
      calls.push_back("status");
      base::Result<int> r = statuses.front();
      if (statuses.size() > 1) statuses.pop_front();
      return r;
    };
    s.register_app = [this] {
      calls.push_back("register");
      // A successful change replaces the script, so the next read reports 1 after register and 0
      // after unregister, unless sticky.
      if (!register_err && !sticky) statuses = {1};
      return register_err;
    };
    s.unregister_app = [this] {
      calls.push_back("unregister");
      if (!unregister_err && !sticky) statuses = {0};
      return unregister_err;
    };
    s.open_login_items = [this] { calls.push_back("open"); };
    return s;
  }
};

// nullopt for a success and for an error without the package's payload.
std::optional<ErrorKind> KindOf(const base::Error& err) {
  if (const Error* e = base::As<Error>(err)) return e->kind;
  return std::nullopt;
}

TEST(LaunchOnLoginTest, AppBundlePathForExecutable) {
  struct Case {
    std::string exe;
    std::string want;  // "" for the error
  };
  // The cases show that ".." is cleaned away, nested bundles give the innermost, the suffix is
  // case-sensitive, "Contents/MacOS" must follow the bundle directly, a bare ".app" directory
  // counts, and a path with no .app part fails.
  const std::vector<Case> cases = {
      {kExe, kApp},
      {"/Applications/Talvor.app/Contents/MacOS/../MacOS/talvor", kApp},
      {"/A.app/Contents/Resources/B.app/Contents/MacOS/b", "/A.app/Contents/Resources/B.app"},
      {"/opt/talvor/bin/talvor", ""},
      {"/Applications/Talvor.app/Contents/Resources/talvor", ""},
      {"/Applications/Talvor.app/MacOS/talvor", ""},
      {"/Applications/Talvor.APP/Contents/MacOS/talvor", ""},
      {"/x/.app/Contents/MacOS/t", "/x/.app"},
      {"/x/Contents/MacOS/t", ""},
  };
  for (const Case& c : cases) {
    auto got = AppBundlePathForExecutable(c.exe);
    if (c.want.empty()) {
      ASSERT_FALSE(got.ok()) << c.exe << " gave " << *got;
      EXPECT_EQ(got.error().message(), kMsgNoBundle);
    } else {
      ASSERT_TRUE(got.ok()) << c.exe;
      EXPECT_EQ(*got, c.want) << c.exe;
    }
  }
}

TEST(LaunchOnLoginTest, HelpersTable) {
  EXPECT_FALSE(SamePath("", kApp));
  EXPECT_FALSE(SamePath(kApp, ""));
  // Clean drops the "." step and the trailing slash, so both sides become kApp.
  EXPECT_TRUE(SamePath("/Applications/./Talvor.app/", kApp));
  EXPECT_FALSE(SamePath(kOther, kApp));
  for (const char* text : {"Operation Not Permitted", "x: OPERATION NOT ALLOWED", "Permission denied",
                           "caller is not authorized"}) {
    EXPECT_TRUE(IsOperationNotAllowed(base::NewError(text))) << text;
  }
  EXPECT_FALSE(IsOperationNotAllowed(base::NewError("Invalid argument")));
  // A null error is never a refusal.
  EXPECT_FALSE(IsOperationNotAllowed({}));
  EXPECT_EQ(ServiceManagementErrorText("SMAppServiceErrorDomain", 1, "Operation not permitted", ""),
            "SMAppServiceErrorDomain code 1: Operation not permitted");
  EXPECT_EQ(ServiceManagementErrorText("D", -5, "", "reason"), "D code -5: reason");
  EXPECT_EQ(ServiceManagementErrorText("D", 7, "desc", "reason"), "D code 7: desc: reason");
}

TEST(LaunchOnLoginTest, ParseRegisteredAppPath) {
  struct Case {
    std::string name;
    std::string plist;
    std::string want;
    bool fails;
  };
  // The first case returns kOther and ignores "/Second.app"; "&amp;" comes back as "&"; an
  // unclosed <string> is a parse error.
  const std::vector<Case> cases = {
      {"first string ending in .app", Plist({"/usr/bin/open", "-a", kOther, "/Second.app"}), kOther, false},
      {"no .app string", Plist({"/usr/bin/open", "-a", "Talvor"}), "", false},
      {"entities resolved", Plist({"/Users/a &amp; b/Talvor.app"}), "/Users/a & b/Talvor.app", false},
      {"malformed", "<plist><dict><string>/A.app</dict></plist>", "", true},
  };
  for (const Case& c : cases) {
    auto got = ParseRegisteredAppPath(c.plist);
    EXPECT_EQ(!got.ok(), c.fails) << c.name;
    if (got.ok()) {
      EXPECT_EQ(*got, c.want) << c.name;
    }
  }
}

TEST(LaunchOnLoginTest, StatusTable) {
  enum Legacy { kNone, kThis, kOtherCopy, kNoApp };
  struct Case {
    std::string name;
    int status;
    Legacy legacy;
    State want;
  };
  // State fields in order: supported, enabled, registered, matches_current_app, app_path,
  // registered_path, message. The legacy entry counts only when the status is not 1, 2 or 3, so 9
  // behaves like 0. A file naming no bundle reads as another copy with an empty registered_path.
  const std::vector<Case> cases = {
      {"0 without legacy", 0, kNone, {true, false, false, false, kApp, "", kMsgOff}},
      {"1 without legacy", 1, kNone, {true, true, true, true, kApp, kApp, kMsgOn}},
      {"2 without legacy", 2, kNone, {true, false, true, true, kApp, kApp, kMsgApproval}},
      {"3 without legacy", 3, kNone, {true, false, true, true, kApp, kApp, kMsgNotFound}},
      {"unknown value without legacy", 9, kNone, {true, false, false, false, kApp, "", kMsgOff}},
      {"0 with legacy naming this copy", 0, kThis, {true, false, true, false, kApp, kApp, kMsgLegacySame}},
      {"0 with legacy naming another copy", 0, kOtherCopy, {true, false, true, false, kApp, kOther, kMsgLegacyOther}},
      {"0 with legacy naming no .app", 0, kNoApp, {true, false, true, false, kApp, "", kMsgLegacyOther}},
      {"unknown value with legacy", 9, kThis, {true, false, true, false, kApp, kApp, kMsgLegacySame}},
      {"1 with legacy: the system item wins", 1, kOtherCopy, {true, true, true, true, kApp, kApp, kMsgOn}},
      {"2 with legacy", 2, kThis, {true, false, true, true, kApp, kApp, kMsgApproval}},
      {"3 with legacy", 3, kOtherCopy, {true, false, true, true, kApp, kApp, kMsgNotFound}},
  };
  for (const Case& c : cases) {
    // Each case starts without a legacy file and writes the one it needs.
    std::filesystem::remove(LegacyPath());
    if (c.legacy == kThis) WriteLegacy(Plist({"/usr/bin/open", "-a", kApp}));
    if (c.legacy == kOtherCopy) WriteLegacy(Plist({"/usr/bin/open", "-a", kOther}));
    if (c.legacy == kNoApp) WriteLegacy(Plist({"/usr/bin/open", "-a", "Talvor"}));
    Fake fake;
    // Every status read gets this single value.
    fake.statuses = {c.status};
    Outcome got = fake.Make().Status();
    EXPECT_TRUE(got.err.ok()) << c.name << ": " << got.err.message();
    // State has a defaulted ==, so all seven fields are compared.
    EXPECT_EQ(got.state, c.want) << c.name << ": " << got.state.message;
  }
}

TEST(LaunchOnLoginTest, StatusFailures) {
  {
    SCOPED_TRACE("outside a bundle");
    Fake fake;
    fake.exe = "/usr/local/bin/talvor";
    Outcome got = fake.Make().Status();
    EXPECT_TRUE(got.err.ok());
    // No error, and every field is at its default except the message, which is the bundle error.
    EXPECT_EQ(got.state, (State{false, false, false, false, "", "", kMsgNoBundle}));
  }
  {
    SCOPED_TRACE("executable unknown");
    Fake fake;
    fake.exe_err = base::NewError("readlink failed");
    Outcome got = fake.Make().Status();
    EXPECT_TRUE(got.err.ok());
    // The executable's failure reaches the message with CurrentAppPath's prefix.
    EXPECT_EQ(got.state.message, "locate current executable: readlink failed");
  }
  {
    SCOPED_TRACE("status unreadable");
    Fake fake;
    fake.statuses = {base::NewError("XPC gone")};
    Outcome got = fake.Make().Status();
    // supported stays false although both paths name the app; the error text is the status error's
    // own.
    EXPECT_EQ(got.state, (State{false, false, false, false, kApp, kApp, kMsgCannotRead}));
    EXPECT_EQ(KindOf(got.err), ErrorKind::kAPI);
    EXPECT_EQ(got.err.message(), "XPC gone");
  }
  {
    SCOPED_TRACE("malformed legacy plist");
    // An unclosed <string> makes the legacy read fail before any other check.
    WriteLegacy("<plist><dict><string>x</dict>");
    Fake fake;
    Outcome got = fake.Make().Status();
    // The legacy failure wins: app_path stays empty although the executable is in a bundle.
    EXPECT_EQ(got.state, (State{false, false, false, false, "", "", "Talvor could not inspect the old startup entry."}));
    EXPECT_EQ(KindOf(got.err), ErrorKind::kAPI);
    EXPECT_EQ(got.err.message().rfind("XML syntax error on line 1: ", 0), 0u) << got.err.message();
    std::filesystem::remove(LegacyPath());
  }
  {
    SCOPED_TRACE("legacy path unreadable");
    // ReadFile on a directory fails with an error other than not-exist, which Status reports.
    fs::create_directories(LegacyPath());  // a directory in the file's place
    Fake fake;
    Outcome got = fake.Make().Status();
    EXPECT_EQ(got.state.message, "Talvor could not inspect the old startup entry.");
    EXPECT_EQ(KindOf(got.err), ErrorKind::kAPI);
    fs::remove(LegacyPath());
  }
  {
    SCOPED_TRACE("home directory missing: api around unsupported");
    const std::string home = Home();
    ::unsetenv("HOME");
    Fake fake;
    // $HOME is unset only around the Status call and restored before the checks.
    Outcome got = fake.Make().Status();
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(got.state.message, "Talvor could not inspect the old startup entry.");
    EXPECT_EQ(KindOf(got.err), ErrorKind::kAPI);
    EXPECT_EQ(got.err.message(), "locate home directory: $HOME is not defined");
    // The kAPI error from Status wraps the kUnsupported one from LegacyLaunchAgentPath, and the
    // outer text repeats the inner.
    EXPECT_EQ(KindOf(got.err.cause()), ErrorKind::kUnsupported);
  }
}

TEST(LaunchOnLoginTest, SetEnabledTable) {
  const std::string uid = std::to_string(::getuid());
  const base::Error not_permitted = base::NewError("SMAppServiceErrorDomain code 1: Operation Not Permitted");
  const base::Error boom = base::NewError("boom");
  struct Case {
    std::string name;
    bool on;
    std::deque<base::Result<int>> statuses;
    base::Error register_err, unregister_err;
    bool legacy;
    std::vector<std::string> want_calls;
    std::optional<ErrorKind> want_kind;
    std::string want_err;
    std::string want_message;
    bool want_enabled;
  };
  // The command RemoveLegacyLaunchAgent issues when the file exists.
  const std::string bootout = "run launchctl bootout gui/" + uid + " " + LegacyPath();
  // The trailing "status" in each list is the reread by Verify or StatusWithMessage. Status 2
  // registers nothing, and Verify turns it into a permission error carrying the approval message.
  // Status 3 is unregistered and registered again. Turning off from 0 calls no unregister, and
  // launchctl runs only when a legacy file exists.
  const std::vector<Case> cases = {
      {"on: status unreadable", true, {base::NewError("XPC gone")}, {}, {}, false,
       {"status", "status"}, ErrorKind::kAPI, "inspect Login Item: XPC gone", kMsgCannotRead, false},
      {"on from 0 registers", true, {0}, {}, {}, false, {"status", "register", "status"}, std::nullopt, "", kMsgOn, true},
      {"on from 0 refused, not permitted", true, {0}, not_permitted, {}, false, {"status", "register", "open", "status"},
       ErrorKind::kManual,
       "macOS blocked automatic Login Items registration: SMAppServiceErrorDomain code 1: Operation Not Permitted",
       "macOS blocked automatic setup. Add Talvor in System Settings > General > Login Items.", false},
      {"on from 0 fails", true, {0}, boom, {}, false, {"status", "register", "status"}, ErrorKind::kAPI,
       "register Login Item: boom", "macOS could not add Talvor to Login Items.", false},
      {"on while enabled registers nothing", true, {1}, {}, {}, false, {"status", "status"}, std::nullopt, "", kMsgOn,
       true},
      {"on while awaiting approval", true, {2}, {}, {}, true, {"status", bootout, "status"}, ErrorKind::kPermission,
       kMsgApproval, kMsgApproval, false},
      {"on from 3 unregisters and registers", true, {3}, {}, {}, false,
       {"status", "unregister", "register", "status"}, std::nullopt, "", kMsgOn, true},
      {"on from 3, cleanup not permitted", true, {3}, {}, not_permitted, false, {"status", "unregister", "open", "status"},
       ErrorKind::kManual, "refresh Login Item: SMAppServiceErrorDomain code 1: Operation Not Permitted",
       "macOS blocked automatic cleanup of a stale Login Item. Remove the existing Talvor entry in System Settings > "
       "General > Login Items, then turn Launch on Login on again.",
       false},
      {"on from 3, cleanup fails", true, {3}, {}, boom, false, {"status", "unregister", "status"}, ErrorKind::kAPI,
       "refresh Login Item: boom", "macOS could not refresh the Login Items entry.", false},
      {"on with a legacy entry moves it", true, {0}, {}, {}, true, {"status", "register", bootout, "status"},
       std::nullopt, "", kMsgOn, true},
      {"off from 0 without legacy: only status reads", false, {0}, {}, {}, false, {"status", "status"}, std::nullopt,
       "", kMsgOff, false},
      {"off from 0 removes the legacy entry", false, {0}, {}, {}, true, {"status", bootout, "status"}, std::nullopt, "",
       kMsgOff, false},
      {"off from 1 unregisters", false, {1}, {}, {}, false, {"status", "unregister", "status"}, std::nullopt, "", kMsgOff,
       false},
      {"off: status unreadable", false, {base::NewError("XPC gone")}, {}, {}, false, {"status", "status"},
       ErrorKind::kAPI, "inspect Login Item: XPC gone", kMsgCannotRead, false},
      {"off refused, not permitted", false, {2}, {}, not_permitted, false, {"status", "unregister", "open", "status"},
       ErrorKind::kManual, "unregister Login Item: SMAppServiceErrorDomain code 1: Operation Not Permitted",
       "macOS blocked removing Talvor from Login Items. Remove the existing Talvor entry in System Settings > General "
       "> Login Items.",
       false},
      {"off fails", false, {3}, {}, boom, false, {"status", "unregister", "status"}, ErrorKind::kAPI,
       "unregister Login Item: boom", "macOS could not remove Talvor from Login Items.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(LegacyPath());
    // The legacy plist names kApp, the same copy as the fake executable.
    if (c.legacy) WriteLegacy(Plist({kApp}));
    Fake fake;
    fake.statuses = c.statuses;
    fake.register_err = c.register_err;
    fake.unregister_err = c.unregister_err;
    Outcome got = fake.Make().SetEnabled(c.on);
    EXPECT_EQ(fake.calls, c.want_calls);
    EXPECT_EQ(KindOf(got.err), c.want_kind);
    EXPECT_EQ(got.err ? got.err.message() : "", c.want_err);
    EXPECT_EQ(got.state.message, c.want_message);
    EXPECT_EQ(got.state.enabled, c.want_enabled);
    // app_path is kApp on every path, including the reread after a failure.
    EXPECT_EQ(got.state.app_path, kApp);
    // Checked after every case, including those that wrote a legacy file.
    EXPECT_FALSE(fs::exists(LegacyPath())) << "legacy entry left behind";
  }
}

// With sticky set, register and unregister succeed yet the status stays put, so Verify finds
// enabled unchanged and reports a mismatch.
TEST(LaunchOnLoginTest, AChangeTheSystemDoesNotKeepIsAMismatch) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "on" : "off");
    Fake fake;
    fake.sticky = true;
    // Starts from the opposite of the request, so a change is attempted.
    fake.statuses = {on ? 0 : 1};
    Outcome got = fake.Make().SetEnabled(on);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"status", on ? "register" : "unregister", "status"}));
    EXPECT_EQ(KindOf(got.err), ErrorKind::kMismatch);
    EXPECT_EQ(got.err.message(), "login item state mismatch after update");
    // The reread state still shows the old setting.
    EXPECT_EQ(got.state.enabled, !on);
  }
}

TEST(LaunchOnLoginTest, OutsideABundleTurningOnIsUnsupported) {
  Fake fake;
  fake.exe = "/usr/local/bin/talvor";
  Outcome got = fake.Make().SetEnabled(true);
  EXPECT_EQ(KindOf(got.err), ErrorKind::kUnsupported);
  EXPECT_EQ(got.err.message(), kMsgNoBundle);
  EXPECT_EQ(got.state, (State{false, false, false, false, "", "", kMsgNoBundle}));
  // SetEnabled stops after the bundle lookup fails, so status() is read once, by the Status call
  // that supplies the state.
  EXPECT_EQ(fake.calls, std::vector<std::string>{"status"}) << "only the fresh state is read";
}

TEST(LaunchOnLoginTest, RefusedLaunchctlIsIgnored) {
  WriteLegacy(Plist({kApp}));
  Fake fake;
  // A launchctl failure is ignored; the file is still unlinked and the outcome succeeds.
  fake.run_err = base::NewError("proc: launchctl is not supported on this platform");
  Outcome got = fake.Make().SetEnabled(false);
  EXPECT_TRUE(got.err.ok()) << got.err.message();
  EXPECT_FALSE(fs::exists(LegacyPath()));
}

TEST(LaunchOnLoginTest, LegacyEntryThatCannotBeRemovedIsAPermissionError) {
  fs::create_directories(LegacyPath() + "/inside");  // a non-empty directory in the file's place
  Fake fake;
  // Status 1 skips registration, so the first failure is removing the legacy entry; because the
  // path exists, launchctl runs before the unlink fails.
  fake.statuses = {1};
  Outcome got = fake.Make().SetEnabled(true);
  EXPECT_EQ(KindOf(got.err), ErrorKind::kPermission);
  // The text nests the step's prefix, then the path error from the unlink.
  EXPECT_EQ(got.err.message().rfind("remove legacy startup entry: remove " + LegacyPath() + ": ", 0), 0u)
      << got.err.message();
  EXPECT_EQ(got.state.message, "Talvor was added to Login Items, but the old startup entry could not be removed.");
  fs::remove_all(LegacyPath());
}

TEST(LaunchOnLoginTest, StateJSON) {
  auto text = base::json::Marshal(ToJSON(State{true, false, true, false, kApp, "", "a <b>"}));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "{\"supported\":true,\"enabled\":false,\"registered\":true,\"matches_current_app\":false,"
            "\"app_path\":\"/Applications/Talvor.app\",\"registered_path\":\"\",\"message\":\"a \\u003cb\\u003e\"}");
}

TEST(LaunchOnLoginTest, SystemServiceOnThisPlatformIsNotInABundle) {
  // The package-level Status with this platform's service: the test binary is not inside a .app,
  // so the outcome is the no-bundle message without an error.
  Outcome got = Status();
  EXPECT_TRUE(got.err.ok());
  EXPECT_FALSE(got.state.supported);
  EXPECT_EQ(got.state.message, kMsgNoBundle);
  Service s = SystemService();
  // The platform's status and registration functions fail with one fixed text.
  EXPECT_EQ(s.status().error().message(), "launch on login: ServiceManagement is not available on this platform");
  EXPECT_EQ(s.register_app().message(), "launch on login: ServiceManagement is not available on this platform");
}

}  // namespace
}  // namespace talvor::launchonlogin
