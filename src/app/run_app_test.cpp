/*
 * Tests for runApp's start-up and shutdown on a headless platform. Each test builds a home
 * directory with a config and, usually, a finished-onboarding state. It runs runApp on its own
 * thread through AppRun and waits for the menu build callback, which captures the MenuBuildInputs.
 * It then clicks Quit and checks the exit status, the log file, the runtime endpoint file and the
 * platform fakes. Tests whose start-up ends before a menu exists call runApp directly on the test
 * thread. The Kept wrappers hand runApp services that the test still owns, so their recorded calls
 * can be read after runApp has destroyed the wrapper.
 */
#include "app/run_app.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/signal_quit.h"
#include "app/upload_transcribe.h"
#include "audio/capturer.h"
#include "base/stop_signal.h"
#include "config/datadir.h"
#include "config/manager.h"
#include "history/log.h"
#include "notify/notify.h"
#include "testing/files.h"
#include "testing/headless_platform.h"
#include "testing/log_capture.h"
#include "testing/manual_backend.h"
#include "transcribe/transcriber.h"
#include "testing/recording_services.h"
#include "ui/settings_server.h"

namespace talvor::app {
namespace {

namespace fs = std::filesystem;
using talvor::testing::ReadAll;
using talvor::testing::WriteAll;

// A home with config.yaml (models in the home) and, unless told otherwise, a state.json that
// says onboarding is done.
class StartupHome {
 public:
  // The home is the parent of the prepared config path. The models directory is created up front
  // so Config can point at a directory that already exists.
  StartupHome() {
    config_path_ = config::PrepareDefaultStorage().value();
    dir_ = fs::path(config_path_).parent_path().string();
    models_ = dir_ + "/models";
    fs::create_directories(models_);
  }
  // Writes a config that selects model "small" from this home's models directory. Any extra text
  // is appended as further YAML lines.
  void Config(const std::string& extra = "") {
    WriteAll(config_path_, "models_dir: " + models_ + "\nmodel: small\n" + extra);
  }
  // Version 1 marks onboarding as finished. Tests that skip this call leave no state file, and
  // then runApp treats onboarding as needed.
  void OnboardingDone() { WriteAll(dir_ + "/state.json", "{\"onboarding_version\": 1}\n"); }
  // The configured model's file, as a sparse file.
  std::string Model() {
    // Loads the config only to ask where the configured model lives, so the file is created
    // exactly where runApp will look. The manager is closed before the file is written.
    auto cfg = config::Manager::Load(config_path_).value();
    const std::string path = cfg->ModelPath();
    cfg->Close();
    fs::create_directories(fs::path(path).parent_path());
    WriteAll(path, "");
    // Grows the empty file to 1 << 20 = 1048576 bytes. The content is never a real model; the
    // recogniser fake decides whether loading succeeds.
    fs::resize_file(path, 1 << 20);
    return path;
  }
  // The log that runApp writes under the home. It is read only after the run has produced the
  // lines being checked.
  std::string Log() const { return ReadAll(dir_ + "/logs/talvor.log"); }
  // Going by these tests, the file exists while runApp is running and is removed by Quit or when
  // start-up ends early.
  bool EndpointExists() const { return fs::exists(dir_ + "/runtime-control.json"); }
  const std::string& config_path() const { return config_path_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string config_path_, dir_, models_;
};

// Hands start-up a service the test keeps, so the calls stay readable after runApp returns.
class KeptWatch final : public WatchFolderManager {
 public:
  // Holds a reference only, so the test's manager must outlive this wrapper. Every override
  // forwards unchanged.
  explicit KeptWatch(WatchFolderManager& w) : w_(w) {}
  base::Error Start() override { return w_.Start(); }
  base::Error UpdateFolders(const std::vector<config::WatchFolder>& f) override { return w_.UpdateFolders(f); }
  watchfolders::ReplayResult ReplayFolder(std::string_view id, std::string_view action,
                                          const processing::ReprocessSelectors& sel, std::string_view model,
                                          const filebatch::Reporter& rep) override {
    return w_.ReplayFolder(id, action, sel, model, rep);
  }
  void SetReprocessConfig(ProcessorPtr c, std::string p, std::string pr, std::string m) override {
    w_.SetReprocessConfig(std::move(c), std::move(p), std::move(pr), std::move(m));
  }
  void SetHistoryChangedFunc(std::function<void()> fn) override { w_.SetHistoryChangedFunc(std::move(fn)); }
  base::Error Close() override { return w_.Close(); }

