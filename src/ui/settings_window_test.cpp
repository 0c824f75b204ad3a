/*
 * Drives the settings window through the browser backend against a running settings server, with a
 * FakeRunner recording the desktop opener calls. Opening the history section and then running the
 * main queue's pending work leaves exactly one runner call. That call opens a launch file whose
 * refresh target carries a one-time launch code and the section as a URL fragment. The test
 * fetches the launch path twice, checks that only the served page holds the session token, and
 * keeps the token and code out of the file, the argv and the log. It finally checks that a window
 * opened after Stop reaches no runner.
 */
#include "ui/desktop_settings_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/datadir.h"
#include "config/manager.h"
#include "testing/fake_runner.h"
#include "testing/log_capture.h"
#include "testing/raw_http.h"
#include "ui/settings_server.h"

namespace talvor::ui {
namespace {

// Copies the whole file through its stream buffer into a string.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The refresh target written into a launch file.
std::string RefreshTarget(const std::string& html) {
  // The meta refresh content is a zero delay followed by url=. The target runs from just after
  // this marker to the next double quote. If that quote is missing, find gives npos and substr
  // clamps, so the rest of the text is returned.
  const std::string marker = "content=\"0;url=";
  const std::size_t at = html.find(marker);
  // Without the marker the target is empty, so the starts_with check below fails and prints the
  // empty url.
  if (at == std::string::npos) return {};
  const std::size_t from = at + marker.size();
  return html.substr(from, html.find('"', from) - from);
}

TEST(SettingsWindowTest, BrowserTabGetsAOneTimeLaunchLink) {
  talvor::testing::LogCapture log;
  const std::string path = config::PrepareDefaultStorage().value();
  auto manager = config::Manager::Load(path).value();

  talvor::testing::FakeRunner runner;
  runner.AddExecutable("xdg-open", "/usr/bin/xdg-open");
  windowing::BrowserWindowBackend backend(manager->Dir(), runner);
  base::MainQueue queue;
  windowing::Windows windows(backend, queue);
  DesktopSettingsWindow window(windows, &backend);

  SettingsServerOptions options;
  options.window = &window;
  auto server = StartSettingsServer(*manager, nullptr, std::nullopt, options).value();
  ASSERT_FALSE(server->OpenWindowSection("history"));
  queue.RunPending();

  const auto calls = runner.calls();
  ASSERT_EQ(calls.size(), 1u);
  // The argv is expected to be the opener followed by the launch file's path, so argv[1] is the
  // file read next.
  ASSERT_EQ(calls[0].argv.size(), 2u);
  const std::string html = FileText(calls[0].argv[1]);
  const std::string url = RefreshTarget(html);
  // The launch code sits between this prefix and the '#' of the section fragment.
  const std::string prefix = server->URL() + "/?launch=";
  ASSERT_TRUE(url.starts_with(prefix)) << url;
  ASSERT_TRUE(url.ends_with("#section=history")) << url;

  // The browser sends the path and query, never the fragment.
  const std::string target = url.substr(server->URL().size(), url.find('#') - server->URL().size());
  // The raw request's Host header names the loopback address and the server's own port.
  const std::string host = "127.0.0.1:" + std::to_string(server->port());
  auto get = [&] {
    talvor::testing::RawConnection c(server->port());
    c.Send(talvor::testing::RawRequest("GET", target, host));
    return c.Read();
  };
  auto first = get();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_NE(first->body.find("window.__TALVOR_SETTINGS_TOKEN__="), std::string::npos);
  // Sending the same launch path again must give 401, because the first request used up the code.
  auto second = get();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 401);

  // The token is in the served page only: not in the file, the argv or the log.
  const std::string page = first->body;
  // 27 is the length of the marker __TALVOR_SETTINGS_TOKEN__=" including its opening quote, so t
  // points at the token's first character.
  const std::size_t t = page.find("__TALVOR_SETTINGS_TOKEN__=\"") + 27;
  const std::string token = page.substr(t, page.find('"', t) - t);
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(html.find(token), std::string::npos);
  for (const std::string& a : calls[0].argv) EXPECT_EQ(a.find(token), std::string::npos);
  // For a url of the form prefix + "abc#section=history", code is "abc".
  const std::string code = url.substr(prefix.size(), url.find('#') - prefix.size());
  for (const std::string& a : calls[0].argv) EXPECT_EQ(a.find(code), std::string::npos);
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_EQ(line.find(code), std::string::npos) << line;
  }

  // After Stop the window layer has no way left to reach the service.
  server->Stop();
  ASSERT_FALSE(server->OpenWindow());
  queue.RunPending();
  // The runner still has only its one earlier call, so the open after Stop launched nothing.
  EXPECT_EQ(runner.calls().size(), 1u);
  manager->Close();
}

}  // namespace
}  // namespace talvor::ui
