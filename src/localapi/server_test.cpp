/*
 * Runs a real Server on a system-chosen port and talks to it over raw sockets to check the whole
 * request path. It covers the Host and token guards, routing on the undecoded target, uncompressed
 * answers, the body cap while reading, Stop waiting for handlers, and one thread per connection.
 * The fixture registers routes on a Router, then starts the server with a handler that runs
 * CheckRequest before the router. The /slow and /gate handlers block on a shared mutex and
 * condition variable until release_ is set, which lets tests hold requests inside handlers.
 */
#include "localapi/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "localapi/guards.h"
#include "localapi/router.h"
#include "testing/raw_http.h"

namespace talvor::localapi {
namespace {

using talvor::testing::RawConnection;
using talvor::testing::RawRequest;

struct Body {
  std::string k;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router_.Handle("GET /", [](Request&, Response& w) { WriteJSON(w, {{"root", true}}); });
    router_.Handle("POST /echo", [](Request& r, Response& w) {
      Body b;
      if (!decodeJSON(w, r, 0, {"localapi.echoBody",
                                [&b](base::json::ObjectReader& o) { o.Field("k", b.k); }})) {
        return;
      }
      WriteJSON(w, {{"size", b.k.size()}});
    });
    router_.Handle("GET /items/{id}", [](Request& r, Response& w) {
      WriteJSON(w, {{"id", r.Param("id")}});
    });
    // /slow signals that it started and waits for release_; /gate counts arrivals in inside_ and
    // waits the same way. Both answer 204 through WriteEmpty once released.
    router_.Handle("GET /slow", [this](Request&, Response& w) {
      std::unique_lock lock(mu_);
      slow_started_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return release_; });
      WriteEmpty(w);
    });
    router_.Handle("GET /gate", [this](Request&, Response& w) {
      std::unique_lock lock(mu_);
      ++inside_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return release_; });
      WriteEmpty(w);
    });
    auto started = Server::Start(0, [this](Request& r, Response& w) {
      // server_ is read inside the handler. It is set just after Start returns, before any test
      // sends a request. The guard gets the server's port to check Host, and a predicate requiring
      // X-Token to match "secret".
      if (!CheckRequest(r, w, server_->port(), [](const Request& q) {
            return TokenMatches(q.Header("X-Token"), "secret");
          })) {
        return;
      }
      router_.Serve(r, w);
    });
    ASSERT_TRUE(started.ok()) << started.error().message();
    server_ = std::move(started).value();
    host_ = "127.0.0.1:" + std::to_string(server_->port());
  }

  // Opens a fresh connection for each call, defaulting to the valid token and the server's own
  // host. The HEAD flag tells the reader to expect no body after the headers.
  std::optional<talvor::testing::RawResponse> Do(const std::string& method,
                                                 const std::string& target,
                                                 std::vector<std::string> headers = {"X-Token: secret"},
                                                 const std::string& body = "",
                                                 std::string host = "") {
    RawConnection c(server_->port());
    EXPECT_TRUE(c.connected());
    c.Send(RawRequest(method, target, host.empty() ? host_ : host, headers, body));
    return c.Read(method == "HEAD");
  }

  Router router_;
  std::unique_ptr<Server> server_;
  std::string host_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool slow_started_ = false;
  bool release_ = false;
  int inside_ = 0;
};

TEST_F(ServerTest, GuardsAndRoutingOnTheRawTarget) {
  struct Case {
    std::string method;
    std::string target;
    std::vector<std::string> headers;
    std::string host;  // "" for the right one
    int want_status;
    std::string want_body;
  };
  const std::vector<std::string> auth = {"X-Token: secret"};
  // Guards run before routing, so a missing token gives 401 even for an unknown path. The token is
  // accepted with surrounding spaces but compared case-sensitively, and a foreign Host gives 403.
  // Encoded dots or slashes in the path give 400, while a query is cut off and %20 in a parameter
  // decodes to a space.
  for (const Case& c : {
           Case{"GET", "/", auth, "", 200, "{\"root\":true}\n"},
           Case{"GET", "/", {"X-Token:  secret  "}, "", 200, "{\"root\":true}\n"},
           Case{"GET", "/", {}, "", 401, "unauthorized\n"},
           Case{"GET", "/", {"X-Token: secreT"}, "", 401, "unauthorized\n"},
           Case{"GET", "/nothing", {}, "", 401, "unauthorized\n"},
           Case{"GET", "/", auth, "evil.example:80", 403, "invalid Host header\n"},
           Case{"GET", "/items/%2e%2e", auth, "", 400, "invalid path\n"},
           Case{"GET", "/items/a%2fb", auth, "", 400, "invalid path\n"},
           Case{"GET", "/items/../", auth, "", 400, "invalid path\n"},
           Case{"GET", "/items/a%20b?x=1", auth, "", 200, "{\"id\":\"a b\"}\n"},
           Case{"GET", "/nothing", auth, "", 404, "404 page not found\n"},
           Case{"DELETE", "/", auth, "", 405, "Method Not Allowed\n"},
       }) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto got = Do(c.method, c.target, c.headers, "", c.host);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, c.want_status);
    EXPECT_EQ(got->body, c.want_body);
  }
  auto head = Do("HEAD", "/");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  auto not_allowed = Do("DELETE", "/");
  // DELETE on / lists GET and HEAD as allowed, since a GET route also answers HEAD.
  EXPECT_EQ(not_allowed->Header("Allow"), "GET, HEAD");
}

