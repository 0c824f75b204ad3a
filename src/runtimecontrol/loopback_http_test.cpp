/*
 * Tests Exchange against ScriptedPeer, a one-connection loopback server on a background thread
 * that records the bytes the client sent and then answers with a scripted reply or holds the
 * connection silent. Each test builds a baseline request with Post, runs Exchange on the test
 * thread, and checks either the status and body or the exact error text. The peer's request()
 * joins the serving thread, so the recorded request is compared only after Serve has finished. The
 * cases cover request bytes, the three ways an answer body is framed, malformed answers, a refused
 * connection and a read timeout.
 */
#include "runtimecontrol/loopback_http.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "base/strings.h"
#include "testing/closed_port.h"

namespace talvor::runtimecontrol {
namespace {

// A peer on a loopback port that takes one connection, reads the request (head and its
// Content-Length body), writes `answer` and closes; with `hold` it instead keeps the connection
// open, unanswered, until the client closes it.
class ScriptedPeer {
 public:
  // sin_port is left 0 by the value-initialized address, so bind picks a free port and getsockname
  // reads it back.
  ScriptedPeer(std::string answer, bool hold) : answer_(std::move(answer)), hold_(hold) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      // On any setup failure port_ stays 0 and no thread starts; tests check port() before using
      // the peer.
      return;
    }
    port_ = ntohs(a.sin_port);
    host_port_ = "127.0.0.1:" + std::to_string(port_);
    // The thread starts last, after every field Serve reads has been set.
    thread_ = std::thread([this] { Serve(); });
  }
  // Joining first lets Serve finish with fd_ before the listening socket is closed.
  ~ScriptedPeer() {
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

  int port() const { return port_; }
  // Kept here: a request refers to it rather than holding a copy.
  const std::string& host_port() const { return host_port_; }
  // What the client sent; read after the exchange (the join orders it).
  const std::string& request() {
    // The join waits for Serve to end, so request_ is complete and no longer being written.
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  // Reads until the head and its Content-Length body have arrived. For example, with "\r\n\r\n"
  // found at index 100 and a length of 16, want = 100 + 4 + 16 = 120 bytes.
  void Serve() {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    // npos means the end of the head has not been seen yet.
    std::size_t want = std::string::npos;
    while (want == std::string::npos || request_.size() < want) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      // A close or an error ends reading with whatever has arrived.
      if (n <= 0) break;
      request_.append(buf, static_cast<std::size_t>(n));
      const std::size_t end = request_.find("\r\n\r\n");
      if (want == std::string::npos && end != std::string::npos) {
        std::size_t length = 0;
        const std::size_t at = request_.find("Content-Length: ");
        // at < end keeps the search inside the head, so body text cannot match. 16 is the length
        // of "Content-Length: ", and the match is case-sensitive.
        if (at != std::string::npos && at < end) length = std::stoul(request_.substr(at + 16));
        want = end + 4 + length;
      }
    }
    // Hold mode sends nothing and drains until the client closes, which forces the client's read
    // to time out.
    if (hold_) {
      while (::recv(c, buf, sizeof buf, 0) > 0) {
      }
    } else {
      std::string_view rest = answer_;
      while (!rest.empty()) {
        // MSG_NOSIGNAL turns a write to an already-closed client into an error instead of SIGPIPE.
        // The loop resends after partial writes.
        const ssize_t n = ::send(c, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
    }
    ::close(c);
  }

  std::string answer_;
  bool hold_;
  int fd_ = -1;
  int port_ = 0;
  std::string host_port_;
  // Written only by the serving thread; read through request() after the join.
  std::string request_;
  std::thread thread_;
};

// host_port is a view, so the string it refers to must outlive the request; tests pass the peer's
// member. The 10 s timeout is shortened where a timeout is under test.
LoopbackRequest Post(const std::string& host_port) {
  return LoopbackRequest{.host_port = host_port,
                         .method = "POST",
                         .path = "/runtime/mode",
                         .headers = {{"X-Talvor-Control-Token", "tok"}},
                         .body = R"({"mode_ref":"x"})",
                         .content_type = "application/json",
                         .timeout = std::chrono::seconds(10)};
}

// The expected bytes fix the header order. The 16 in Content-Length is the byte count of
// {"mode_ref":"x"}.
TEST(LoopbackHTTPTest, RequestCarriesHostTokenAndBody) {
  ScriptedPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", false);
  ASSERT_NE(peer.port(), 0);
  auto got = Exchange(Post(peer.host_port()));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->status, 200);
  const std::string want = "POST /runtime/mode HTTP/1.1\r\nHost: " + peer.host_port() +
                           "\r\nAccept: */*\r\nConnection: close\r\nUser-Agent: talvor\r\n"
                           "X-Talvor-Control-Token: tok\r\nContent-Type: application/json\r\n"
                           "Content-Length: 16\r\n\r\n{\"mode_ref\":\"x\"}";
  EXPECT_EQ(peer.request(), want);

  // A 204 without a length is read to the close, giving an empty body.
  ScriptedPeer get_peer("HTTP/1.1 204 No Content\r\n\r\n", false);
  LoopbackRequest get = Post(get_peer.host_port());
  get.method = "GET";
  get.body = "";
  auto empty = Exchange(get);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(empty->status, 204);
  // A GET carries no body headers.
  EXPECT_FALSE(base::Contains(get_peer.request(), "Content-"));
}

// The header name is matched case-insensitively and the body stops at its length, dropping
// "extra". A missing reason phrase is accepted, and without a length the body runs to the close.
// Chunk extensions and trailers are skipped, and hex A is 10, so 3 + 10 bytes give
// "abc0123456789". A body exactly at the cap passes.
TEST(LoopbackHTTPTest, AnswersAreReadAsFramed) {
  struct Case {
    std::string name, answer;
    int status;
    std::string body;
  };
  const std::string big(kMaxAnswerBody, 'a');
  for (const Case& c : {
           Case{"length", "HTTP/1.1 409 Conflict\r\ncontent-length: 5\r\nX: y\r\n\r\nbusy\nextra", 409, "busy\n"},
           Case{"no reason", "HTTP/1.0 200\r\nContent-Length: 1\r\n\r\nz", 200, "z"},
           Case{"to close", "HTTP/1.1 500 Internal\r\nConnection: close\r\n\r\nboom", 500, "boom"},
           Case{"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nabc\r\nA\r\n0123456789\r\n0\r\nT: 1\r\n\r\n",
                200, "abc0123456789"},
           Case{"at the cap", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big,
                200, big},
       }) {
    // Every case runs in one loop, so the trace names the failing case.
    SCOPED_TRACE(c.name);
    // Each peer serves a single connection, so each case needs a new one.
    ScriptedPeer peer(c.answer, false);
    auto got = Exchange(Post(peer.host_port()));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->status, c.status);
    EXPECT_EQ(got->body, c.body);
  }
}

// Each broken answer must fail with "runtime control: malformed answer: " followed by the case's
// suffix. "over the cap" fails on the declared length alone, with no body sent. Duplicate
// Content-Length headers and any non-chunked coding are rejected.
TEST(LoopbackHTTPTest, BrokenAnswersFail) {
  struct Case {
    std::string name, answer, error;
  };
  // One byte over the cap.
  const std::string big(kMaxAnswerBody + 1, 'a');
  for (const Case& c : {
           Case{"nothing", "", "no status line"},
           Case{"not http", "hello\r\n\r\n", "status line"},
           Case{"bad status", "HTTP/1.1 2x0 OK\r\n\r\n", "status line"},
           Case{"header without colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", "header"},
           Case{"head cut off", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", "header"},
           Case{"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "Content-Length"},
           Case{"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
                "Content-Length"},
           Case{"short body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "body ended early"},
           Case{"over the cap", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n",
                "body too large"},
           Case{"over the cap to close", "HTTP/1.1 200 OK\r\n\r\n" + big, "body too large"},
           Case{"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "chunk size"},
           Case{"chunk cut off", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", "chunk ended early"},
           Case{"other coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", "Transfer-Encoding"},
       }) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(c.answer, false);
    auto got = Exchange(Post(peer.host_port()));
    // On an unexpected success the status is printed.
    ASSERT_FALSE(got) << got->status;
    EXPECT_EQ(got.error().message(), "runtime control: malformed answer: " + c.error);
  }
}

// ClosedPort gives an address with no listener. The error quotes that address and the system's
// reason.
TEST(LoopbackHTTPTest, RefusedAndSilentPeersFail) {
  talvor::testing::ClosedPort closed;
  ASSERT_NE(closed.port(), 0);
  auto refused = Exchange(Post(closed.Address()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "runtime control: connect " + closed.Address() + ": Connection refused");

  // A peer that takes the request and never answers: the read gives up after the timeout.
  ScriptedPeer silent("", true);
  LoopbackRequest req = Post(silent.host_port());
  // The held peer never answers, so this short wait bounds the test's run time.
  req.timeout = std::chrono::milliseconds(50);
  auto timed_out = Exchange(req);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message(), "runtime control: read answer: Connection timed out");
  // The whole body was written before the read timed out. The join in request() returns once the
  // client's close ends the peer's drain loop.
  EXPECT_TRUE(base::HasSuffix(silent.request(), "{\"mode_ref\":\"x\"}"));
}

}  // namespace
}  // namespace talvor::runtimecontrol
