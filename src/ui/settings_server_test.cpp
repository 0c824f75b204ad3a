/*
 * Tests the settings service end to end through raw HTTP on its real loopback port. Each test
 * starts with a fixture whose service uses a recording window and a fake clock; the fixture learns
 * the settings token by opening the window and the control token from the endpoint file. The tests
 * cover the token format and the endpoint file, guard decisions by path, token and host, token
 * injection into the page, launch-code spending and expiry, log contents, pending navigation, the
 * history message, Stop, route order and whole-record callback publishing under concurrent access.
 */
#include "ui/settings_server.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "base/strings.h"
#include "config/datadir.h"
#include "config/manager.h"
#include "runtimecontrol/endpoint_file.h"
#include "testing/fake_clock.h"
#include "testing/files.h"
#include "testing/log_capture.h"
#include "testing/raw_http.h"

namespace talvor::ui {
namespace {

using localapi::kLaunchCodeLifetime;
using talvor::testing::RawConnection;
using talvor::testing::RawRequest;
using talvor::testing::RawResponse;

// The route table in its designed order; routes register in this order as they are built.
const std::vector<std::string> kDesignedRoutes = {
      "GET /",
      "GET /config",
      "GET /runtime/dictation",
      "POST /runtime/dictation",
      "GET /runtime/mode",
      "POST /runtime/mode",
      "GET /runtime/cleanup",
      "POST /runtime/cleanup",
      "POST /config",
      "POST /ui/preferences",
      "POST /llm/cleanup",
      "POST /config/export/save",
      "POST /config/import/preview",
      "POST /config/import/apply",
      "POST /rule-packages/export/save",
      "POST /rule-packages/import/preview",
      "POST /rule-packages/install",
      "POST /rule-packages/{id}/toggle",
      "DELETE /rule-packages/{id}",
      "POST /mode-packages/export/save",
      "POST /mode-packages/import/preview",
      "POST /mode-packages/install",
      "POST /mode-packages/{id}/toggle",
      "POST /mode-packages/{id}/activation",
      "DELETE /mode-packages/{id}/activation",
      "DELETE /mode-packages/{id}",
      "GET /models",
      "DELETE /models/{id}",
      "GET /languages",
      "GET /app-info",
      "POST /cli/install-path",
      "POST /logs/open",
      "GET /launch-on-login",
      "POST /launch-on-login",
      "GET /installed-apps",
      "GET /installed-app-icon",
      "POST /automation/open",
      "POST /pick-folder",
      "GET /builtin-modes",
      "GET /mode-resolution",
      "GET /navigation/consume",
      "GET /history",
      "GET /history/usage",
      "GET /history/export",
      "POST /history/export/save",
      "GET /history/status",
      "GET /collections",
      "POST /collections",
      "POST /collections/inbox/review",
      "POST /collections/export/save",
      "PATCH /collections/{id}",
      "DELETE /collections/{id}",
      "GET /collections/{id}/items",
      "POST /collections/{id}/items",
      "DELETE /collections/{id}/items",
      "GET /collections/{id}/summary",
      "POST /collections/{id}/summary",
      "GET /collections/{id}/related",
      "GET /collections/{id}/semantic-profile",
      "GET /collection-rules",
      "POST /collection-rules",
      "PATCH /collection-rules/{id}",
      "DELETE /collection-rules/{id}",
      "POST /llm/ollama/diagnose",
      "POST /llm/models/refresh",
      "GET /watch-folders/status",
      "POST /watch-folders/{id}/replay",
      "GET /watch-folders/replay/{id}",
      "DELETE /history",
      "DELETE /history/{id}",
      "GET /history/{id}/compare",
      "GET /history/{id}/related",
      "GET /history/{id}/semantic-related",
      "GET /history/{id}/collection-suggestions",
      "POST /history/{id}/collection-rules/preview",
      "POST /history/{id}/collection-rules/apply",
      "POST /history/{id}/reprocess",
      "POST /transcribe",
      "GET /transcribe/{id}",
      "POST /hotkey-capture",
      "GET /semantic/status",
      "POST /semantic/rebuild",
      "GET /semantic/search",
};

// Records every Open and counts every Close. calls() returns a copy, so a caller can read the list
// while other threads add to it.
class RecordingWindow final : public SettingsWindow {
 public:
  struct Call {
    std::string url, token, section;
  };
  base::Error Open(std::string_view url, std::string_view token,
                   std::string_view section) override {
    std::lock_guard g(mu_);
    calls_.push_back({std::string(url), std::string(token), std::string(section)});
    return {};
  }
  void Close() override {
    std::lock_guard g(mu_);
    ++closes_;
  }
  std::vector<Call> calls() const {
    std::lock_guard g(mu_);
    return calls_;
  }
  int closes() const {
    std::lock_guard g(mu_);
    return closes_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Call> calls_;
  int closes_ = 0;
};

class SettingsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = config::PrepareDefaultStorage().value();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    manager_ = config::Manager::Load(path).value();
    Start();
  }
  void TearDown() override {
    if (server_) server_->Stop();
    manager_->Close();
  }

