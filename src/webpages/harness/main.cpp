// talvor-web-harness: the real settings service over a seeded temporary HOME, for the browser
// tests. A test tool only; never installed.
//
// It prints one JSON line with its addresses, then reads one command per line on standard
// input and answers each with one JSON line:
//   open-settings [section]   opens the settings window: {"launch_file": <path>}
//   calls                     what was recorded so far: {"processes": [argv...], "calls": [...]},
//                             the processes the desktop layer started and the runtime callbacks
//   quit                      stops the service and removes the HOME (also at end of input)

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "appmode/resolution.h"
#include "base/json.h"
#include "base/strings.h"
#include "config/datadir.h"
#include "config/manager.h"
#include "history/log.h"
#include "history/open_db.h"
#include "seed.h"
#include "base/main_queue.h"
#include "testing/fake_runner.h"
#include "ui/desktop_settings_window.h"
#include "ui/settings_server.h"
#include "windowing/browser_windows.h"
#include "windowing/windows.h"

namespace {

using talvor::base::json::Value;

int Fail(std::string_view what, std::string_view message) {
  std::fprintf(stderr, "talvor-web-harness: %.*s: %.*s\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(message.size()), message.data());
  return 1;
}

void Answer(const Value& v) {
  auto line = talvor::base::json::MarshalLine(v);
  std::fputs(line.ok() ? line->c_str() : "{\"error\":\"encode\"}\n", stdout);
  std::fflush(stdout);
}

Value Error(std::string message) {
  Value v = Value::object();
  v["error"] = std::move(message);
  return v;
}

// What the fake runtime callbacks were asked, in order.
class Recorder {
 public:
  void Add(std::string call, Value value = nullptr) {
    Value v = Value::object();
    v["call"] = std::move(call);
    if (!value.is_null()) v["value"] = std::move(value);
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(v));
  }
  std::vector<Value> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Value> calls_;
};

// A private HOME: nothing reaches the developer's directories or credentials.
std::string MakeHome() {
  char dir[] = "/tmp/talvor-web-harness-XXXXXX";
  if (!mkdtemp(dir)) return "";
  setenv("HOME", dir, 1);
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    unsetenv(v);
  }
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  namespace ui = talvor::ui;
  // --model <id> replaces the seeded configuration's model.
  std::string model = "small";
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--model" && i + 1 < argc) {
      model = argv[++i];
    } else {
      return Fail("usage", "talvor-web-harness [--model <id>]");
    }
  }
  const std::string home = MakeHome();
  if (home.empty()) return Fail("home", "cannot create a temporary HOME");
  struct RemoveHome {
    std::string dir;
    ~RemoveHome() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } remove_home{home};

  auto path = talvor::config::PrepareDefaultStorage();
  if (!path.ok()) return Fail("storage", path.error().message());
  std::filesystem::create_directories(std::filesystem::path(*path).parent_path());
  if (auto err = talvor::webharness::WriteSeedConfig(*path, model)) return Fail("config", err.message());
  auto manager = talvor::config::Manager::Load(*path);
  if (!manager.ok()) return Fail("config", manager.error().message());
  auto log = talvor::history::Open((*manager)->Dir());
  if (!log.ok()) return Fail("history", talvor::history::FormatOpenError(log.error()));
  if (auto err = talvor::webharness::SeedHistory(**log)) return Fail("seed", err.message());

  // The desktop's settings window as browser tabs, with a recording process layer: each opening
  // writes a launch file and records `open <file>` instead of starting a browser.
  talvor::testing::FakeRunner runner;
  runner.AddExecutable("xdg-open", "/usr/bin/xdg-open");
  talvor::base::MainQueue queue;
  std::thread main_thread([&queue] { queue.Run(); });
  struct StopQueue {
    talvor::base::MainQueue& queue;
    std::thread& thread;
    ~StopQueue() {
      queue.Stop();
      thread.join();
    }
  } stop_queue{queue, main_thread};
  talvor::windowing::BrowserWindowBackend backend((*manager)->Dir(), runner);
  talvor::windowing::Windows windows(backend, queue);
  ui::DesktopSettingsWindow window(windows, &backend);

  ui::SettingsServerOptions options;
  options.window = &window;
  auto started = ui::StartSettingsServer(**manager, log->get(), std::nullopt, options);
  if (!started.ok()) return Fail("settings service", started.error().message());
  std::unique_ptr<ui::SettingsServer> server = std::move(started).value();

  Recorder recorder;
  bool cleanup = true;
  std::mutex cleanup_mu;
  server->SetHotkeyCaptureFunc([&](bool active) { recorder.Add("hotkey_capture", active); });
  server->SetHistoryChangedFunc([&] { recorder.Add("history_changed"); });
  server->SetModeResolutionFunc([] {
    talvor::appmode::Resolution r;
    r.current_app.bundle_id = "com.example.notes";
    r.current_app.name = "Notes";
    r.current_app.path = "/Applications/Notes.app";
    r.source_kind = std::string(talvor::appmode::kSourceAuto);
    r.source_mode.id = r.effective_mode.id = "notes";
    r.source_mode.name = r.effective_mode.name = "Notes";
    return r;
  });
  server->SetCleanupStateFuncs(
      [&] {
        std::lock_guard lock(cleanup_mu);
        return cleanup;
      },
      [&](bool enabled) {
        recorder.Add("cleanup_set", enabled);
        std::lock_guard lock(cleanup_mu);
        cleanup = enabled;
        return talvor::base::Error();
      });

  Value ready = Value::object();
  ready["settings_url"] = server->URL();
  ready["home"] = home;
  ready["data_dir"] = (*manager)->Dir();
  Answer(ready);

  std::string line;
  while (std::getline(std::cin, line)) {
    const std::vector<std::string_view> words = talvor::base::Fields(line);
    if (words.empty()) continue;
    const std::string cmd(words[0]);
    if (cmd == "open-settings") {
      const std::string section(words.size() > 1 ? words[1] : std::string_view());
      const std::size_t before = runner.calls().size();
      auto err = section.empty() ? server->OpenWindow() : server->OpenWindowSection(section);
      // The window opens on the main queue: once a no-op after it has run, so has the opening.
      if (!err) err = queue.RunSync([] {});
      const auto calls = runner.calls();
      if (err || calls.size() != before + 1 || calls.back().argv.size() != 2) {
        Answer(Error(err ? err.message() : "the window opened no launch file"));
        continue;
      }
      Value v = Value::object();
      v["launch_file"] = calls.back().argv[1];
      Answer(v);
    } else if (cmd == "calls") {
      Value v = Value::object();
      v["processes"] = Value::array();
      for (const auto& c : runner.calls()) v["processes"].push_back(c.argv);
      v["calls"] = Value::array();
      for (auto& c : recorder.Calls()) v["calls"].push_back(c);
      Answer(v);
    } else if (cmd == "quit") {
      break;
    } else {
      Answer(Error("unknown command " + cmd));
    }
  }
  server->Stop();
  if (auto err = (*log)->Close()) Fail("close", err.message());
  (*manager)->Close();
  Answer(Value::object());
  return 0;
}
