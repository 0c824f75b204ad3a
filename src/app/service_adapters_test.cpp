/*
 * Tests that the settings and onboarding adapters reach real servers. Each test loads a config
 * from freshly prepared storage, starts the real server with a fake window that records calls, and
 * hands the server to the adapter. It then checks that calls through the adapter show up on the
 * server, that windows open at the server's URL, and that Stop closes the window.
 */
#include "app/service_adapters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "config/datadir.h"
#include "config/manager.h"
#include "onboarding/server.h"

namespace talvor::app {
namespace {

// Records each Open as "url token section" and counts closes. The mutex guards both, in case the
// server calls from threads of its own.
class OpenedWindows final : public windowing::ServiceWindow {
 public:
  base::Error Open(std::string_view url, std::string_view token, std::string_view section) override {
    std::lock_guard lock(mu_);
    opened.push_back(std::string(url) + " " + std::string(token) + " " + std::string(section));
    return {};
  }
  void Close() override {
    std::lock_guard lock(mu_);
    ++closes;
  }
  std::vector<std::string> opened;
  int closes = 0;

 private:
  std::mutex mu_;
};

class AdapterTest : public ::testing::Test {
 protected:
  // Prepares default storage, makes sure its directory exists and loads the config each test
  // starts its server with. TearDown closes it.
  void SetUp() override {
    const std::string path = config::PrepareDefaultStorage().value();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    cfg_ = config::Manager::Load(path).value();
  }
  void TearDown() override { cfg_->Close(); }

  std::unique_ptr<config::Manager> cfg_;
  OpenedWindows window_;
};

TEST_F(AdapterTest, SettingsServiceReachesTheRealServer) {
  ui::SettingsServerOptions options;
  options.window = &window_;
  auto started = ui::StartSettingsServer(*cfg_, nullptr, std::nullopt, options);
  ASSERT_TRUE(started.ok()) << started.error().message();
  // The raw pointer is taken before the move, so the test can still inspect the server the adapter
  // now owns.
  ui::SettingsServer* raw = started.value().get();
  SettingsServerService service(std::move(started).value());

  bool flag = true;
  service.SetCleanupStateFuncs([&] { return flag; }, [&](bool v) {
    flag = v;
    return base::Error();
  });
  auto callbacks = raw->callbacks();
  ASSERT_TRUE(callbacks->cleanup_get && callbacks->cleanup_set);
  // A false Error means success. Setting false through the server's callback and then reading
  // false back proves that both functions set through the adapter arrived.
  EXPECT_FALSE(callbacks->cleanup_set(false));
  EXPECT_FALSE(callbacks->cleanup_get());

  // The window opens at the service's own address; the token is the one the page is served with.
  ASSERT_FALSE(service.OpenWindow());
  // The section is given with spaces around it. The window record ends in " history", and the
  // pending section reads "history", so the server trims it.
  ASSERT_FALSE(service.OpenWindowSection(" history "));
  ASSERT_EQ(window_.opened.size(), 2u);
  const std::string prefix = raw->URL() + " ";
  EXPECT_TRUE(window_.opened[0].starts_with(prefix)) << window_.opened[0];
  EXPECT_TRUE(window_.opened[1].ends_with(" history")) << window_.opened[1];
  EXPECT_EQ(raw->consumePendingSection(), "history");

  service.Stop();
  // Stop on the adapter closes the window the server opened, exactly once.
  EXPECT_EQ(window_.closes, 1);
}

TEST_F(AdapterTest, OnboardingServiceReachesTheRealServer) {
  onboarding::RunOptions options;
  options.window = &window_;
  auto started = onboarding::Run(*cfg_, nullptr, nullptr, nullptr, options);
  ASSERT_TRUE(started.ok()) << started.error().message();
  const std::string url = started.value()->URL();
  OnboardingServerService service(std::move(started).value());

  EXPECT_EQ(service.url(), url);
  ASSERT_FALSE(service.OpenWindow());
  ASSERT_EQ(window_.opened.size(), 1u);
  EXPECT_TRUE(window_.opened[0].starts_with(url + " ")) << window_.opened[0];
  service.Stop();
  // Only at least one close is required from the onboarding server's Stop.
  EXPECT_GE(window_.closes, 1);
}

}  // namespace
}  // namespace talvor::app
