#pragma once

// A cpp-httplib server on 127.0.0.1 at a free port, serving from its own thread until Stop.
// Header-only: a test that includes it links httplib::httplib.

#include <httplib.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace talvor::testing {

class LoopbackServer {
 public:
  LoopbackServer() = default;
  ~LoopbackServer() { Stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Register the routes here before Start.
  httplib::Server& routes() { return server_; }

  // Binds and listens before the serving thread starts, so early requests wait in the
  // backlog. False when no port could be bound.
  bool Start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // httplib's stop() does nothing until the serving thread has marked itself running, so a
    // Stop right after Start would leave that thread in accept() for good.
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Waits for running handlers: release anything they block on first.
  void Stop() {
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string URL(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace talvor::testing