 private:
  WatchFolderManager& w_;
};

// Same pattern for onboarding: runApp owns and destroys this wrapper, while the test keeps the
// recording service and can count its Stop calls afterwards.
class KeptOnboarding final : public OnboardingService {
 public:
  explicit KeptOnboarding(OnboardingService& o) : o_(o) {}
  void SetCapturerToggleFunc(std::function<base::Error()> fn) override { o_.SetCapturerToggleFunc(std::move(fn)); }
  void SetHotkeyCaptureFunc(std::function<void(bool)> fn) override { o_.SetHotkeyCaptureFunc(std::move(fn)); }
  std::string url() const override { return o_.url(); }
  base::Error OpenWindow() override { return o_.OpenWindow(); }
  void Stop() override { o_.Stop(); }

 private:
  OnboardingService& o_;
};

// runApp on a thread of its own, as the process's main thread would run it.
class AppRun {
 public:
  // The test's menu_build is wrapped. The wrapper first stores the inputs, then runs the test's
  // callback, and only then fulfils ready_. Because of that order, inputs() is complete by the
  // time WaitReady returns. std::launch::async starts runApp on a new thread at once, as the
  // process's main thread would.
  AppRun(testing::HeadlessPlatform& p, const std::string& config_path, AppParts parts = {}) : p_(p) {
    MenuBuildFunc inner = std::move(parts.menu_build);
    parts.menu_build = [this, inner](const MenuBuildInputs& in) {
      inputs_ = in;
      if (inner) inner(in);
      ready_.set_value();
    };
    status_ = std::async(std::launch::async,
                         [this, config_path, parts = std::move(parts)] { return runApp(p_, config_path, parts); });
  }
  // If neither Quit nor Status has taken the result, the future is still valid. The destructor
  // then quits through the menu model and waits, so runApp never outlives the test's locals, even
  // after a failed assertion.
  ~AppRun() {
    if (status_.valid()) {
      p_.menu_model().Quit();
      status_.wait();
    }
  }
  // True once the menu build has run.
  bool WaitReady() { return ready_.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready; }
  const MenuBuildInputs& inputs() const { return inputs_; }
  // Quit as the user would, then the status.
  int Quit() {
    ui::MenuModel& m = p_.menu_model();
    const ui::ItemId quit = WaitForItem("Quit");
    EXPECT_NE(quit, 0);
    EXPECT_TRUE(m.WaitForListener(quit, base::kSecond * 30));
    EXPECT_TRUE(m.Click(quit));
    return Status();
  }
  // A future can be read only once. After this call the destructor no longer tries to quit.
  int Status() { return status_.get(); }

 private:
  // The tray appends Quit right after the menu build returns, on the ready task.
  ui::ItemId WaitForItem(std::string_view title) {
    // Blocks until an item with this title is listed, and gives 0 on timeout so no lookup is made.
    if (!p_.items().WaitFor(title)) return 0;
    return p_.menu_model().Find(title);
  }

