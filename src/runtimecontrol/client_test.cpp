#include "runtimecontrol/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/oserror.h"
#include "runtimecontrol/endpoint_file.h"
#include "runtimecontrol/errors.h"
#include "testing/closed_port.h"
#include "testing/loopback_server.h"
#include "testing/temp_home.h"

namespace talvor::runtimecontrol {
namespace {

struct Seen {
  std::string method, path, token, content_type, body;
  int count = 0;
};

// A control service fake: answers every route with the configured status and body and records
// the last request.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = talvor::testing::TempHome() + "/data";
    std::filesystem::create_directories(dir_);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      seen_.method = req.method;
      seen_.path = req.path;
      seen_.token = req.get_header_value("X-Talvor-Control-Token");
      seen_.content_type = req.get_header_value("Content-Type");
      seen_.body = req.body;
      ++seen_.count;
      res.status = status_;
      res.set_content(reply_, "application/json");
    };
    server_.routes().Get(".*", handler);
    server_.routes().Post(".*", handler);
    ASSERT_TRUE(server_.Start());
  }

  void Answer(int status, std::string body) {
    std::lock_guard lock(mu_);
    status_ = status;
    reply_ = std::move(body);
  }
  Seen Last() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  void SaveURL(const std::string& url) { ASSERT_FALSE(Save(dir_, url, "tok-123", 77)); }

  std::string dir_;
  talvor::testing::LoopbackServer server_;
  std::mutex mu_;
  Seen seen_;
  int status_ = 200;
  std::string reply_;
};

TEST_F(ClientTest, RequestsCarryRouteTokenAndRecord) {
  // A trailing slash in the endpoint URL must not double the route's slash.
  SaveURL(server_.URL("/"));
  Answer(200, R"({"state":"recording","capture_mode":"quick_capture","extra":1})");
  auto st = callDictationControl(dir_, "start", "Email", "off", "quick_capture");
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(*st, (DictationStatus{"recording", "quick_capture"}));
  Seen s = Last();
  EXPECT_EQ(s.method, "POST");
  EXPECT_EQ(s.path, "/runtime/dictation");
  EXPECT_EQ(s.token, "tok-123");
  EXPECT_EQ(s.content_type, "application/json");
  EXPECT_EQ(s.body, R"({"action":"start","mode_ref":"Email","llm_mode":"off","capture_mode":"quick_capture"})");

  Answer(200, R"({"state":"idle"})");
  auto got = getDictationStatus(dir_);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, (DictationStatus{"idle", ""}));
  EXPECT_EQ(Last().method, "GET");
  EXPECT_EQ(Last().path, "/runtime/dictation");

  Answer(200, R"({"mode_id":"m1","mode_name":"Email"})");
  auto mode = callModeControl(dir_, "email");
  ASSERT_TRUE(mode) << mode.error().message();
  EXPECT_EQ(*mode, (ModeStatus{"m1", "Email"}));
  EXPECT_EQ(Last().path, "/runtime/mode");
  EXPECT_EQ(Last().body, R"({"mode_ref":"email"})");
  auto live_mode = getRuntimeModeStatus(dir_);
  ASSERT_TRUE(live_mode) << live_mode.error().message();
  EXPECT_TRUE(live_mode->responded);
  EXPECT_EQ(live_mode->mode_name, "Email");

  Answer(200, R"({"enabled":true})");
  auto on = callCleanupControl(dir_, true);
  ASSERT_TRUE(on) << on.error().message();
  EXPECT_TRUE(*on);
  EXPECT_EQ(Last().path, "/runtime/cleanup");
  EXPECT_EQ(Last().body, R"({"enabled":true})");
  auto live_cleanup = getRuntimeCleanupState(dir_);
  ASSERT_TRUE(live_cleanup) << live_cleanup.error().message();
  EXPECT_TRUE(live_cleanup->responded);
  EXPECT_TRUE(live_cleanup->enabled);
}

TEST_F(ClientTest, ErrorAnswersKeepStatusAndTrimmedText) {
  SaveURL(server_.URL(""));
  struct Case {
    int status;
    std::string body;
    std::string want;
  };
  for (const Case& c : {Case{409, "dictation is already recording\n", "dictation is already recording"},
                        Case{500, "", "request failed with status 500"},
                        Case{503, "  \n", "request failed with status 503"}}) {
    SCOPED_TRACE(c.status);
    Answer(c.status, c.body);
    auto st = getDictationStatus(dir_);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.want);
    const auto* typed = base::As<dictationRequestError>(st.error());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->status, c.status);

    auto mode = callModeControl(dir_, "x");
    ASSERT_FALSE(mode);
    EXPECT_EQ(mode.error().message(), c.want);
    EXPECT_EQ(base::As<dictationRequestError>(mode.error()), nullptr);
    auto cleanup = getRuntimeCleanupState(dir_);
    ASSERT_FALSE(cleanup);
    EXPECT_EQ(cleanup.error().message(), c.want);
  }
  Answer(200, "not json");
  EXPECT_FALSE(getDictationStatus(dir_));
}

