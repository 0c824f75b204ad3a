#include "llm/http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "llm/transport_error.h"
#include "testing/fake_llm_server.h"

namespace talvor::llm {
namespace {

using namespace std::chrono_literals;

TEST(TransportReasonTest, GoTexts) {
  struct Case {
    CurlFailure failure;
    std::string text;
    TransportKind kind;
    std::string op;
  };
  const std::vector<Case> cases = {
      {{.code = CURLE_OPERATION_TIMEDOUT}, "context deadline exceeded", TransportKind::kTimeout, ""},
      {{.code = CURLE_COULDNT_RESOLVE_HOST, .host = "ollama.invalid"},
       "dial tcp: lookup ollama.invalid: no such host", TransportKind::kNetwork, "dial"},
      {{.code = CURLE_COULDNT_CONNECT, .os_errno = ECONNREFUSED, .remote = "[::1]:9"},
       "dial tcp [::1]:9: connect: connection refused", TransportKind::kNetwork, "dial"},
      {{.code = CURLE_COULDNT_CONNECT, .os_errno = EHOSTUNREACH, .remote = "10.0.0.1:80"},
       "dial tcp 10.0.0.1:80: connect: no route to host", TransportKind::kNetwork, "dial"},
      {{.code = CURLE_RECV_ERROR, .os_errno = ECONNRESET, .remote = "127.0.0.1:80",
        .local = "127.0.0.1:5000"},
       "read tcp 127.0.0.1:5000->127.0.0.1:80: read: connection reset by peer",
       TransportKind::kNetwork, "read"},
      {{.code = CURLE_SEND_ERROR, .os_errno = EPIPE, .remote = "127.0.0.1:80",
        .local = "127.0.0.1:5000"},
       "write tcp 127.0.0.1:5000->127.0.0.1:80: write: broken pipe", TransportKind::kNetwork,
       "write"},
      {{.code = CURLE_GOT_NOTHING}, "EOF", TransportKind::kOther, ""},
      {{.code = CURLE_PARTIAL_FILE}, "unexpected EOF", TransportKind::kOther, ""},
      {{.code = CURLE_SSL_CONNECT_ERROR, .text = "TLS handshake failed"}, "TLS handshake failed",
       TransportKind::kOther, ""},
  };
  for (const auto& c : cases) {
    const base::Error err = TransportReason(c.failure);
    EXPECT_EQ(err.message(), c.text);
    const auto* t = base::As<TransportError>(err);
    ASSERT_NE(t, nullptr) << c.text;
    EXPECT_EQ(t->kind, c.kind) << c.text;
    EXPECT_EQ(t->op, c.op) << c.text;
    EXPECT_EQ(t->Timeout(), c.kind == TransportKind::kTimeout) << c.text;
  }
}

TEST(TransportReasonTest, RequestFailureNamesMethodAndQuotedURL) {
  const base::Error err = RequestFailure("POST", "http://h/a\"b", DeadlineReason());
  EXPECT_EQ(err.message(), "Post \"http://h/a\\\"b\": context deadline exceeded");
  EXPECT_TRUE(base::Is(err, kErrDeadlineExceeded));
  EXPECT_EQ(RequestFailure("GET", "http://h/", CanceledReason()).message(),
            "Get \"http://h/\": context canceled");
}

TEST(RequestTest, NewRequestChecksTheURL) {
  auto bad = NewRequest("POST", "http://[::1", "", DeadlineAfter(1));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "parse \"http://[::1\": missing ']' in host");
  EXPECT_TRUE(NewRequest("GET", "http://127.0.0.1:1/x", "", DeadlineAfter(1)).ok());
}

TEST(RequestTest, SetHeaderReplacesWithoutCase) {
  HTTPRequest r;
  r.SetHeader("X-Api-Key", "a");
  r.SetHeader("Other", "o");
  r.SetHeader("x-api-key", "b");
  EXPECT_EQ(r.headers, (std::vector<HTTPHeader>{{"Other", "o"}, {"x-api-key", "b"}}));
  ASSERT_NE(r.Header("X-API-KEY"), nullptr);
  EXPECT_EQ(*r.Header("X-API-KEY"), "b");
  EXPECT_EQ(r.Header("missing"), nullptr);
}

TEST(RequestTest, DeadlineAfter) {
  const auto before = Deadline::clock::now();
  for (std::int64_t passed : {0, -5}) {
    const Deadline d = DeadlineAfter(passed);
    EXPECT_LE(d, Deadline::clock::now());
  }
  const auto fifteen = DeadlineAfter(15);
  EXPECT_GE(fifteen, before + 15s);
  EXPECT_LE(fifteen, Deadline::clock::now() + 15s);
  // A huge timeout lies far ahead instead of wrapping into the past.
  EXPECT_GT(DeadlineAfter(INT64_MAX), before + std::chrono::hours(24 * 365 * 50));
}

// A one-connection server speaking raw bytes: it keeps what it read and answers `reply`; with
// `hold` it then waits until the client closes.
class RawServer {
 public:
  RawServer(std::string reply, bool hold) : reply_(std::move(reply)), hold_(hold) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawServer() {
    shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  std::string URL(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // What the client sent; call after the request has ended.
  std::string received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void Serve() {
    const int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    while (received_.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      received_.append(buf, static_cast<std::size_t>(n));
    }
    (void)!write(c, reply_.data(), reply_.size());
    if (hold_) {
      while (recv(c, buf, sizeof buf, 0) > 0) {
      }
    }
    close(c);
  }

  std::string reply_;
  bool hold_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string received_;
};

HTTPRequest Get(const std::string& url, std::chrono::seconds timeout = 5s) {
  auto r = NewRequest("GET", url, "", Deadline::clock::now() + timeout);
  EXPECT_TRUE(r.ok());
  return std::move(r).value();
}

TEST(CurlClientTest, EmptyHeaderValuesReachTheWire) {
  RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false);
  ASSERT_NE(raw.port(), 0);
  HTTPRequest req = Get(raw.URL("/h"));
  req.headers = {{"x-api-key", ""}, {"Authorization", "Bearer "}};
  auto resp = DefaultHTTPClient()->Do(req);
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->body, "ok");
  const std::string sent = raw.received();
  EXPECT_NE(sent.find("\r\nx-api-key:\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\r\nAuthorization: Bearer \r\n"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("Expect:"), std::string::npos) << sent;
}

TEST(CurlClientTest, BodyCutShortIsABodyError) {
  RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false);
  auto resp = DefaultHTTPClient()->Do(Get(raw.URL("/short")));
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  EXPECT_EQ(resp->status, 200);
  ASSERT_TRUE(resp->body_error);
  EXPECT_EQ(resp->body_error.message(), "unexpected EOF");
}

TEST(CurlClientTest, DeadlineWhileReadingTheBody) {
  RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true);
  auto resp = DefaultHTTPClient()->Do(Get(raw.URL("/slow"), 1s));
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  ASSERT_TRUE(resp->body_error);
  EXPECT_EQ(resp->body_error.message(), "context deadline exceeded");
  const auto* t = base::As<TransportError>(resp->body_error);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->Timeout());
}