  // The old service is stopped before a new one starts, because each start makes new tokens and
  // rewrites the endpoint file. Both tokens are therefore read again after every start.
  void Start(std::optional<store::Issue> issue = std::nullopt) {
    if (server_) server_->Stop();
    SettingsServerOptions options;
    options.window = &window_;
    options.clock = &clock_;
    auto s = StartSettingsServer(*manager_, nullptr, std::move(issue), options);
    ASSERT_TRUE(s.ok()) << s.error().message();
    server_ = std::move(s).value();
    host_ = "127.0.0.1:" + std::to_string(server_->port());
    settings_token_ = window_token();
    auto endpoint = runtimecontrol::Load(manager_->Dir());
    ASSERT_TRUE(endpoint.ok()) << endpoint.error().message();
    control_token_ = endpoint.value().token;
  }

  // The settings token, as the window receives it.
  std::string window_token() {
    // OpenWindow passes the settings token to the window, so the last recorded call holds the
    // current token.
    EXPECT_FALSE(server_->OpenWindow());
    return window_.calls().back().token;
  }

  std::optional<RawResponse> Do(const std::string& method, const std::string& target,
                                const std::vector<std::string>& headers,
                                const std::string& host = "") {
    RawConnection c(server_->port());
    EXPECT_TRUE(c.connected());
    c.Send(RawRequest(method, target, host.empty() ? host_ : host, headers));
    return c.Read(method == "HEAD");
  }
  std::string Settings() const { return "X-Talvor-Settings-Token: " + settings_token_; }
  std::string Control() const { return "X-Talvor-Control-Token: " + control_token_; }

  // Drives launch-code expiry, since the service reads time from this clock instead of the system
  // clock.
  talvor::testing::FakeClock clock_;
  RecordingWindow window_;
  std::unique_ptr<config::Manager> manager_;
  std::unique_ptr<SettingsServer> server_;
  std::string host_, settings_token_, control_token_;
};

TEST_F(SettingsServerTest, TokensAndEndpoint) {
  // 24 random bytes in unpadded base64url give 24 × 4 / 3 = 32 characters.
  EXPECT_EQ(settings_token_.size(), 32u);
  EXPECT_EQ(control_token_.size(), 32u);
  EXPECT_NE(settings_token_, control_token_);
  for (const std::string& t : {settings_token_, control_token_}) {
    EXPECT_EQ(t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << t;
  }
  const std::string file = manager_->Dir() + "/runtime-control.json";
  // Mode 0600 means only the owner can read the file that holds the control token.
  EXPECT_EQ(talvor::testing::ModeOf(file), 0600);
  auto endpoint = runtimecontrol::Load(manager_->Dir());
  ASSERT_TRUE(endpoint.ok());
  EXPECT_EQ(endpoint.value().url, server_->URL());
  EXPECT_EQ(endpoint.value().pid, ::getpid());
  EXPECT_EQ(server_->URL(), "http://127.0.0.1:" + std::to_string(server_->port()));
}

TEST_F(SettingsServerTest, Guards) {
  struct Case {
    std::string method;
    std::string target;
    std::vector<std::string> headers;
    std::string host;  // "" for the right one
    int want_status;
    std::string want_body;  // "*" for any
  };
  const int port = server_->port();
  for (const Case& c : {
           // The cases cover each token sent to the wrong family of paths, a header value with
           // extra spaces, lookalike "/runtime" paths that fall to the settings token and then
           // 404, an encoded ".." rejected with 400, and "%75" not decoded into a control path.
           Case{"GET", "/config", {}, "", 401, "unauthorized\n"},
           Case{"GET", "/config", {Control()}, "", 401, "unauthorized\n"},
           Case{"GET", "/runtime/mode", {Settings()}, "", 401, "unauthorized\n"},
           Case{"GET", "/runtime/mode", {}, "", 401, "unauthorized\n"},
           Case{"GET", "/", {"X-Talvor-Settings-Token:   " + settings_token_ + "  "}, "", 200, "*"},
           Case{"GET", "/runtime", {Settings()}, "", 404, "404 page not found\n"},
           Case{"GET", "/runtimex", {Settings()}, "", 404, "404 page not found\n"},
           Case{"GET", "/runtime/nothing", {Control()}, "", 404, "404 page not found\n"},
           Case{"GET", "/", {Settings()}, "evil.example:" + std::to_string(port), 403,
                "invalid Host header\n"},
           Case{"GET", "/", {Settings()}, "localhost:" + std::to_string(port), 200, "*"},
           Case{"GET", "/runtime/%2e%2e/config", {Control()}, "", 400, "invalid path\n"},
           Case{"GET", "/r%75ntime/mode", {Settings()}, "", 404, "404 page not found\n"},
           Case{"DELETE", "/navigation/consume", {Settings()}, "", 405, "Method Not Allowed\n"},
           Case{"GET", "/?launch=forged", {}, "", 401, "unauthorized\n"},
       }) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto got = Do(c.method, c.target, c.headers, c.host);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, c.want_status);
    if (c.want_body != "*") {
      EXPECT_EQ(got->body, c.want_body);
    }
    EXPECT_EQ(got->Header("Cache-Control"), "no-store");
  }
  // A route registered for GET also answers HEAD, which is why Allow lists both.
  auto not_allowed = Do("DELETE", "/navigation/consume", {Settings()});
  EXPECT_EQ(not_allowed->Header("Allow"), "GET, HEAD");
  auto head = Do("HEAD", "/", {Settings()});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
}