TEST_F(ClientTest, NoApplicationRunning) {
  // No endpoint file: the dictation and setter clients fail with the not-found error, the getters
  // answer that nothing responded.
  auto st = getDictationStatus(dir_);
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::IsNotExist(st.error()));
  EXPECT_TRUE(runtimeControlUnavailable(st.error()));
  auto set = callCleanupControl(dir_, true);
  ASSERT_FALSE(set);
  EXPECT_TRUE(base::IsNotExist(set.error()));
  auto mode = getRuntimeModeStatus(dir_);
  ASSERT_TRUE(mode) << mode.error().message();
  EXPECT_FALSE(mode->responded);
  auto cleanup = getRuntimeCleanupState(dir_);
  ASSERT_TRUE(cleanup) << cleanup.error().message();
  EXPECT_FALSE(cleanup->responded);

  // A stale file whose port refuses connections.
  talvor::testing::ClosedPort closed;
  ASSERT_NE(closed.port(), 0);
  SaveURL("http://" + closed.Address());
  auto refused = callDictationControl(dir_, "stop", "", "", "dictation");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(base::Is(refused.error(), kErrControlUnavailable));
  auto refused_mode = callModeControl(dir_, "x");
  ASSERT_FALSE(refused_mode);
  EXPECT_TRUE(base::Is(refused_mode.error(), kErrControlUnavailable));
  mode = getRuntimeModeStatus(dir_);
  ASSERT_TRUE(mode) << mode.error().message();
  EXPECT_FALSE(mode->responded);
  cleanup = getRuntimeCleanupState(dir_);
  ASSERT_TRUE(cleanup) << cleanup.error().message();
  EXPECT_FALSE(cleanup->responded);

  // A file without a token is no absence of the application.
  ASSERT_FALSE(Save(dir_, server_.URL(""), "", 0));
  auto incomplete = getRuntimeModeStatus(dir_);
  ASSERT_FALSE(incomplete);
  EXPECT_TRUE(base::Is(incomplete.error(), kErrEndpointIncomplete));
}

TEST_F(ClientTest, RedirectsAreNotFollowed) {
  SaveURL(server_.URL(""));
  Answer(302, "");
  auto st = getDictationStatus(dir_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "request failed with status 302");
  EXPECT_EQ(Last().count, 1);
}

TEST(ClientEndpointTest, OnlyLoopbackURLsAreAccepted) {
  struct Case {
    std::string url;
    bool ok;
  };
  for (const Case& c : {Case{"http://127.0.0.1:5000", true}, Case{"http://localhost:5000/", true},
                        Case{"http://127.0.0.1:5000//", true}, Case{"http://127.0.0.2:5000", false},
                        Case{"https://127.0.0.1:5000", false}, Case{"http://127.0.0.1", false},
                        Case{"http://127.0.0.1:", false}, Case{"http://127.0.0.1:0", false},
                        Case{"http://127.0.0.1:70000", false}, Case{"http://127.0.0.1:5000/x", false},
                        Case{"http://127.0.0.1:5000?a=1", false}, Case{"http://u@127.0.0.1:5000", false},
                        Case{"http://127.0.0.1.evil.example:5000", false},
                        Case{"http://localhost:5000@evil.example", false},
                        Case{"http://example.com:5000", false}}) {
    EXPECT_EQ(IsLoopbackEndpoint(c.url), c.ok) << c.url;
  }
}

TEST(ClientEndpointTest, NonLoopbackEndpointGetsNoConnection) {
  const std::string dir = talvor::testing::TempHome() + "/other";
  std::filesystem::create_directories(dir);
  httplib::Server other;
  std::atomic<int> hits{0};
  other.set_pre_routing_handler([&](const httplib::Request&, httplib::Response&) {
    ++hits;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const int port = other.bind_to_any_port("127.0.0.2");
  if (port <= 0) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
  std::thread serving([&] { other.listen_after_bind(); });

  ASSERT_FALSE(Save(dir, "http://127.0.0.2:" + std::to_string(port), "secret", 0));
  auto st = callDictationControl(dir, "start", "", "", "dictation");
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), kErrEndpointNotLoopback));
  EXPECT_EQ(st.error().message(), "runtime control endpoint is not a loopback address");
  auto mode = getRuntimeModeStatus(dir);
  ASSERT_FALSE(mode);
  EXPECT_TRUE(base::Is(mode.error(), kErrEndpointNotLoopback));
  EXPECT_FALSE(runtimeControlUnavailable(mode.error()));

  // The fake does answer a plain client, so the count of one below is that probe alone (the
  // answered probe also means the serving thread runs, so stop() takes effect).
  httplib::Client probe("127.0.0.2", port);
  EXPECT_TRUE(probe.Get("/"));
  other.stop();
  serving.join();
  EXPECT_EQ(hits.load(), 1);
}

}  // namespace
}  // namespace talvor::runtimecontrol
