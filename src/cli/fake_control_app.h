#pragma once

// A running application as the command tests see it: a loopback server that answers every
// control route with a set status and body, and records what it was sent.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "testing/loopback_server.h"

namespace talvor::cli {

struct FakeAppRequest {
  std::string method, path, token, body;
};

// The running application: answers every control route with a set status and body, and
// records what it was sent.
class FakeApp {
 public:
  FakeApp() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back({req.method, req.path, req.get_header_value("X-Talvor-Control-Token"), req.body});
      res.status = status_;
      res.set_content(body_for_(req), "application/json");
    };
    server_.routes().Get(R"(/runtime/.*)", handle);
    server_.routes().Post(R"(/runtime/.*)", handle);
    EXPECT_TRUE(server_.Start());
  }
  void Answer(int status, std::function<std::string(const httplib::Request&)> body) {
    std::lock_guard<std::mutex> lock(mu_);
    status_ = status;
    body_for_ = std::move(body);
  }
  std::vector<FakeAppRequest> requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  std::string url() const { return server_.URL(""); }

 private:
  testing::LoopbackServer server_;
  std::mutex mu_;
  int status_ = 200;
  std::function<std::string(const httplib::Request&)> body_for_ = [](const httplib::Request&) { return "{}"; };
  std::vector<FakeAppRequest> requests_;
};

}  // namespace talvor::cli