TEST_F(SettingsServerTest, PageCarriesTheToken) {
  auto got = Do("GET", "/", {Settings()});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(got->Header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(got->body, settingsHTMLWithToken(EmbeddedSettingsPage(), settings_token_));
  EXPECT_NE(got->body.find("<head><script>window.__TALVOR_SETTINGS_TOKEN__=\"" +
                           settings_token_ + "\";</script>"),
            std::string::npos);
}

TEST(SettingsHTMLTest, ScriptPlacement) {
  // Only the first "<head>" gets the script, and the token " t " is trimmed to "t".
  EXPECT_EQ(settingsHTMLWithToken("<html><head><title>x</title></head><head>", " t "),
            "<html><head><script>window.__TALVOR_SETTINGS_TOKEN__=\"t\";</script><title>x</title>"
            "</head><head>");
  EXPECT_EQ(settingsHTMLWithToken("<p>no head</p>", "t"),
            "<script>window.__TALVOR_SETTINGS_TOKEN__=\"t\";</script><p>no head</p>");
  EXPECT_EQ(settingsHTMLWithToken("<head>", "a</script><b>&"),
            "<head><script>window.__TALVOR_SETTINGS_TOKEN__=\"a\\u003c/script\\u003e\\u003cb"
            "\\u003e\\u0026\";</script>");
}

TEST_F(SettingsServerTest, LaunchCodes) {
  auto code = server_->IssueLaunchCode();
  ASSERT_TRUE(code.ok());
  // Launch codes have the same 32-character length as the tokens.
  EXPECT_EQ(code.value().size(), 32u);
  auto first = Do("GET", "/?launch=" + code.value(), {});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, settingsHTMLWithToken(EmbeddedSettingsPage(), settings_token_));
  EXPECT_EQ(Do("GET", "/?launch=" + code.value(), {})->status, 401);  // spent

  // Only the root, only GET.
  auto other = server_->IssueLaunchCode().value();
  // A code sent on any path other than the root, or with HEAD, is refused. "other" is still
  // unspent afterwards, so the following GET succeeds.
  EXPECT_EQ(Do("GET", "/navigation/consume?launch=" + other, {})->status, 401);
  EXPECT_EQ(Do("HEAD", "/?launch=" + other, {})->status, 401);
  EXPECT_EQ(Do("GET", "/?launch=" + other, {})->status, 200);

  auto late = server_->IssueLaunchCode().value();
  // Advancing the full lifetime makes the code fail, so a code expires once its age reaches the
  // lifetime.
  clock_.Advance(kLaunchCodeLifetime);
  EXPECT_EQ(Do("GET", "/?launch=" + late, {})->status, 401);
  auto fresh = server_->IssueLaunchCode().value();
  // "fresh" is issued after that advance, so it ends one second short of expiry and is still
  // accepted.
  clock_.Advance(kLaunchCodeLifetime - base::kSecond);
  EXPECT_EQ(Do("GET", "/?launch=" + fresh, {})->status, 200);

  std::vector<std::string> codes;
  // After five issues the test expects codes[0] to be refused while the other four work.
  for (int i = 0; i < 5; ++i) codes.push_back(server_->IssueLaunchCode().value());
  EXPECT_EQ(Do("GET", "/?launch=" + codes[0], {})->status, 401);  // dropped by the fifth
  for (int i = 1; i < 5; ++i) EXPECT_EQ(Do("GET", "/?launch=" + codes[i], {})->status, 200) << i;
}

