// talvor-web-harness: the real settings service over a seeded temporary HOME, for the browser
// tests. A test tool only; never installed.
//
// It prints one JSON line with its addresses, then reads one command per line on standard
// input and answers each with one JSON line:
//   open-settings [section]   opens the settings window: {"launch_file": <path>}
//   calls                     what was recorded so far: {"processes": [argv...], "calls": [...]},
//                             the processes the desktop layer started and the runtime callbacks
//   open-onboarding           opens the onboarding window: {"launch_file": <path>}
//   permissions <0|1> <mic>   Accessibility trusted or not, and the microphone status
//   capturer <state>          the capturer's state: idle, recording or processing
//   download-step <fraction>  moves the running model download; download-fail <text> ends it
//                             with an error; download-finish writes the model file and ends it
//   onboarding                {"needed": ..., "toggles": n, "captures": [...]}
//   dialog path <p> | dialog cancel | dialog error <text>
//                             queues the answer of the next native dialog (save or folder)
//   launch supported <0|1>    whether launch at login is supported
//   launch refuse <text>      the next change of launch at login fails with that message
//   model-file <id>           puts a model file of the catalog's size in place (installed):
//                             {"path": <file>}
//   llm-requests              what the fake provider and the fake Ollama were asked:
//                             {"provider": [...], "ollama": [...]}, each {method, path, authorization}
//   reset [model]             back to the seeded configuration (with that model, if given), UI
//                             state, history and fakes; `calls` then lists only what came after
//                             (tests share one harness)
//   add-entry <text>          adds a voice dictation to the history: {"id": n}
//   quit                      stops the services and removes the HOME (also at end of input)
//
// The ready line also names the fake LLM provider (OpenAI style, two models at /v1/models) and
// the fake Ollama (two models, answers any chat) on loopback: "provider_url", "ollama_url".

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appmode/resolution.h"
#include "base/json.h"
#include "base/strings.h"
#include "config/datadir.h"
#include "config/manager.h"
#include "config/state.h"
#include "store/issue.h"
#include "history/entry.h"
#include "history/log.h"
#include "history/open_db.h"
#include "onboarding/paths.h"
#include "onboarding/server.h"
#include "appactivation/installed.h"
#include "fake_jobs.h"
#include "fixture_apps.h"
#include "stepped_download.h"
#include "seed.h"
#include "base/main_queue.h"
#include "launchonlogin/launchonlogin.h"
#include "models/catalog.h"
#include "testing/fake_llm_server.h"
#include "testing/fake_runner.h"
#include "testing/scripted_dialogs.h"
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
  void Clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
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
  // --model <id> replaces the seeded configuration's model; --history-issue serves the settings
  // as if the history store had failed to open.
  std::string model = "small";
  bool history_issue = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--model" && i + 1 < argc) {
      model = argv[++i];
    } else if (std::string_view(argv[i]) == "--history-issue") {
      history_issue = true;
    } else {
      return Fail("usage", "talvor-web-harness [--model <id>] [--history-issue]");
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
  // The HOME is thrown away at the end, and every reset writes the seed again: waiting for the
  // disk at each of those commits was most of what a reset cost.
  if (auto off = (*log)->db().Exec("PRAGMA synchronous = OFF"); !off.ok()) {
    return Fail("history", off.error().message());
  }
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

  // The onboarding service with fake permissions, devices, capturer and download.
  std::atomic<bool> accessibility{true};
  std::mutex fakes_mu;
  std::string microphone = "authorized";
  std::string capturer = "idle";
  std::string device = "Default";
  int toggles = 0;
  std::vector<bool> captures;
  talvor::webharness::SteppedDownload download;
  talvor::windowing::DesktopWindow onboarding_window(talvor::windowing::WindowKind::kOnboarding,
                                                     windows, &backend);
  talvor::onboarding::RunOptions onboarding_options;
  onboarding_options.permissions.accessibility = [&] { return accessibility.load(); };
  onboarding_options.permissions.open_accessibility = [] { return talvor::base::Error(); };
  onboarding_options.permissions.microphone_status = [&] {
    std::lock_guard lock(fakes_mu);
    return microphone;
  };
  onboarding_options.permissions.request_microphone = [&] {
    std::lock_guard lock(fakes_mu);
    return talvor::audio::PermissionAnswer{microphone == "authorized", {}};
  };
  onboarding_options.permissions.open_microphone = [] { return talvor::base::Error(); };
  onboarding_options.runner = &runner;
  onboarding_options.window = &onboarding_window;
  onboarding_options.download = [&download](std::string_view id, std::string_view dir,
                                            talvor::models::ProgressFunc progress) {
    return download.Run(id, dir, progress);
  };
  auto onboarding_started = talvor::onboarding::Run(
      **manager, [] { return std::vector<std::string>{"Default", "USB Microphone"}; },
      [&](std::string_view name) -> talvor::base::Error {
        if (name != "Default" && name != "USB Microphone") {
          return talvor::base::Error::New("unknown input device \"" + std::string(name) + "\"");
        }
        std::lock_guard lock(fakes_mu);
        device = std::string(name);
        return {};
      },
      [&] {
        std::lock_guard lock(fakes_mu);
        return capturer;
      },
      onboarding_options);
  if (!onboarding_started.ok()) return Fail("onboarding service", onboarding_started.error().message());
  std::unique_ptr<talvor::onboarding::Server> onboarding = std::move(onboarding_started).value();
  // Runs before the service goes away on any return: its download workers wait on the fake.
  struct StopDownloads {
    talvor::webharness::SteppedDownload& download;
    ~StopDownloads() { download.Stop(); }
  } stop_downloads{download};
  onboarding->SetCapturerToggleFunc([&] {
    std::lock_guard lock(fakes_mu);
    ++toggles;
    return talvor::base::Error();
  });
  onboarding->SetHotkeyCaptureFunc([&](bool active) {
    std::lock_guard lock(fakes_mu);
    captures.push_back(active);
  });

  ui::SettingsServerOptions options;
  options.window = &window;
  // The desktop routes over fakes: recorded processes, scripted dialogs, fixture application
  // bundles in the HOME, launch at login in memory, and a command-line link inside the HOME.
  talvor::testing::ScriptedDialogs dialogs;
  Recorder recorder;
  struct {
    bool supported = true;
    bool enabled = false;
    std::string refusal;  // answers the next change once
  } launch;
  const auto launch_state = [&launch] {
    talvor::launchonlogin::Outcome o;
    o.state.supported = launch.supported;
    o.state.enabled = launch.supported && launch.enabled;
    o.state.registered = o.state.enabled;
    o.state.matches_current_app = true;
    if (!launch.supported) o.state.message = "Launch at login is not supported here.";
    return o;
  };
  options.desktop.runner = &runner;
  options.desktop.dialogs = &dialogs;
  auto apps_root = talvor::webharness::WriteFixtureApps(home);
  if (!apps_root.ok()) return Fail("apps", apps_root.error().message());
  options.desktop.installed_apps = [root = *apps_root] {
    return talvor::base::Result<std::vector<talvor::appactivation::App>>(
        talvor::appactivation::ScanInstalledApps({root}));
  };
  options.desktop.launch_status = [&] {
    recorder.Add("launch_status");
    std::lock_guard lock(fakes_mu);
    return launch_state();
  };
  options.desktop.launch_set = [&](bool enabled) {
    recorder.Add("launch_set", enabled);
    std::lock_guard lock(fakes_mu);
    if (!launch.refusal.empty()) {
      talvor::launchonlogin::Outcome o = launch_state();
      o.state.message = std::exchange(launch.refusal, std::string());
      o.err = talvor::launchonlogin::NewError(talvor::launchonlogin::ErrorKind::kPermission,
                                              talvor::base::Error::New(o.state.message));
      return o;
    }
    if (launch.supported) launch.enabled = enabled;
    return launch_state();
  };
  // The installer links the command line to this program, so the link's target exists.
  options.desktop.cli_link_path = home + "/bin/talvor";
  options.desktop.install_cli = [&recorder, link = options.desktop.cli_link_path] {
    recorder.Add("install_cli");
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(link).parent_path(), ec);
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) std::filesystem::create_symlink(self, link, ec);
    if (ec) return talvor::base::Error::New("cannot link " + link + ": " + ec.message());
    return talvor::base::Error();
  };

  // The LLM services on loopback.
  talvor::testing::FakeLLMServer provider;
  talvor::testing::FakeLLMServer ollama;
  if (!provider.started() || !ollama.started()) return Fail("fake llm", "cannot listen on loopback");
  provider.Route("/v1/models", {.body = R"({"object":"list","data":[{"id":"gateway-small","object":"model"},)"
                                        R"({"id":"gateway-large","object":"model"}]})"});
  ollama.Route("/api/tags", {.body = R"({"models":[{"name":"llama3.2","size":1},{"name":"qwen2.5","size":1}]})"});
  ollama.Route("/api/chat",
               {.body = R"({"model":"llama3.2","message":{"role":"assistant","content":"OK"},"done":true})"});

  std::optional<talvor::store::Issue> issue;
  if (history_issue) {
    issue = talvor::store::NewIssue("history", "store_corrupt_or_unreadable", "sqlite_corrupt",
                                    "The history database is damaged.", (*log)->path(), 0, 0);
    issue->report_path = home + "/history-issue.json";
  }
  auto started = ui::StartSettingsServer(**manager, history_issue ? nullptr : log->get(), issue, options);
  if (!started.ok()) return Fail("settings service", started.error().message());
  std::unique_ptr<ui::SettingsServer> server = std::move(started).value();

  server->SetTranscribeFunc(talvor::webharness::FakeTranscribe(**log));
  server->SetWatchFolderReplayFunc(talvor::webharness::FakeReplay());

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
  ready["onboarding_url"] = onboarding->URL();
  ready["home"] = home;
  ready["data_dir"] = (*manager)->Dir();
  ready["provider_url"] = provider.URL();
  ready["ollama_url"] = ollama.URL();
  Answer(ready);

  std::size_t processes_from = 0;
  std::size_t dialogs_from = 0;
  std::size_t provider_from = 0;
  std::size_t ollama_from = 0;
  std::vector<std::string> model_files;  // put in place by model-file; reset removes them
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::vector<std::string_view> words = talvor::base::Fields(line);
    if (words.empty()) continue;
    const std::string cmd(words[0]);
    const std::string arg(words.size() > 1 ? words[1] : std::string_view());
    if (cmd == "open-settings" || cmd == "open-onboarding") {
      const std::size_t before = runner.calls().size();
      auto err = cmd == "open-onboarding" ? onboarding->OpenWindow()
                 : arg.empty()            ? server->OpenWindow()
                                          : server->OpenWindowSection(arg);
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
      const auto processes = runner.calls();
      for (std::size_t i = processes_from; i < processes.size(); ++i) {
        v["processes"].push_back(processes[i].argv);
      }
      v["calls"] = Value::array();
      for (auto& c : recorder.Calls()) v["calls"].push_back(c);
      v["dialogs"] = Value::array();
      const auto asked = dialogs.asked();
      for (std::size_t i = dialogs_from; i < asked.size(); ++i) {
        const auto& d = asked[i];
        Value a = Value::object();
        a["dialog"] = d.dialog;
        a["default_name"] = d.default_name;
        v["dialogs"].push_back(std::move(a));
      }
      Answer(v);
    } else if (cmd == "permissions" && words.size() == 3) {
      accessibility = words[1] == "1";
      {
        std::lock_guard lock(fakes_mu);
        microphone = std::string(words[2]);
      }
      Answer(Value::object());
    } else if (cmd == "capturer" && words.size() == 2) {
      {
        std::lock_guard lock(fakes_mu);
        capturer = arg;
      }
      Answer(Value::object());
    } else if (cmd == "download-step" && words.size() == 2) {
      download.Step(std::stod(arg));
      Answer(Value::object());
    } else if (cmd == "download-fail") {
      download.Fail(std::string(talvor::base::TrimSpace(std::string_view(line).substr(line.find(cmd) + cmd.size()))));
      Answer(Value::object());
    } else if (cmd == "download-finish") {
      download.Finish();
      Answer(Value::object());
    } else if (cmd == "onboarding") {
      auto needed = talvor::onboarding::NeedsOnboarding((*manager)->Dir());
      Value v = Value::object();
      v["needed"] = needed.ok() && *needed;
      std::lock_guard lock(fakes_mu);
      v["toggles"] = toggles;
      v["captures"] = Value::array();
      for (bool c : captures) v["captures"].push_back(c);
      v["device"] = device;
      Answer(v);
    } else if (cmd == "dialog" && words.size() >= 2) {
      if (arg == "path" && words.size() == 3) {
        dialogs.QueuePath(std::string(words[2]));
      } else if (arg == "cancel") {
        dialogs.QueueCancel();
      } else if (arg == "error" && words.size() >= 3) {
        dialogs.QueueError(std::string(talvor::base::TrimSpace(std::string_view(line).substr(line.find("error") + 5))));
      } else {
        Answer(Error("usage: dialog path <p> | dialog cancel | dialog error <text>"));
        continue;
      }
      Answer(Value::object());
    } else if (cmd == "add-entry" && words.size() >= 2) {
      talvor::history::Entry e;
      e.mode_id = "standard";
      e.mode_name = "Standard";
      e.source = "voice";
      e.raw_text = e.replacement_text = e.processed_text =
          std::string(talvor::base::TrimSpace(std::string_view(line).substr(line.find(cmd) + cmd.size())));
      auto id = (*log)->AddEntry(e, 0);
      if (!id.ok()) {
        Answer(Error(id.error().message()));
        continue;
      }
      Value v = Value::object();
      v["id"] = *id;
      Answer(v);
    } else if (cmd == "launch" && words.size() >= 3 && (arg == "supported" || arg == "refuse")) {
      std::lock_guard lock(fakes_mu);
      if (arg == "supported") {
        launch.supported = words[2] == "1";
      } else {
        launch.refusal = std::string(
            talvor::base::TrimSpace(std::string_view(line).substr(line.find("refuse") + 6)));
      }
      Answer(Value::object());
    } else if (cmd == "model-file" && words.size() == 2) {
      if (auto err = talvor::webharness::WriteModelFile((*manager)->ModelsDir(), arg)) {
        Answer(Error(err.message()));
        continue;
      }
      Value v = Value::object();
      v["path"] = model_files.emplace_back(talvor::models::ResolvePath((*manager)->ModelsDir(), arg));
      Answer(v);
    } else if (cmd == "llm-requests") {
      Value v = Value::object();
      const auto list_of = [](const talvor::testing::FakeLLMServer& server, std::size_t from) {
        Value list = Value::array();
        const auto requests = server.requests();
        for (std::size_t i = from; i < requests.size(); ++i) {
          const auto& r = requests[i];
          Value item = Value::object();
          item["method"] = r.method;
          item["path"] = r.path;
          item["authorization"] = r.Header("Authorization");
          list.push_back(std::move(item));
        }
        return list;
      };
      v["provider"] = list_of(provider, provider_from);
      v["ollama"] = list_of(ollama, ollama_from);
      Answer(v);
    } else if (cmd == "reset") {
      std::error_code ec;
      talvor::base::Error err = talvor::webharness::WriteSeedConfig(*path, arg.empty() ? model : arg);
      if (!err) {
        (*manager)->ReloadNow();
        std::filesystem::remove(std::filesystem::path((*manager)->Dir()) / talvor::config::kStateFileName, ec);
        err = talvor::webharness::ClearHistory(**log);
      }
      if (!err) err = talvor::webharness::SeedHistory(**log);
      if (!err) {
        err = (*manager)->UpdateRulePackages([](const auto&) {
          return talvor::base::Result<std::vector<talvor::config::RulePackage>>(
              std::vector<talvor::config::RulePackage>{});
        });
      }
      if (!err) {
        err = (*manager)->UpdateModePackages([](const auto&) {
          return talvor::base::Result<std::vector<talvor::config::CommunityModePackage>>(
              std::vector<talvor::config::CommunityModePackage>{});
        });
      }
      if (err) {
        Answer(Error(err.message()));
        continue;
      }
      accessibility = true;
      {
        std::lock_guard lock(fakes_mu);
        microphone = "authorized";
        capturer = "idle";
        device = "Default";
        toggles = 0;
        captures.clear();
        launch = {};
      }
      {
        std::lock_guard lock(cleanup_mu);
        cleanup = true;
      }
      recorder.Clear();
      for (const std::string& f : std::exchange(model_files, {})) std::filesystem::remove(f, ec);
      std::filesystem::remove(options.desktop.cli_link_path, ec);
      provider_from = provider.requests().size();
      ollama_from = ollama.requests().size();
      processes_from = runner.calls().size();
      dialogs_from = dialogs.asked().size();
      Answer(Value::object());
    } else if (cmd == "quit") {
      break;
    } else {
      Answer(Error("unknown command " + cmd));
    }
  }
  download.Stop();
  onboarding->Stop();
  onboarding.reset();
  server->Stop();
  if (auto err = (*log)->Close()) Fail("close", err.message());
  (*manager)->Close();
  Answer(Value::object());
  return 0;
}