TEST_F(ServerTest, AnswersAreSentUncompressed) {
  router_.Handle("GET /page", [](Request&, Response& w) {
    w.SetHeader("Content-Type", "text/html; charset=utf-8");
    w.status = 200;
    w.body = std::string(4096, 'a');
  });
  // Whatever encodings the client accepts, the body must come back byte for byte with no
  // Content-Encoding.
  for (const std::string enc : {"br", "gzip", "gzip, deflate, br, zstd"}) {
    SCOPED_TRACE(enc);
    auto got = Do("GET", "/page", {"X-Token: secret", "Accept-Encoding: " + enc});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_FALSE(got->HasHeader("Content-Encoding"));
    EXPECT_EQ(got->body, std::string(4096, 'a'));
  }
}

TEST_F(ServerTest, BodyCapWhileReading) {
  // The JSON wrapper adds six bytes before the string and two after it. A string of the limit
  // minus 8 bytes therefore makes a body of exactly the limit; with the 1 MiB default, the echoed
  // size is 1048568.
  const std::string exact = R"({"k":")" + std::string(kDefaultJSONBodyLimit - 8, 'a') + R"("})";
  ASSERT_EQ(exact.size(), static_cast<std::size_t>(kDefaultJSONBodyLimit));
  {
    RawConnection c(server_->port());
    ASSERT_TRUE(c.Send(RawRequest("POST", "/echo", host_, {"X-Token: secret"}, exact)));
    auto got = c.Read();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, "{\"size\":1048568}\n");
    // The connection stays usable.
    ASSERT_TRUE(c.Send(RawRequest("POST", "/echo", host_, {"X-Token: secret"}, "{}")));
    auto again = c.Read();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, "{\"size\":0}\n");
  }
  {
    RawConnection c(server_->port());
    // At one byte over the limit the cap trips and the handler answers 413. The server then closes
    // the connection, because body bytes remain unread.
    ASSERT_TRUE(c.Send(RawRequest("POST", "/echo", host_, {"X-Token: secret"}, exact + " ")));
    auto got = c.Read();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 413);
    EXPECT_EQ(got->body, "request body too large\n");
    EXPECT_TRUE(c.ClosedByPeer());
  }
  // A refused request's body is never read; the connection is closed instead of being reused.
  {
    RawConnection c(server_->port());
    ASSERT_TRUE(c.Send(RawRequest("POST", "/echo", host_, {}, "{\"k\":\"x\"}")));
    auto got = c.Read();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 401);
    EXPECT_TRUE(c.ClosedByPeer());
  }
}

TEST_F(ServerTest, StopWaitsForRequestsInProgressThenRefuses) {
  // The client thread blocks inside /slow. The main thread waits for slow_started_ so that Stop is
  // called only while the handler runs.
  std::thread slow([&] {
    auto got = Do("GET", "/slow");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 204);
  });
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return slow_started_; });
  }
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    server_->Stop();
    stopped = true;
  });
  // Stop cannot finish while the handler runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(stopped.load());
  {
    // Releasing the handler lets the held request finish with 204, after which Stop can return.
    std::lock_guard lock(mu_);
    release_ = true;
    cv_.notify_all();
  }
  stopper.join();
  slow.join();
  EXPECT_TRUE(stopped.load());
  // After Stop the port no longer accepts connections.
  EXPECT_TRUE(talvor::testing::PortRefuses(server_->port()));
  server_->Stop();  // idempotent
}

TEST_F(ServerTest, EachConnectionHasAThreadOfItsOwn) {
  // More requests held inside their handlers at once than a small fixed pool would serve.
  constexpr int kClients = 20;
  std::vector<std::thread> clients;
  std::atomic<int> ok{0};
  // Each client blocks inside /gate. inside_ reaches 20 only if all twenty handlers run at the
  // same time, within the 30-second wait.
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      auto got = Do("GET", "/gate");
      if (got && got->status == 204) ++ok;
    });
  }
  {
    std::unique_lock lock(mu_);
    EXPECT_TRUE(cv_.wait_for(lock, std::chrono::seconds(30), [&] { return inside_ == kClients; }))
        << inside_ << " inside";
    // All handlers are released at once, and every client must then get 204.
    release_ = true;
    cv_.notify_all();
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(ok.load(), kClients);
}

}  // namespace
}  // namespace talvor::localapi
