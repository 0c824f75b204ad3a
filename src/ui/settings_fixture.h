#pragma once

// A running settings service for route tests: a fresh configuration in the test's HOME, the
// service started with the test's options, and requests sent with the settings token.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "config/datadir.h"
#include "config/manager.h"
#include "testing/raw_http.h"
#include "ui/settings_server.h"

namespace talvor::ui::testsupport {

class SettingsService {
 public:
  explicit SettingsService(SettingsServerOptions options = {}) {
    const std::string path = config::PrepareDefaultStorage().value();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    manager = config::Manager::Load(path).value();
    options.window = &window_;
    server = StartSettingsServer(*manager, nullptr, std::nullopt, options).value();
    EXPECT_FALSE(server->OpenWindow());
  }
  ~SettingsService() {
    server->Stop();
    manager->Close();
  }

  // One request with the settings token; nullopt when no answer came.
  std::optional<talvor::testing::RawResponse> Do(const std::string& method, const std::string& target,
                                                 const std::string& body = "") {
    talvor::testing::RawConnection c(server->port());
    std::vector<std::string> headers = {"X-Talvor-Settings-Token: " + window_.token};
    if (!body.empty()) headers.push_back("Content-Type: application/json");
    c.Send(talvor::testing::RawRequest(method, target, "127.0.0.1:" + std::to_string(server->port()),
                                       headers, body));
    return c.Read(method == "HEAD");
  }

  std::unique_ptr<config::Manager> manager;
  std::unique_ptr<SettingsServer> server;

 private:
  // Keeps the settings token as the window receives it.
  struct TokenWindow final : SettingsWindow {
    base::Error Open(std::string_view, std::string_view t, std::string_view) override {
      token = std::string(t);
      return {};
    }
    void Close() override {}
    std::string token;
  };
  TokenWindow window_;
};

}  // namespace talvor::ui::testsupport
