/*
 * Tests RemoteSize against a loopback HTTP server and against a socket that accepts connections
 * but never answers. The server's routes cover a sized body, an empty body, a chunked body, a
 * redirect, a server error and an unrouted path. Together they show that only a direct or
 * redirected 200 with a length yields a size.
 */
#include "models/remote.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "testing/loopback_server.h"

namespace talvor::models {
namespace {

// Each test gets its own server. Routes must be registered before Start, and a failed Start aborts
// SetUp.
class RemoteSizeServer : public ::testing::Test {
 protected:
  void SetUp() override {
    httplib::Server& routes = server_.routes();
    routes.Get("/model.bin", [](const httplib::Request&, httplib::Response& res) {
      // The 4321-byte body gives the HEAD answer a Content-Length that the test can check exactly.
      res.set_content(std::string(4321, 'x'), "application/octet-stream");
    });
    routes.Get("/empty.bin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("", "application/octet-stream");
    });
    routes.Get("/unsized.bin", [](const httplib::Request&, httplib::Response& res) {
      // The chunked provider finishes at once, so the answer has no Content-Length header and
      // RemoteSize has to give -1.
      res.set_chunked_content_provider("application/octet-stream",
                                       [](size_t, httplib::DataSink& sink) {
                                         sink.done();
                                         return true;
                                       });
    });
    routes.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      // The redirect target is /model.bin, so 4321 comes back only if redirects are followed.
      res.set_redirect("/model.bin");
    });
    routes.Get("/error", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      // The error answer has a body and so a length of 99; expecting -1 shows the status is
      // checked before the length.
      res.set_content(std::string(99, 'e'), "text/plain");
    });
    ASSERT_TRUE(server_.Start());
  }

  std::string URL(const char* path) const { return server_.URL(path); }

  talvor::testing::LoopbackServer server_;
};

TEST_F(RemoteSizeServer, Answers) {
  EXPECT_EQ(RemoteSize(URL("/model.bin")), 4321);
  EXPECT_EQ(RemoteSize(URL("/moved")), 4321);  // redirects are followed
  EXPECT_EQ(RemoteSize(URL("/empty.bin")), 0);
  EXPECT_EQ(RemoteSize(URL("/unsized.bin")), -1);  // no Content-Length
  // No route is registered for this path, so the server answers 404.
  EXPECT_EQ(RemoteSize(URL("/missing.bin")), -1);  // 404
  EXPECT_EQ(RemoteSize(URL("/error")), -1);
}

// The listening socket has a backlog but nobody ever accepts or writes, so the connection succeeds
// and curl waits for an answer until its timeout.
TEST(RemoteSize, Failures) {
  // A listening socket that never answers: the request runs into its deadline.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // The zeroed address leaves the port at 0, so bind takes a free port, and getsockname then reads
  // which one was given.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/m.bin";

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RemoteSize(url, std::chrono::milliseconds(300)), -1);
  const auto took = std::chrono::steady_clock::now() - start;
  // The bounds show the 300 ms timeout passed in is honoured, not the 5 s default: at least 250
  // ms, and well under 3 s.
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(3));
  ::close(fd);

  // Nothing listens any more; and a scheme other than HTTP is not asked at all.
  EXPECT_EQ(RemoteSize(url), -1);
  EXPECT_EQ(RemoteSize("file:///etc/hostname"), -1);
  EXPECT_EQ(RemoteSize("not a url"), -1);
}

}  // namespace
}  // namespace talvor::models
