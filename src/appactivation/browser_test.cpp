/*
 * Tests the generated tab scripts, exact bundle-id matching, BuildApp against a table of script
 * replies, and AppsEqual. The fake script runner records each script it is given and answers per
 * bundle id. Its Safari tab is always set, and a case's reply replaces the answer for its own
 * application. Cases with JSON also check what appmode::ToJSON emits, which shows that unset
 * browser fields are left out. A last test runs the system workspace and script runner with no
 * script support.
 */
#include "appactivation/browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fake_workspace.h"

namespace talvor::appactivation {
namespace {

// The fixtures are one kSafari-family browser, one kChromium-family browser, and one application
// that is not a browser.
const RunningApp kSafari{"com.apple.Safari", "Safari", "/Applications/Safari.app"};
const RunningApp kChrome{"com.google.Chrome", "Google Chrome", "/Applications/Google Chrome.app"};
const RunningApp kNotes{"com.apple.Notes", "Notes", "/System/Applications/Notes.app"};

// Whole-text comparison fixes the script wording for each family.
TEST(BrowserTest, ScriptsAreTheExactTexts) {
  EXPECT_EQ(*BrowserScript("com.apple.Safari"),
            "tell application id \"com.apple.Safari\"\n"
            "if (count of windows) is 0 then return {\"\", \"\"}\n"
            "set activeTab to current tab of front window\n"
            "set pageURL to URL of activeTab\n"
            "set pageTitle to name of activeTab\n"
            "return {pageURL, pageTitle}\n"
            "end tell");
  EXPECT_EQ(*BrowserScript("com.brave.Browser"),
            "tell application id \"com.brave.Browser\"\n"
            "if (count of windows) is 0 then return {\"\", \"\"}\n"
            "set activeTab to active tab of front window\n"
            "set pageURL to URL of activeTab\n"
            "set pageTitle to title of activeTab\n"
            "return {pageURL, pageTitle}\n"
            "end tell");
}

TEST(BrowserTest, SupportedBrowsersMatchExactly) {
  for (const char* id : {"com.apple.Safari", "com.google.Chrome", "com.brave.Browser", "com.microsoft.edgemac",
                         "company.thebrowser.Browser", "com.vivaldi.Vivaldi", "com.operasoftware.Opera",
                         "com.operasoftware.OperaGX"}) {
    EXPECT_TRUE(BrowserScript(id).has_value()) << id;
  }
  // Case differences, suffixes, an empty id and unlisted ids all get no script.
  for (const char* id : {"com.apple.safari", "com.google.Chrome.canary", "", "org.mozilla.firefox"}) {
    EXPECT_FALSE(BrowserScript(id).has_value()) << id;
  }
  EXPECT_NE(BrowserScript("com.google.Chrome")->find("active tab"), std::string::npos);
}

TEST(BrowserTest, BuildAppTable) {
  // Each reply below drives one branch of BuildApp.
  ScriptReply none;  // no error, no result
  ScriptReply one_item;
  one_item.has_result = true;
  one_item.items = {std::string("https://x.example")};
  ScriptReply missing_values;
  missing_values.has_result = true;
  missing_values.items = {std::nullopt, std::string("Only a title")};
  ScriptReply no_window;
  no_window.has_result = true;
  no_window.items = {std::string(""), std::string("")};
  ScriptReply full_only;
  full_only.failed = true;
  full_only.full_message = "The full message.";
  ScriptReply nothing_said;
  nothing_said.failed = true;
  // This error number is neither the permission code nor paired with any message.
  nothing_said.error_number = -600;
  ScriptReply denied;
  denied.failed = true;
  denied.brief_message = "Not authorized to send Apple events to Safari.";
  denied.full_message = "long form";
  denied.error_number = -1743;

  struct Case {
    std::string name;
    std::optional<RunningApp> running;
    std::optional<ScriptReply> reply;
    App want;
    std::string json;
  };
  // Makes an App holding only the three identity fields of a RunningApp.
  auto app = [](const RunningApp& r) {
    App a;
    a.bundle_id = r.bundle_id;
    a.name = r.name;
    a.path = r.path;
    return a;
  };
  // Copies an App and applies the given change, so expected values can be written inline.
  auto with = [](App a, auto f) {
    f(a);
    return a;
  };
  const std::vector<Case> cases = {
      {"no application", std::nullopt, std::nullopt, App{}, R"({"bundle_id":""})"},
      {"not a browser", kNotes, std::nullopt, app(kNotes),
       R"({"bundle_id":"com.apple.Notes","name":"Notes","path":"/System/Applications/Notes.app"})"},
      {"browser with a tab", kSafari, std::nullopt,
       with(app(kSafari), [](App& a) {
         a.browser_supported = true;
         a.browser_url = "https://a.example/";
         a.page_title = "A";
       }),
       ""},
      {"browser with no window", kChrome, no_window, with(app(kChrome), [](App& a) { a.browser_supported = true; }),
       R"({"bundle_id":"com.google.Chrome","name":"Google Chrome","path":"/Applications/Google Chrome.app",)"
       R"("browser_supported":true})"},
      {"missing text value becomes empty", kChrome, missing_values, with(app(kChrome), [](App& a) {
         a.browser_supported = true;
         a.page_title = "Only a title";
       }),
       ""},
      {"no result", kChrome, none, with(app(kChrome), [](App& a) {
         a.browser_supported = true;
         a.browser_error = "Unable to read active tab information.";
       }),
       ""},
      {"a list of one item", kChrome, one_item, with(app(kChrome), [](App& a) {
         a.browser_supported = true;
         a.browser_error = "Unable to read active tab information.";
       }),
       ""},
      {"full message when no brief one", kChrome, full_only, with(app(kChrome), [](App& a) {
         a.browser_supported = true;
         a.browser_error = "The full message.";
       }),
       ""},
      {"fallback text on an error without a message", kChrome, nothing_said, with(app(kChrome), [](App& a) {
         a.browser_supported = true;
         a.browser_error = "Unable to read active tab information.";
       }),
       ""},
      {"refused permission", kSafari, denied, with(app(kSafari), [](App& a) {
         a.browser_supported = true;
         a.browser_error = "Not authorized to send Apple events to Safari.";
         a.browser_permission_required = true;
       }),
       R"({"bundle_id":"com.apple.Safari","name":"Safari","path":"/Applications/Safari.app",)"
       R"("browser_supported":true,"browser_error":"Not authorized to send Apple events to Safari.",)"
       R"("browser_permission_required":true})"},
  };
  for (const Case& c : cases) {
    testing::FakeScriptRunner scripts;
    // The Safari tab is always set; a case's reply replaces the runner's answer for its own bundle
    // id.
    scripts.SetTab("com.apple.Safari", "https://a.example/", "A");
    if (c.reply && c.running) scripts.SetReply(c.running->bundle_id, *c.reply);
    App got = BuildApp(c.running, scripts);
    EXPECT_EQ(got, c.want) << c.name;
    if (!c.json.empty()) {
      EXPECT_EQ(*base::json::Marshal(appmode::ToJSON(got)), c.json) << c.name;
    }
    // A browser runs exactly one script; anything else runs none.
    const bool browser = c.running && BrowserScript(c.running->bundle_id);
    EXPECT_EQ(scripts.scripts().size(), browser ? 1u : 0u) << c.name;
  }
}

TEST(BrowserTest, AppsEqualIgnoresTheBrowserStateFields) {
  App a{"id", "n", "/p", true, "u", "t", "", false};
  App b = a;
  b.browser_supported = false;
  b.browser_error = "e";
  b.browser_permission_required = true;
  EXPECT_TRUE(AppsEqual(a, b));
  // Changing any one compared field breaks equality.
  for (auto change : std::vector<std::function<void(App&)>>{
           [](App& x) { x.bundle_id += "x"; }, [](App& x) { x.name += "x"; }, [](App& x) { x.path += "x"; },
           [](App& x) { x.browser_url += "x"; }, [](App& x) { x.page_title += "x"; }}) {
    App c = a;
    change(c);
    EXPECT_FALSE(AppsEqual(a, c));
  }
}

}  // namespace
}  // namespace talvor::appactivation

namespace talvor::appactivation {
namespace {

// The system workspace reports no frontmost application, and its script runner fails with a
// message, yet a table browser is still marked as supported.
TEST(HeadlessLayersTest, NoApplicationAndNoScripts) {
  EXPECT_FALSE(SystemWorkspace().Frontmost().has_value());
  App app = BuildApp(RunningApp{"com.apple.Safari", "Safari", "/Applications/Safari.app"}, SystemScriptRunner());
  EXPECT_TRUE(app.browser_supported);
  EXPECT_EQ(app.browser_error, "AppleScript is not available on this platform");
  EXPECT_FALSE(app.browser_permission_required);
}

}  // namespace
}  // namespace talvor::appactivation