  testing::HeadlessPlatform& p_;
  // Fulfilled from runApp's thread inside the wrapped menu build, after inputs_ has been written.
  std::promise<void> ready_;
  MenuBuildInputs inputs_;
  std::future<int> status_;
};

// There is a config and onboarding is done, but no model file exists. The transcriber slot stays
// empty while settings and history still start, and no load is attempted. Onboarding is not
// active, so trust is asked for exactly once. The endpoint exists while running and is gone after
// Quit.
TEST(RunApp, MissingModelIsLoggedTheMenuShowsAndQuitRemovesTheEndpoint) {
  StartupHome home;
  home.Config();
  home.OnboardingDone();
  testing::HeadlessPlatform p;
  AppRun run(p, home.config_path());
  ASSERT_TRUE(run.WaitReady());
  EXPECT_EQ(run.inputs().transcriber->Get(), nullptr);
  EXPECT_NE(run.inputs().settings, nullptr);
  EXPECT_NE(run.inputs().history, nullptr);
  EXPECT_FALSE(run.inputs().onboarding_active);
  EXPECT_EQ(run.inputs().onboarding, nullptr);
  EXPECT_TRUE(home.EndpointExists());
  EXPECT_EQ(run.Quit(), 0);
  EXPECT_FALSE(home.EndpointExists());
  EXPECT_NE(home.Log().find(kModelNotFoundLine), std::string::npos);
  EXPECT_EQ(home.Log().find("loading model:"), std::string::npos);
  EXPECT_EQ(p.accessibility_fake.prompts(), 1);
  EXPECT_TRUE(p.exits().empty());
}

// The menu build swaps a second model into the slot and closes the one Replace returns. The
// expected event order proves the rest: the configured model loads first and is freed in the
// callback, so one model is live at ready. runApp frees the second one at exit, whatever the slot
// holds by then.
TEST(RunApp, LoadsTheConfiguredModelAndClosesWhateverTheSlotHoldsAtExit) {
  StartupHome home;
  home.Config();
  home.OnboardingDone();
  const std::string model = home.Model();
  const std::string later = home.dir() + "/models/later.bin";
  WriteAll(later, "m");
  testing::HeadlessPlatform p;
  AppParts parts;
  parts.menu_build = [&](const MenuBuildInputs& in) {
    // A model download fills the slot again after start-up.
    auto t = transcribe::Transcriber::New(later, base::Duration{}, {&p.recogniser_fake, nullptr}).value();
    // Replace returns the model the slot held before. The callback closes it, because the slot
    // only closes what it holds at exit.
    if (auto old = in.transcriber->Replace(std::shared_ptr<transcribe::RuntimeModel>(std::move(t)))) old->Close();
  };
  AppRun run(p, home.config_path(), parts);
  ASSERT_TRUE(run.WaitReady());
  EXPECT_EQ(p.recogniser_fake.live_models(), 1);
  EXPECT_EQ(run.Quit(), 0);
  EXPECT_EQ(p.recogniser_fake.live_models(), 0);
  EXPECT_EQ(p.recogniser_fake.events(),
            (std::vector<std::string>{"load " + model, "load " + later, "free " + model, "free " + later}));
  EXPECT_TRUE(p.recogniser_fake.suppressed());
  const std::string log = home.Log();
  EXPECT_NE(log.find("loading model: small"), std::string::npos);
  EXPECT_NE(log.find("model loaded"), std::string::npos);
}

// The fake rejects every load. runApp renames the file to <model>.invalid-<digits>, leaves the
// slot empty, sends a notification and keeps starting up.
TEST(RunApp, AnUnloadableModelIsMovedAsideAndStartUpGoesOn) {
  StartupHome home;
  home.Config();
  home.OnboardingDone();
  const std::string model = home.Model();
  testing::HeadlessPlatform p;
  p.recogniser_fake.FailLoad("not a model");
  AppRun run(p, home.config_path());
  ASSERT_TRUE(run.WaitReady());
  EXPECT_EQ(run.inputs().transcriber->Get(), nullptr);
  EXPECT_FALSE(fs::exists(model));
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(fs::path(model).parent_path())) {
    const std::string name = e.path().string();
    // rfind with position 0 is a prefix test: it keeps only entries named model + ".invalid-".
    if (name.rfind(model + ".invalid-", 0) == 0) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  // The stamp is everything after ".invalid-". It must be non-empty and contain only decimal
  // digits.
  const std::string stamp = aside[0].substr(model.size() + std::string(".invalid-").size());
  EXPECT_FALSE(stamp.empty());
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
  // The notification is delivered off the start-up path, so the test waits for it instead of
  // reading the deliveries at once.
  ASSERT_TRUE(p.notifier_fake.WaitFor(1));
  EXPECT_EQ(p.notifier_fake.deliveries()[0].title, "Talvor");
  EXPECT_EQ(run.Quit(), 0);
}

// 8192 bytes of 0x42 make history.db unreadable. The settings factory records the issue it is
// handed and whether it got a history log. It still returns a service, so start-up carries on.
TEST(RunApp, ATypedHistoryIssueReachesTheSettingsServiceAndHistoryStaysOff) {
  StartupHome home;
  home.Config();
  home.OnboardingDone();
  WriteAll(home.dir() + "/history.db", std::string(8192, '\x42'));
  testing::HeadlessPlatform p;
  std::optional<store::Issue> handed;
  bool had_history = true;
  p.settings = [&](config::Manager&, history::Log* hist, std::optional<store::Issue> issue)
      -> base::Result<std::unique_ptr<SettingsService>> {
    handed = issue;
    had_history = hist != nullptr;
    return std::unique_ptr<SettingsService>(std::make_unique<testing::RecordingSettingsService>());
  };
  AppRun run(p, home.config_path());
  ASSERT_TRUE(run.WaitReady());
  EXPECT_EQ(run.inputs().history, nullptr);
  EXPECT_EQ(run.Quit(), 0);
  ASSERT_TRUE(handed.has_value());
  EXPECT_EQ(handed->kind, "store_corrupt_or_unreadable");
  EXPECT_FALSE(had_history);
  EXPECT_NE(home.Log().find("history: unavailable: "), std::string::npos);
}

// No trust, with onboarding done: runApp prints its two accessibility lines, exits with 0 and
// never builds the menu. It therefore runs on the test thread, and its output is captured in
// memory through open_memstream.
TEST(RunApp, UntrustedWithOnboardingDonePrintsTwoLinesAndEndsWithoutTheEndpoint) {
  StartupHome home;
  home.Config();
  home.OnboardingDone();
  testing::HeadlessPlatform p;
  p.accessibility_fake.SetTrusted(false);
  char* buf = nullptr;
  size_t len = 0;
  p.out = open_memstream(&buf, &len);
  bool built = false;
  AppParts parts;
  parts.menu_build = [&](const MenuBuildInputs&) { built = true; };
  const int status = runApp(p, home.config_path(), parts);
  // fclose flushes the stream and sets buf and len; both may be read only after this call.
  std::fclose(p.out);
  const std::string out(buf, len);
  std::free(buf);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(p.exits(), std::vector<int>{0});
  EXPECT_FALSE(built);
  EXPECT_FALSE(home.EndpointExists());
  // The log file's own line goes first; the two lines end the output.
  const std::string want = std::string(kAccessibilityLine1) + "\n" + std::string(kAccessibilityLine2) + "\n";
  ASSERT_GE(out.size(), want.size());
  EXPECT_EQ(out.substr(out.size() - want.size()), want);
  EXPECT_EQ(out.substr(0, out.size() - want.size()).rfind("log file: ", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
}

// A directory named state.json cannot be read, so reading the state fails. The failure is logged
// and onboarding counts as not needed. The onboarding factory must never run, and trust is asked
// for once as usual.
TEST(RunApp, AnUnreadableStateCountsAsOnboardingNotNeeded) {
  StartupHome home;
  home.Config();
  fs::create_directories(home.dir() + "/state.json");  // a directory cannot be read as a file
  testing::HeadlessPlatform p;
  bool onboarding_started = false;
  p.onboarding = [&](config::Manager&, auto, auto, auto) -> base::Result<std::unique_ptr<OnboardingService>> {
    onboarding_started = true;
    return base::Errorf("not expected");
  };
  AppRun run(p, home.config_path());
  ASSERT_TRUE(run.WaitReady());
  EXPECT_FALSE(run.inputs().onboarding_active);
  EXPECT_EQ(run.Quit(), 0);
  EXPECT_FALSE(onboarding_started);
  EXPECT_EQ(p.accessibility_fake.prompts(), 1);
  EXPECT_NE(home.Log().find("onboarding: could not read state: "), std::string::npos);
}

// No state file means onboarding is needed. The trust prompt is then skipped, even though the
// platform reports no trust.
TEST(RunApp, OnboardingNeededStartsItsServiceWithoutAskingForTrust) {
  StartupHome home;
  home.Config();
  testing::HeadlessPlatform p;
  p.accessibility_fake.SetTrusted(false);
  testing::ManualBackend devices;
  devices.SetDevices({{"a-id", "Mic A"}, {"b-id", "Mic B"}});
  // The no-op deleter keeps the shared_ptr from deleting the stack-owned backend.
  p.SetCaptureBackend(std::shared_ptr<audio::CaptureBackend>(&devices, [](audio::CaptureBackend*) {}));
  std::vector<std::string> listed;
  testing::RecordingOnboardingService recording;
  // The factory exercises the three callbacks runApp passes in. Devices are listed in the
  // backend's order, the capturer is idle, and applying "Default" returns no error, since a false
  // Error means success.
  p.onboarding = [&](config::Manager&, onboarding::ListDevicesFunc list, onboarding::ApplyDeviceFunc apply,
                     onboarding::CapturerStateFunc state) -> base::Result<std::unique_ptr<OnboardingService>> {
    listed = list();
    EXPECT_EQ(state(), "idle");
    EXPECT_FALSE(apply("Default"));
    return std::unique_ptr<OnboardingService>(std::make_unique<KeptOnboarding>(recording));
  };
  AppRun run(p, home.config_path());
  ASSERT_TRUE(run.WaitReady());
  EXPECT_TRUE(run.inputs().onboarding_active);
  EXPECT_NE(run.inputs().onboarding, nullptr);
  EXPECT_EQ(run.Quit(), 0);
  EXPECT_EQ(p.accessibility_fake.prompts(), 0);
  EXPECT_EQ(listed, (std::vector<std::string>{"Mic A", "Mic B"}));
  EXPECT_EQ(recording.Count("Stop"), 1);
  EXPECT_TRUE(p.exits().empty());
}

// Settings fails to start and the watch manager's Start fails. Both failures are logged, and
// start-up carries on with the batch and watch services still present. A manager whose Start
// failed gets no Close. The loaded model is freed and the endpoint removed at exit all the same.
TEST(RunApp, FailingServicesAreLoggedAndTheRestStillCloses) {
  StartupHome home;
  home.Config();
  home.OnboardingDone();
  home.Model();
  testing::HeadlessPlatform p;
  p.settings = [](config::Manager&, history::Log*, std::optional<store::Issue>)
      -> base::Result<std::unique_ptr<SettingsService>> { return base::Errorf("port refused"); };
  testing::RecordingWatchFolderManager watch;
  watch.SetStartError(base::Errorf("inotify: no more watches"));
  p.watch = [&](const config::Manager&, history::Log*, BatchService*, const LLMSetup&) {
    return std::unique_ptr<WatchFolderManager>(std::make_unique<KeptWatch>(watch));
  };
  AppRun run(p, home.config_path());
  ASSERT_TRUE(run.WaitReady());
  EXPECT_EQ(run.inputs().settings, nullptr);
  EXPECT_NE(run.inputs().batch, nullptr);
  EXPECT_NE(run.inputs().watch, nullptr);
  EXPECT_EQ(run.Quit(), 0);
  EXPECT_EQ(p.recogniser_fake.live_models(), 0);
  const std::string log = home.Log();
  EXPECT_NE(log.find("ui: could not start settings server: port refused"), std::string::npos);
  EXPECT_NE(log.find("watch folders: start failed: inotify: no more watches"), std::string::npos);
  EXPECT_EQ(watch.Count("Start"), 1);
  EXPECT_EQ(watch.Count("Close"), 0);
  EXPECT_FALSE(home.EndpointExists());
}

// Audio is set up before any service. When capture cannot start, runApp returns 1, the settings
// factory is never reached, and the reason is logged.
TEST(RunApp, AudioThatCannotStartEndsWithStatusOneBeforeAnyService) {
  StartupHome home;
  home.Config();
  home.OnboardingDone();
  testing::HeadlessPlatform p;
  p.FailCapture(base::Errorf("audio: init context: no sound system"));
  bool settings_started = false;
  p.settings = [&](config::Manager&, history::Log*, std::optional<store::Issue>)
      -> base::Result<std::unique_ptr<SettingsService>> {
    settings_started = true;
    return base::Errorf("not expected");
  };
  EXPECT_EQ(runApp(p, home.config_path(), {}), 1);
  EXPECT_FALSE(settings_started);
  EXPECT_NE(home.Log().find("failed to init audio: audio: init context: no sound system"), std::string::npos);
}

// The config path runs through a regular file, so the config cannot load and runApp returns 1.
// LogCapture is needed because the log file does not exist yet; the failure is the last line.
TEST(RunApp, AConfigurationThatCannotLoadEndsWithStatusOne) {
  StartupHome home;
  WriteAll(home.dir() + "/blocker", "x");
  testing::HeadlessPlatform p;
  testing::LogCapture logs;
  EXPECT_EQ(runApp(p, home.dir() + "/blocker/config.yaml", {}), 1);
  const auto lines = logs.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("failed to load config: ", 0), 0u) << lines.back();
}

// Unparseable YAML makes the config fall back. Its status message is both logged as "config:
// <message>" and shown as a notification whose body is the message as CutBody shortens it.
TEST(RunApp, AConfigurationFallbackIsLoggedAndShown) {
  StartupHome home;
  WriteAll(home.config_path(), "model: [unclosed\n");
  home.OnboardingDone();
  testing::HeadlessPlatform p;
  testing::LogCapture logs;  // the line comes before the log file exists
  AppRun run(p, home.config_path());
  ASSERT_TRUE(run.WaitReady());
  const std::string message = run.inputs().cfg->Status().message;
  ASSERT_FALSE(message.empty());
  ASSERT_TRUE(p.notifier_fake.WaitFor(1));
  EXPECT_EQ(p.notifier_fake.deliveries()[0].title, "Talvor");
  EXPECT_EQ(p.notifier_fake.deliveries()[0].body, notify::CutBody(message));
  EXPECT_EQ(run.Quit(), 0);
  const auto lines = logs.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "config: " + message), lines.end());
}

// A worker spawned in the menu build blocks until release is closed. frontmost_stop is replaced,
// so the first closing step of Quit closes release. The entry found after reopening shows that
// Quit waits for running workers before it closes the history.
TEST(RunApp, QuitWaitsForADeliveryStillRunningBeforeClosingTheHistory) {
  StartupHome home;
  home.Config();
  home.OnboardingDone();
  testing::HeadlessPlatform p;
  base::StopSignal release;
  std::atomic<bool> stored{false};
  AppParts parts;
  parts.menu_build = [&](const MenuBuildInputs& in) {
    history::Log* log = in.history;
    // The write is let go by the first closing step: Quit is under way, and only its wait
    // keeps the history open until the entry is in.
    *in.frontmost_stop = [release] { release.Close(); };
    in.workers->Spawn("history", [log, release, &stored](const base::StopSignal&) {
      release.Wait();
      history::Entry e;
      e.processed_text = "just before quit";
      e.raw_text = e.processed_text;
      e.source = "voice";
      stored = log->Add(e, 0).ok();
    });
  };
  AppRun run(p, home.config_path(), parts);
  ASSERT_TRUE(run.WaitReady());
  EXPECT_EQ(run.Quit(), 0);
  EXPECT_TRUE(stored);
  // runApp has closed its history by now, so the log is reopened from the home directory to read
  // what was stored.
  auto log = history::Open(home.dir()).value();
  auto recent = log->Recent(10).value();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].processed_text, "just before quit");
}