TEST(CurlClientTest, DroppedConnectionIsEOF) {
  testing::FakeLLMServer server;
  ASSERT_TRUE(server.started());
  server.Route("/drop", {.drop = true});
  auto resp = DefaultHTTPClient()->Do(Get(server.URL("/drop")));
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message(), "Get \"" + server.URL("/drop") + "\": EOF");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(CurlClientTest, StopBeforeTheCallSendsNothing) {
  testing::FakeLLMServer server;
  ASSERT_TRUE(server.started());
  std::stop_source stop;
  stop.request_stop();
  HTTPRequest req = Get(server.URL("/x"));
  req.stop = stop.get_token();
  auto resp = DefaultHTTPClient()->Do(req);
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message(), "Get \"" + server.URL("/x") + "\": context canceled");
  EXPECT_TRUE(server.requests().empty());
}

TEST(CurlClientTest, StopDuringTheCallEndsItPromptly) {
  testing::FakeLLMServer server;
  ASSERT_TRUE(server.started());
  server.Route("/slow", {.body = "late", .delay = 60s});
  std::stop_source stop;
  HTTPRequest req = Get(server.URL("/slow"), 120s);
  req.stop = stop.get_token();
  std::thread stopper([&] {
    // Stop once the server holds the request.
    for (int i = 0; i < 10000 && server.requests().empty(); ++i) std::this_thread::sleep_for(1ms);
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  auto resp = DefaultHTTPClient()->Do(req);
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message(), "Get \"" + server.URL("/slow") + "\": context canceled");
  const auto* t = base::As<TransportError>(resp.error());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, TransportKind::kCanceled);
  EXPECT_TRUE(base::Is(resp.error(), kErrCanceled));
  EXPECT_LT(took, 30s);  // far below the server's delay
}

TEST(CurlClientTest, PasswordNeverShowsInErrors) {
  RawServer raw("", false);  // accepts, then closes without answering
  const std::string url =
      "http://user:s3cret@127.0.0.1:" + std::to_string(raw.port()) + "/v1/messages";
  auto resp = DefaultHTTPClient()->Do(Get(url));
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message().find("s3cret"), std::string::npos) << resp.error().message();
  EXPECT_NE(resp.error().message().find("user:***@"), std::string::npos) << resp.error().message();
}

TEST(CurlClientTest, OnlyHTTPAndHTTPS) {
  auto resp = DefaultHTTPClient()->Do(Get("file:///etc/passwd"));
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message(),
            "Get \"file:///etc/passwd\": unsupported protocol scheme \"file\"");
  resp = DefaultHTTPClient()->Do(Get("http:///x"));
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message(), "Get \"http:///x\": http: no Host in request URL");
}

}  // namespace
}  // namespace talvor::llm