TEST_F(SettingsServerTest, NoTokenOrCodeReachesTheLog) {
  talvor::testing::LogCapture capture;
  // The service is restarted inside the capture, so its start log line is recorded too.
  Start();
  const std::string code = server_->IssueLaunchCode().value();
  Do("GET", "/?launch=" + code, {});
  Do("GET", "/?launch=wrong", {});
  Do("GET", "/config", {Settings()});
  server_->Stop();
  const auto lines = capture.lines();
  ASSERT_FALSE(lines.empty());
  // The start line must be the last line logged, so neither the requests nor Stop wrote anything.
  EXPECT_EQ(lines.back().rfind("ui: settings server at http://127.0.0.1:", 0), 0u) << lines.back();
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(settings_token_), std::string::npos) << line;
    EXPECT_EQ(line.find(control_token_), std::string::npos) << line;
    EXPECT_EQ(line.find(code), std::string::npos) << line;
  }
}

TEST_F(SettingsServerTest, PendingSection) {
  // " history " becomes the pending section "history" and the window opens with it. The blank call
  // leaves it pending and opens with an empty section.
  ASSERT_FALSE(server_->OpenWindowSection(" history "));
  ASSERT_FALSE(server_->OpenWindowSection("  "));  // keeps the pending one, still opens
  const auto calls = window_.calls();
  // At least three calls, because the fixture's window_token has already opened the window once.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 2].section, "history");
  EXPECT_EQ(calls.back().section, "");
  EXPECT_EQ(calls.back().url, server_->URL());
  EXPECT_EQ(calls.back().token, settings_token_);
  auto first = Do("GET", "/navigation/consume", {Settings()});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Header("Content-Type"), "application/json");
  EXPECT_EQ(first->body, "{\"section\":\"history\"}\n");
  EXPECT_EQ(Do("GET", "/navigation/consume", {Settings()})->body, "{\"section\":\"\"}\n");
}

TEST_F(SettingsServerTest, HistoryUnavailableMessage) {
  EXPECT_EQ(server_->historyUnavailableMessage(), "history unavailable");
  auto issue = [](std::string code, std::string message, std::string db, std::string report) {
    store::Issue i{};
    i.code = std::move(code);
    i.message = std::move(message);
    i.db_path = std::move(db);
    i.report_path = std::move(report);
    return i;
  };
  struct Case {
    store::Issue issue;
    std::string want;
  };
  for (const Case& c : {
           // An empty message gives the generic text even when code and db are set; the third case
           // shows report placed before db.
           Case{issue("x", "", "/d", ""), "history unavailable"},
           Case{issue("open_failed", "could not open", "/db/h.sqlite", ""),
                "could not open code=open_failed db=/db/h.sqlite"},
           Case{issue("c", "m", "/d", "/r"), "m code=c report=/r db=/d"},
           Case{issue("", "only", "", ""), "only"},
       }) {
    Start(c.issue);
    EXPECT_EQ(server_->historyUnavailableMessage(), c.want);
  }
}

TEST_F(SettingsServerTest, StopRemovesTheEndpointAndClosesThePort) {
  const int port = server_->port();
  const std::string file = manager_->Dir() + "/runtime-control.json";
  ASSERT_TRUE(std::filesystem::exists(file));
  server_->Stop();
  EXPECT_FALSE(std::filesystem::exists(file));
  // After Stop the port refuses connections, and the window is closed exactly once even though
  // Stop is called twice.
  EXPECT_TRUE(talvor::testing::PortRefuses(port));
  EXPECT_EQ(window_.closes(), 1);
  server_->Stop();
  EXPECT_EQ(window_.closes(), 1);
}