// Each row gives a device name to apply, whether listing fails, the expected error ("" means
// success) and the device id that the next recording opens. The capturer starts on a-id. "Default"
// succeeds without a list and opens no named device. "Mic B" switches to b-id. "mic b" differs in
// case, fails and keeps a-id. A listing failure on a named device returns the wrapped list error
// and keeps a-id.
TEST(StartupCallbacks, ApplyDeviceMatchesExactNamesAndDefaultNeedsNoList) {
  struct Row {
    std::string name;
    bool list_fails;
    std::string err;                  // "" for success
    std::optional<std::string> opened;  // the device the next recording opens
  };
  const Row rows[] = {
      {"Default", true, "", std::nullopt},
      {"Mic B", false, "", "b-id"},
      {"mic b", false, "unknown input device \"mic b\"", "a-id"},
      {"Mic A", true, "audio: list devices: no server", "a-id"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto backend = std::make_shared<testing::ManualBackend>();
    backend->SetDevices({{"a-id", "Mic A"}, {"b-id", "Mic B"}});
    auto cap = audio::Capturer::New(backend);
    cap->SetDevice("a-id");
    if (r.list_fails) backend->SetListError(base::Errorf("no server"));
    const base::Error err = applyDevice(*cap, r.name);
    EXPECT_EQ(err ? err.message() : "", r.err);
    // One Start and Stop record exactly one open, so Opened()[0] is the device that applyDevice
    // left selected.
    ASSERT_FALSE(cap->Start());
    (void)cap->Stop();
    ASSERT_EQ(backend->Opened().size(), 1u);
    EXPECT_EQ(backend->Opened()[0], r.opened);
    cap->Close();
  }
}

// listDevices keeps the backend's order (Zeta before Alpha) and gives an empty list when listing
// fails. The state reads idle, then recording after Start, then processing after Stop.
TEST(StartupCallbacks, DeviceListAndCapturerState) {
  auto backend = std::make_shared<testing::ManualBackend>();
  backend->SetDevices({{"z", "Zeta"}, {"a", "Alpha"}});
  auto cap = audio::Capturer::New(backend);
  EXPECT_EQ(listDevices(*cap), (std::vector<std::string>{"Zeta", "Alpha"}));
  EXPECT_EQ(getCapturerState(*cap), "idle");
  ASSERT_FALSE(cap->Start());
  EXPECT_EQ(getCapturerState(*cap), "recording");
  (void)cap->Stop();
  EXPECT_EQ(getCapturerState(*cap), "processing");
  backend->SetListError(base::Errorf("gone"));
  EXPECT_TRUE(listDevices(*cap).empty());
  cap->Close();
}

// The provider gives the slot's model only for an id equal to the configured "small". It gives
// nullptr while the slot is empty, and also for a different case, a trailing space, another id or
// an empty id.
TEST(StartupCallbacks, TheDefaultProviderMatchesTheConfiguredIdExactly) {
  StartupHome home;
  home.Config();
  auto cfg = config::Manager::Load(home.config_path()).value();
  TranscriberSlot slot;
  const auto provider = defaultModelProvider(*cfg, slot);
  EXPECT_EQ(provider("small"), nullptr);
  testing::ScriptedRecogniser recogniser;
  const std::string model = home.Model();
  slot.Replace(std::shared_ptr<transcribe::RuntimeModel>(
      transcribe::Transcriber::New(model, base::Duration{}, {&recogniser, nullptr}).value()));
  EXPECT_EQ(provider("small"), slot.Get());
  for (std::string_view other : {"Small", "small ", "base", ""}) {
    EXPECT_EQ(provider(other), nullptr) << other;
  }
  slot.Get()->Close();
  cfg->Close();
}

// Whitespace, newlines and tabs included, is trimmed from both ends; an id that trims to nothing
// is written as "empty".
TEST(StartupCallbacks, LoadingModelLineTrimsAndNamesAnEmptyId) {
  EXPECT_EQ(loadingModelLine(" small \n"), "loading model: small");
  EXPECT_EQ(loadingModelLine(" \t"), "loading model: empty");
}

// Each signal reaches the callback instead of ending the process. Sent to the signal thread
// alone, so no other thread of the test process can be chosen to take it.
TEST(SignalQuit, TermAndIntReachTheCallback) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> got;
  auto quit = SignalQuit::Start([&](int s) {
    std::lock_guard lock(mu);
    got.push_back(s);
    cv.notify_all();
  });
  ASSERT_TRUE(quit.ok()) << quit.error().message();
  for (int signo : {SIGTERM, SIGINT}) {
    ASSERT_EQ(syscall(SYS_tgkill, getpid(), (*quit)->thread_id(), signo), 0);
    std::unique_lock lock(mu);
    // Waiting until the last recorded signal equals the one just sent keeps the sends in step, so
    // the final check also proves the order.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return !got.empty() && got.back() == signo; }));
  }
  quit->reset();
  EXPECT_EQ(got, (std::vector<int>{SIGTERM, SIGINT}));
}

}  // namespace
}  // namespace talvor::app
