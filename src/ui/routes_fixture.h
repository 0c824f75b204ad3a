#pragma once

// What the route tests share: a configuration manager in the test's HOME, the settings service
// over it on loopback with fake timers and a scripted save dialog, and one-call requests that
// carry the right token for the path.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_decode.h"
#include "config/datadir.h"
#include "config/manager.h"
#include "runtimecontrol/endpoint_file.h"
#include "testing/fake_clock.h"
#include "testing/fake_timers.h"
#include "testing/raw_http.h"
#include "ui/dialogs.h"
#include "ui/settings_server.h"

namespace talvor::ui::routetest {

// Remembers the window's token so the fixture can call the page routes.
class TokenWindow final : public SettingsWindow {
 public:
  base::Error Open(std::string_view, std::string_view token, std::string_view) override {
    std::lock_guard g(mu_);
    token_ = std::string(token);
    return {};
  }
  void Close() override {}
  std::string token() const {
    std::lock_guard g(mu_);
    return token_;
  }

 private:
  mutable std::mutex mu_;
  std::string token_;
};

// The save dialog's answers: a path, or an error (errSaveDialogCanceled for a cancel). The
// answer stands until the next one. The folder chooser is not scripted here.
class ScriptedSaveDialog final : public DialogRunner {
 public:
  void Answer(base::Result<std::string> answer) {
    std::lock_guard g(mu_);
    answer_ = std::move(answer);
  }
  struct Call {
    std::string default_name, prompt;
  };
  std::vector<Call> calls() const {
    std::lock_guard g(mu_);
    return calls_;
  }
  base::Result<std::string> SaveFile(std::string_view name, std::string_view prompt) override {
    std::lock_guard g(mu_);
    calls_.push_back({std::string(name), std::string(prompt)});
    return answer_;
  }
  base::Result<std::string> ChooseFolder() override {
    return base::NewError("folder picker failed: not scripted");
  }

 private:
  mutable std::mutex mu_;
  base::Result<std::string> answer_ = base::Error(errSaveDialogCanceled);
  std::vector<Call> calls_;
};

class RoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_path_ = config::PrepareDefaultStorage().value();
    std::filesystem::create_directories(std::filesystem::path(config_path_).parent_path());
    config::ManagerOptions mo;
    // No keys from the machine or from earlier tests.
    mo.getenv = [](std::string_view) { return std::string(); };
    mo.store = std::make_shared<config::ProcessMemoryCredentialStore>();
    auto m = config::Manager::Load(config_path_, std::move(mo));
    ASSERT_TRUE(m.ok()) << m.error().message();
    manager_ = std::move(m).value();
  }
  void TearDown() override {
    if (server_) server_->Stop();
    server_.reset();
    manager_->Close();
  }

  // Starts the service; options_ may be changed before.
  void Start(history::Log* hist = nullptr) {
    options_.window = &window_;
    options_.clock = &clock_;
    options_.timers = &timers_;
    options_.desktop.dialogs = &dialog_;
    auto s = StartSettingsServer(*manager_, hist, std::nullopt, options_);
    ASSERT_TRUE(s.ok()) << s.error().message();
    server_ = std::move(s).value();
    ASSERT_FALSE(server_->OpenWindow());
    settings_token_ = window_.token();
    auto endpoint = runtimecontrol::Load(manager_->Dir());
    ASSERT_TRUE(endpoint.ok()) << endpoint.error().message();
    control_token_ = endpoint->token;
  }

  // One request on a new connection with the token its path needs.
  testing::RawResponse Call(const std::string& method, const std::string& target,
                            const std::string& body = "",
                            std::vector<std::string> headers = {}) {
    const bool control = target.rfind("/runtime/", 0) == 0;
    headers.push_back(control ? "X-Talvor-Control-Token: " + control_token_
                              : "X-Talvor-Settings-Token: " + settings_token_);
    if (!body.empty()) headers.push_back("Content-Type: application/json");
    testing::RawConnection c(server_->port());
    EXPECT_TRUE(c.connected());
    c.Send(testing::RawRequest(method, target, "127.0.0.1:" + std::to_string(server_->port()),
                               headers, body));
    auto got = c.Read(method == "HEAD");
    EXPECT_TRUE(got) << method << " " << target << ": no answer";
    return got ? *got : testing::RawResponse{};
  }
  // The answer's JSON; a failed parse fails the test.
  static base::json::Value JSONOf(const testing::RawResponse& r) {
    auto v = base::json::Parse(r.body);
    EXPECT_TRUE(v.ok()) << r.body;
    return v.ok() ? *v : base::json::Value();
  }
  // Writes a settings document through the manager, as the page's save does.
  void WriteSettings(const std::function<void(config::WebConfig&)>& change) {
    config::WebConfig cfg = manager_->WebConfig();
    change(cfg);
    ASSERT_FALSE(manager_->WriteWebConfig(cfg));
  }

  std::string config_path_;
  testing::FakeClock clock_{base::Unix(1'760'000'000, 0)};
  testing::FakeTimers timers_{clock_};
  TokenWindow window_;
  ScriptedSaveDialog dialog_;
  SettingsServerOptions options_;
  std::unique_ptr<config::Manager> manager_;
  std::unique_ptr<SettingsServer> server_;
  std::string settings_token_, control_token_;
};

}  // namespace talvor::ui::routetest