TEST_F(SettingsServerTest, RoutesFollowTheDesignedOrder) {
  const std::vector<std::string> routes = server_->Routes();
  std::size_t at = 0;
  for (const std::string& r : routes) {
    // Each search starts just after the previous match, so a route may be absent from the server's
    // list but may never appear out of the designed order.
    auto it = std::find(kDesignedRoutes.begin() + static_cast<std::ptrdiff_t>(at),
                        kDesignedRoutes.end(), r);
    ASSERT_NE(it, kDesignedRoutes.end()) << r << " is missing or out of order";
    at = static_cast<std::size_t>(it - kDesignedRoutes.begin()) + 1;
  }
  EXPECT_EQ(kDesignedRoutes.size(), 83u);
  EXPECT_EQ(routes.front(), "GET /");
}

TEST_F(SettingsServerTest, JobFunctionsAreKeptBesideTheOtherCallbacks) {
  // The transcribe function reports progress once with the mode name as ID and counts the uploads,
  // so two uploads give Total 2.
  server_->SetTranscribeFunc([](const std::vector<TranscribeUpload>& uploads,
                                const TranscribeOptions& options, const ProgressFunc& progress) {
    filebatch::BatchStatus st;
    st.ID = options.ModeName;
    st.Total = static_cast<std::int64_t>(uploads.size());
    progress(st);
    return JobOutcome{st, {}};
  });
  server_->SetWatchFolderReplayFunc(
      [](std::string_view id, const WatchFolderReplayRequest& req, const ProgressFunc&) {
        filebatch::BatchStatus st;
        st.ID = std::string(id) + "/" + req.Action;
        return JobOutcome{st, base::NewError("replay failed")};
      });
  server_->SetHistoryChangedFunc([] {});

  // Functions set by separate calls all appear together in one record.
  auto c = server_->callbacks();
  ASSERT_TRUE(c->transcribe && c->watch_replay && c->history_changed);
  std::vector<std::string> seen;
  TranscribeOptions options;
  options.ModeName = "notes";
  auto up = c->transcribe({{"/tmp/a", "a.wav"}, {"/tmp/b", "b.wav"}}, options,
                          [&](const filebatch::BatchStatus& st) { seen.push_back(st.ID); });
  EXPECT_EQ(up.status.Total, 2);
  EXPECT_EQ(seen, std::vector<std::string>{"notes"});
  WatchFolderReplayRequest req;
  req.Action = "reprocess";
  auto replay = c->watch_replay("wf1", req, nullptr);
  EXPECT_EQ(replay.status.ID, "wf1/reprocess");
  EXPECT_EQ(replay.err.message(), "replay failed");

  // Clearing one function publishes a new record that keeps all the other fields.
  server_->SetTranscribeFunc(nullptr);
  EXPECT_FALSE(server_->callbacks()->transcribe);
  EXPECT_TRUE(server_->callbacks()->watch_replay);
}

TEST_F(SettingsServerTest, CallbacksArePublishedWholeWhileRequestsRun) {
  std::atomic<bool> done{false};
  // Each round publishes one record with prompt, provider and model numbered i, then several other
  // records that copy those values forward.
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      const std::string n = std::to_string(i);
      server_->SetReprocessConfig(nullptr, "prompt " + n, "provider " + n, "model " + n);
      server_->SetCleanupStateFuncs([] { return true; }, [](bool) { return base::Error(); });
      server_->SetDictationControlFunc(nullptr);
      server_->SetTranscribeFunc(nullptr);
      server_->SetWatchFolderReplayFunc(nullptr);
    }
    done = true;
  });
  std::thread reader([&] {
    while (!done) {
      auto c = server_->callbacks();
      // The three values of one call always travel together.
      const std::string suffix = c->default_prompt.empty() ? "" : c->default_prompt.substr(7);
      EXPECT_EQ(c->llm_provider, c->default_prompt.empty() ? "" : "provider " + suffix);
      EXPECT_EQ(c->llm_model, c->default_prompt.empty() ? "" : "model " + suffix);
    }
  });
  std::thread requests([&] {
    while (!done) Do("GET", "/navigation/consume", {Settings()});
  });
  writer.join();
  reader.join();
  requests.join();
  // The last round, i = 199, is the one left published.
  EXPECT_EQ(server_->callbacks()->llm_model, "model 199");
  EXPECT_TRUE(server_->callbacks()->cleanup_get());
}

}  // namespace
}  // namespace talvor::ui
