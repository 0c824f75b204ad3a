/*
 * Serves every method on every path through one handler that records the request under the mutex,
 * looks up the exact path in the route table, and then replies with the scripted status, headers
 * and body, answers 404, or shuts the socket down. A route's delay is a condition-variable wait,
 * so the destructor ends pending delays rather than waiting them out: it sets the stopping flag
 * and notifies before it stops the server. Routes and recorded requests share the one mutex, so
 * tests can script and read them while handlers run.
 */
#include "testing/fake_llm_server.h"

#include <dirent.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <cstdlib>

#include "testing/loopback_server.h"

namespace talvor::testing {
namespace {

// Returns the port in host byte order for IPv4 or IPv6, and -1 for any other family, so such a
// socket never matches a request's port.
int PortOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// httplib gives a handler no socket: find the connection by its two ports and shut it down,
// so the client sees it closed with no answer.
void DropConnection(const httplib::Request& req) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (dirent* e = readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    // Descriptors 0 to 2 are the standard streams; the "." and ".." entries also parse to 0 and
    // are skipped here.
    if (fd <= 2) continue;
    sockaddr_storage local{}, peer{};
    socklen_t len = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) continue;
    len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    // The listening socket has no peer, so getpeername fails and it is skipped; an accepted socket
    // matches when both its local and peer ports equal the request's.
    if (PortOf(local) == req.local_port && PortOf(peer) == req.remote_port) {
      shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  closedir(dir);
}

}  // namespace

// Comparing lengths first makes strncasecmp an exact case-insensitive match rather than a prefix
// match: "content-type" matches "Content-Type", but "Content" does not.
bool RecordedRequest::HasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return true;
  }
  return false;
}

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  }
  return {};
}

struct FakeLLMServer::Impl {
  LoopbackServer server;
  bool started = false;
  mutable std::mutex mu;
  std::condition_variable stopping_cv;
  bool stopping = false;
  std::map<std::string, FakeReply, std::less<>> routes;
  std::vector<RecordedRequest> requests;

  void Handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    // For "/v1/chat?x=1", q is 8 and the path is "/v1/chat"; with no '?', q is npos and substr
    // keeps the whole target.
    const auto q = req.target.find('?');
    rec.path = req.target.substr(0, q);
    for (const auto& [k, v] : req.headers) {
      // httplib adds the peer's address as a header of its own.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") {
        continue;
      }
      rec.headers.emplace_back(k, v);
    }
    rec.body = req.body;
    FakeReply reply;
    bool found = false;
    {
      std::unique_lock lock(mu);
      // The request is recorded before routing, so unknown and dropped requests also appear in
      // requests().
      requests.push_back(rec);
      if (auto it = routes.find(rec.path); it != routes.end()) {
        reply = it->second;
        found = true;
      }
      // wait_for releases the lock while it waits, so a delayed reply does not block Route or
      // requests(); the predicate ends the wait early once the destructor sets stopping.
      if (found && reply.delay.count() > 0) {
        stopping_cv.wait_for(lock, reply.delay, [&] { return stopping; });
      }
    }
    if (!found) {
      res.status = 404;
      return;
    }
    if (reply.drop) {
      DropConnection(req);
      return;
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    res.set_content(reply.body, reply.content_type.c_str());
  }
};

FakeLLMServer::FakeLLMServer() : impl_(std::make_unique<Impl>()) {
  // Capturing this holds up because the destructor stops the server before impl_ is destroyed.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    impl_->Handle(req, res);
  };
  auto& s = impl_->server.routes();
  s.Get(".*", handler);
  s.Post(".*", handler);
  s.Put(".*", handler);
  s.Delete(".*", handler);
  s.Patch(".*", handler);
  impl_->started = impl_->server.Start();
}

FakeLLMServer::~FakeLLMServer() {
  {
    std::lock_guard lock(impl_->mu);
    // Setting the flag under the mutex before notifying means a handler about to wait sees it in
    // its predicate and cannot miss the wakeup.
    impl_->stopping = true;
  }
  impl_->stopping_cv.notify_all();
  impl_->server.Stop();
}

bool FakeLLMServer::started() const { return impl_->started; }
int FakeLLMServer::port() const { return impl_->server.port(); }
std::string FakeLLMServer::URL(std::string_view path) const { return impl_->server.URL(path); }

void FakeLLMServer::Route(std::string path, FakeReply reply) {
  std::lock_guard lock(impl_->mu);
  // Replaces any earlier reply for the same path; a request already past the lookup keeps the copy
  // it took.
  impl_->routes.insert_or_assign(std::move(path), std::move(reply));
}

std::vector<RecordedRequest> FakeLLMServer::requests() const {
  std::lock_guard lock(impl_->mu);
  // Returns a copy, so the caller can read it while handlers keep appending.
  return impl_->requests;
}

}  // namespace talvor::testing
