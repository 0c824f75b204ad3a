/*
 * Drives the onboarding service end to end over raw loopback HTTP and checks status codes and body
 * text byte for byte. The fixture loads a config manager from default storage and starts the
 * service with fake permissions, a window that records the per-run token, a fake clock and timers,
 * and a download the test controls. Each request opens its own connection and carries that token
 * and the service's own Host. Tests then read the stored state, the manager and the download state
 * to see what a route changed. TearDown releases every held download before stopping the service,
 * so its download workers can return and be joined.
 */
#include "onboarding/server.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/json.h"
#include "config/datadir.h"
#include "config/manager.h"
#include "config/state.h"
#include "config/state_update.h"
#include "models/compat.h"
#include "models/catalog.h"
#include "models/download.h"
#include "onboarding/paths.h"
#include "testing/fake_clock.h"
#include "testing/fake_timers.h"
#include "testing/gate.h"
#include "testing/log_capture.h"
#include "testing/loopback_server.h"
#include "testing/raw_http.h"

namespace talvor::onboarding {
namespace {

namespace fs = std::filesystem;
using talvor::testing::RawResponse;

// Reads the file as raw bytes so that the state and config files can be compared before and after
// a refused request.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Records the token it is opened with and the closes.
class TokenWindow final : public windowing::ServiceWindow {
 public:
  // Only the token is kept; the other arguments are ignored. Start reads it after OpenWindow so
  // every request can send it.
  base::Error Open(std::string_view, std::string_view token, std::string_view) override {
    token_ = std::string(token);
    return {};
  }
  // Atomic because after /complete the close can come from a service thread while the test thread
  // polls the count.
  void Close() override { ++closes; }
  // Kept so TokenHostAndLaunchCode can ask the service for a launch URL the way the window would.
  void SetLaunchIssuer(windowing::LaunchIssuer issuer) override { issuer_ = std::move(issuer); }
  std::string token_;
  std::atomic<int> closes{0};
  windowing::LaunchIssuer issuer_;
};

// A download that reports the fractions it is given, then waits until it is released and fails
// or succeeds as told. Downloads are released one by one, in the order they started.
class SteppingDownload {
 public:
  // Each call takes a serial number n under the lock and copies the steps, so a later SetSteps
  // never changes the fractions of a download already started. After reporting, it sets reported_
  // = n to wake WaitReported, then blocks until Release(n) or a larger number. If kSyncBound
  // passes first it returns a test error instead of hanging the worker forever.
  DownloadFunc Fn() {
    return [this](std::string_view id, std::string_view, models::ProgressFunc progress) {
      int n;
      std::vector<double> steps;
      {
        std::lock_guard lock(mu_);
        n = ++calls_;
        last_id_ = std::string(id);
        steps = steps_;
      }
      // Reported without holding mu_, so the service's progress callback never runs under this
      // lock.
      for (double f : steps) progress(f);
      std::unique_lock lock(mu_);
      reported_ = n;
      cv_.notify_all();
      if (!cv_.wait_for(lock, talvor::testing::kSyncBound, [&] { return released_ >= n; })) {
        return base::NewError("test: download never released");
      }
      // fail_ is read only after the release, unlike the steps, so a SetSteps made while a
      // download waits still decides its outcome.
      return fail_ ? base::NewError("download: connection reset") : base::Error();
    };
  }
  void SetSteps(std::vector<double> steps, bool fail) {
    std::lock_guard lock(mu_);
    steps_ = std::move(steps);
    fail_ = fail;
  }
  // Waits until download n has reported its steps.
  bool WaitReported(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, talvor::testing::kSyncBound, [&] { return reported_ >= n; });
  }
  // std::max keeps released_ from going backwards: Release(2) also frees download 1, and a later
  // Release(1) changes nothing.
  void Release(int n) {
    std::lock_guard lock(mu_);
    released_ = std::max(released_, n);
    cv_.notify_all();
  }
  // 1 << 20 (1048576) is far above the three downloads any test starts, so every waiting and later
  // download returns at once.
  void ReleaseAll() { Release(1 << 20); }
  int calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::string last_id() {
    std::lock_guard lock(mu_);
    return last_id_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  // By default a download reports 0.25 and then 0.5 before it waits.
  std::vector<double> steps_ = {0.25, 0.5};
  bool fail_ = false;
  // calls_ counts started downloads, reported_ is the latest one that finished reporting,
  // released_ the highest number released.
  int calls_ = 0, reported_ = 0, released_ = 0;
  std::string last_id_;
};

class OnboardingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_path_ = config::PrepareDefaultStorage().value();
    fs::create_directories(fs::path(config_path_).parent_path());
    manager_ = config::Manager::Load(config_path_).value();
  }
  // Order matters: held downloads are released first, because destroying the service joins its
  // download workers and a blocked one would delay teardown until kSyncBound. The service is then
  // stopped and destroyed before the manager it refers to is closed.
  void TearDown() override {
    download_.ReleaseAll();
    if (server_) server_->Stop();
    server_.reset();
    manager_->Close();
  }

  // Accessibility is an atomic and the microphone status is guarded by mu_, because the test
  // thread changes them while connection threads read them. Opening the accessibility setting
  // always fails, which PermissionsRoutes expects as a 500. A test's own download_fn_ takes
  // precedence over the stepping download.
  void Start() {
    RunOptions o;
    o.permissions.accessibility = [this] { return accessibility_.load(); };
    o.permissions.microphone_status = [this] {
      std::lock_guard lock(mu_);
      return mic_;
    };
    o.permissions.request_microphone = [this] {
      ++mic_requests_;
      return audio::PermissionAnswer{true, {}};
    };
    o.permissions.open_microphone = [this] {
      ++mic_opens_;
      return base::Error();
    };
    o.permissions.open_accessibility = [] { return base::NewError("open failed"); };
    o.download = download_fn_ ? download_fn_ : download_.Fn();
    o.window = &window_;
    o.timers = &timers_;
    o.clock = &clock_;
    // No capturer-state callback is passed; CapturerToggleAndState shows /capturer-state then
    // answering "idle".
    auto s = onboarding::Run(*manager_, list_devices_, apply_device_, nullptr, std::move(o));
    ASSERT_TRUE(s.ok()) << s.error().message();
    server_ = std::move(s).value();
    // The token is only known once the window has been opened, so OpenWindow must succeed before
    // token_ is read.
    ASSERT_FALSE(server_->OpenWindow());
    token_ = window_.token_;
    // Requests default to this Host; TokenHostAndLaunchCode shows a different host name with the
    // same port getting 403.
    host_ = "127.0.0.1:" + std::to_string(server_->port());
  }

  // with_token false leaves the token header out to test refusals, and an empty host means host_.
  // For HEAD, Read is told not to expect a body.
  std::optional<RawResponse> Do(const std::string& method, const std::string& target,
                                const std::string& body = "", bool with_token = true,
                                const std::string& host = "") {
    talvor::testing::RawConnection c(server_->port());
    std::vector<std::string> headers;
    if (with_token) headers.push_back(std::string(kTokenHeader) + ": " + token_);
    c.Send(talvor::testing::RawRequest(method, target, host.empty() ? host_ : host, headers, body));
    return c.Read(method == "HEAD");
  }
  // 0 stands for no response read at all, which no route returns.
  int Status(const std::string& method, const std::string& target, const std::string& body = "") {
    auto r = Do(method, target, body);
    return r ? r->status : 0;
  }
  // Parses "{}" when nothing came back, so the failed EXPECT is reported instead of a parse error.
  base::json::Value StatusJSON() {
    auto r = Do("GET", "/status");
    EXPECT_TRUE(r && r->status == 200);
    return base::json::Value::parse(r ? r->body : "{}");
  }

  std::string ModelPath(std::string_view id) {
    return models::ResolvePath(manager_->ModelsDir(), id);
  }
  // A model file of `size` bytes (sparse).
  void MakeModel(std::string_view id, std::int64_t size) {
    fs::create_directories(manager_->ModelsDir());
    const std::string path = ModelPath(id);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate gives the file its exact size without writing data, so even a size of several
    // hundred megabytes costs nothing.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }
  // The catalog's minimum valid size is the smallest file the service counts as installed:
  // IncompleteModelFilesStartADownload gets 202 at one byte less and 204 at exactly this size.
  void InstallModel(std::string_view id) { MakeModel(id, models::MinValidSize(*models::Find(id))); }
  void SetMic(std::string status) {
    std::lock_guard lock(mu_);
    mic_ = std::move(status);
  }
  // Read from disk on every call, so it shows what the service last wrote.
  config::State State() { return config::LoadState(manager_->Dir()).value(); }

  std::string config_path_;
  std::unique_ptr<config::Manager> manager_;
  std::unique_ptr<Server> server_;
  TokenWindow window_;
  talvor::testing::FakeClock clock_;
  talvor::testing::FakeTimers timers_{clock_};
  SteppingDownload download_;
  DownloadFunc download_fn_;
  ListDevicesFunc list_devices_;
  ApplyDeviceFunc apply_device_;
  // Both permissions start granted so completion passes these checks unless a test revokes one.
  std::atomic<bool> accessibility_{true};
  std::mutex mu_;
  std::string mic_ = "authorized";
  std::atomic<int> mic_requests_{0}, mic_opens_{0};
  std::string token_, host_;
};

// A not-determined microphone reports microphone_granted false; with no model files both choices
// show not installed and progress 0, and multilingual comes first and is recommended.
TEST_F(OnboardingTest, FreshStatus) {
  SetMic("not_determined");
  Start();
  auto r = Do("GET", "/status");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->Header("Content-Type"), "application/json");
  const std::string multi =
      "{\"id\":\"multilingual\",\"title\":\"Multilingual\",\"description\":\"Start with Small for "
      "the recommended multilingual speed and accuracy balance while keeping translation and "
      "mixed-language workflows available.\",\"model_id\":\"small\",\"model_installed\":false,"
      "\"model_downloading\":false,\"model_download_progress\":0}";
  const std::string english =
      "{\"id\":\"english-first\",\"title\":\"English Only\",\"description\":\"Start fast with the "
      "English-specialized distill model for responsive English dictation.\",\"model_id\":"
      "\"distil-large-v3.5-q4_0\",\"model_installed\":false,\"model_downloading\":false,"
      "\"model_download_progress\":0}";
  EXPECT_EQ(r->body,
            "{\"needed\":true,\"version\":0,\"build_channel\":\"release\",\"website_url\":"
            "\"https://talvor.app\",\"accessibility_granted\":true,\"microphone_granted\":false,"
            "\"microphone_status\":\"not_determined\",\"selected_path\":\"\",\"recommended_path\":"
            "\"multilingual\",\"choices\":[" + multi + "," + english + "]}\n");
}

// An unknown path is refused with its name quoted, and an extra JSON field is refused even beside
// a valid path; /choose/clear stores an empty path again.
TEST_F(OnboardingTest, ChoosePaths) {
  Start();
  auto bad = Do("POST", "/choose", "{\"path\":\"fast\"}");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(bad->body, "unknown onboarding path \"fast\"\n");
  EXPECT_EQ(Status("POST", "/choose", "{\"path\":\"english-first\"}"), 204);
  EXPECT_EQ(State().onboarding_model_path, "english-first");
  EXPECT_EQ(StatusJSON()["selected_path"], "english-first");
  auto extra = Do("POST", "/choose", "{\"path\":\"multilingual\",\"x\":1}");
  EXPECT_EQ(extra->status, 400);
  EXPECT_EQ(extra->body, "invalid JSON: json: unknown field \"x\"\n");
  EXPECT_EQ(Status("POST", "/choose/clear"), 204);
  EXPECT_EQ(State().onboarding_model_path, "");
}

// With threshold T, no file, an empty file and a T−1 byte file each start a download (202), while
// a T byte file is already installed (204); so exactly three downloads run.
TEST_F(OnboardingTest, IncompleteModelFilesStartADownload) {
  const std::int64_t threshold = models::MinValidSize(*models::Find("small"));
  struct Case {
    std::string name;
    std::int64_t size;  // -1: no file
    int status;
  };
  const std::vector<Case> cases = {
      {"no file", -1, 202},
      {"empty file", 0, 202},
      {"truncated file", threshold - 1, 202},
      {"complete file", threshold, 204},
  };
  Start();
  int downloads = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(ModelPath("small"));
    if (c.size >= 0) MakeModel("small", c.size);
    EXPECT_EQ(Status("POST", "/install", "{\"path\":\"multilingual\"}"), c.status);
    if (c.status == 202) {
      ++downloads;
      // Finish this download before the next case.
      ASSERT_TRUE(download_.WaitReported(downloads));
      download_.Release(downloads);
      ASSERT_TRUE(talvor::testing::WaitUntil(
          [&] { return !server_->downloadStateOf("small").downloading; }));
    }
  }
  EXPECT_EQ(download_.calls(), 3);
  EXPECT_EQ(download_.last_id(), "small");
  auto unknown = Do("POST", "/install", "{\"path\":\"fast\"}");
  EXPECT_EQ(unknown->status, 400);
  // Unlike /choose, this refusal does not quote the unknown name.
  EXPECT_EQ(unknown->body, "unknown onboarding path\n");
}

// A second install during a running download answers 202 yet starts no second call; after the
// failure the last progress (0.4) stays and the error is shown.
TEST_F(OnboardingTest, OneDownloadPerModelAndItsFailure) {
  download_.SetSteps({0.1, 0.4}, true);
  Start();
  EXPECT_EQ(Status("POST", "/install", "{\"path\":\"english-first\"}"), 202);
  ASSERT_TRUE(download_.WaitReported(1));
  EXPECT_EQ(Status("POST", "/install", "{\"path\":\"english-first\"}"), 202);
  // Index 1 is english-first, in the choice order FreshStatus shows.
  auto running = StatusJSON()["choices"][1];
  EXPECT_EQ(running["model_downloading"], true);
  EXPECT_EQ(running["model_download_progress"], 0.4);
  download_.Release(1);
  ASSERT_TRUE(talvor::testing::WaitUntil(
      [&] { return !server_->downloadStateOf("distil-large-v3.5-q4_0").downloading; }));
  EXPECT_EQ(download_.calls(), 1);
  auto failed = StatusJSON()["choices"][1];
  EXPECT_EQ(failed["model_downloading"], false);
  EXPECT_EQ(failed["model_download_progress"], 0.4);
  EXPECT_EQ(failed["model_download_error"], "download: connection reset");

  // A new install clears the error and starts again at 0.
  download_.SetSteps({}, false);
  EXPECT_EQ(Status("POST", "/install", "{\"path\":\"english-first\"}"), 202);
  ASSERT_TRUE(download_.WaitReported(2));
  auto again = StatusJSON()["choices"][1];
  EXPECT_EQ(again["model_downloading"], true);
  EXPECT_EQ(again["model_download_progress"], 0);
  EXPECT_FALSE(again.contains("model_download_error"));
  download_.Release(2);
  ASSERT_TRUE(talvor::testing::WaitUntil(
      [&] { return !server_->downloadStateOf("distil-large-v3.5-q4_0").downloading; }));
  // The retry reported no fractions, so the 1 comes from the service marking the finished download
  // complete.
  EXPECT_EQ(StatusJSON()["choices"][1]["model_download_progress"], 1);
}

// A real download against a local file server: the 4 MiB body (4194304 bytes) is sent in chunks of
// at most 64 KiB, and any chunk starting at or past 2 MiB waits for finish. Progress can therefore
// be seen strictly between 0 and 1 before the test lets the rest through.
TEST_F(OnboardingTest, DownloadFromALoopbackRowShowsRisingProgress) {
  constexpr std::size_t kSize = 4 << 20;
  const std::string body(kSize, 'm');
  talvor::testing::Gate half_sent, finish;
  talvor::testing::LoopbackServer files;
  files.routes().Get("/small.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kSize, "application/octet-stream",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               // If the gate wait fails the provider returns false and the
                               // transfer is abandoned.
                               if (offset >= kSize / 2 && !finish.Wait()) return false;
                               const size_t n = std::min<size_t>(length, 64 << 10);
                               if (!sink.write(body.data() + offset, n)) return false;
                               // For example the chunk at offset 2031616 ends at exactly 2097152,
                               // half the body, and opens half_sent.
                               if (offset + n >= kSize / 2) half_sent.Open();
                               return true;
                             });
  });
  ASSERT_TRUE(files.Start());
  download_fn_ = [&](std::string_view id, std::string_view dir, models::ProgressFunc progress) {
    models::Definition row = *models::Find(id);
    row.download_url = files.URL("/small.bin");
    row.approx_bytes = kSize;
    // With the checksum cleared and approx_bytes set to the body size, the catalog row can point
    // at the served file.
    row.checksum_sha256.clear();
    models::DownloadOptions options;
    options.console = nullptr;
    return models::DownloadDefinitionWithProgress(row, dir, std::move(progress), options);
  };
  Start();
  EXPECT_EQ(Status("POST", "/install", "{\"path\":\"multilingual\"}"), 202);
  ASSERT_TRUE(half_sent.Wait());
  double mid = 0;
  // Polled because progress reaches the service's state on the download worker, after the bytes
  // arrive.
  ASSERT_TRUE(talvor::testing::WaitUntil([&] {
    mid = StatusJSON()["choices"][0]["model_download_progress"].get<double>();
    return mid > 0;
  }));
  EXPECT_LT(mid, 1);
  EXPECT_EQ(StatusJSON()["choices"][0]["model_downloading"], true);
  finish.Open();
  ASSERT_TRUE(talvor::testing::WaitUntil(
      [&] { return !server_->downloadStateOf("small").downloading; }));
  auto done = StatusJSON()["choices"][0];
  EXPECT_EQ(done["model_download_progress"], 1);
  EXPECT_FALSE(done.contains("model_download_error")) << done.dump();
  EXPECT_EQ(fs::file_size(ModelPath("small")), kSize);
  files.Stop();
}

// A refused completion must write nothing: the state file and the config file are compared byte
// for byte before and after.
TEST_F(OnboardingTest, CompleteRefusedWithoutTheMicrophoneChangesNothing) {
  Start();
  ASSERT_EQ(Status("POST", "/choose", "{\"path\":\"multilingual\"}"), 204);
  InstallModel("small");
  SetMic("not_determined");
  const std::string state_before = Bytes(manager_->Dir() + "/state.json");
  const std::string config_before = Bytes(config_path_);
  auto r = Do("POST", "/complete");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, "microphone access must be granted before continuing\n");
  EXPECT_EQ(Bytes(manager_->Dir() + "/state.json"), state_before);
  EXPECT_EQ(Bytes(config_path_), config_before);

  // With the microphone granted, a missing accessibility grant gets its own message.
  SetMic("authorized");
  accessibility_ = false;
  EXPECT_EQ(Do("POST", "/complete")->body,
            "accessibility access must be granted before continuing\n");
}

// A zero-byte model file counts as not installed; activate-path and complete share the same
// stored-path check and give the same message.
TEST_F(OnboardingTest, CompleteChecksThePathAndItsModel) {
  Start();
  auto none = Do("POST", "/complete");
  EXPECT_EQ(none->status, 400);
  EXPECT_EQ(none->body, "onboarding path has not been selected\n");
  ASSERT_EQ(Status("POST", "/choose", "{\"path\":\"english-first\"}"), 204);
  MakeModel("distil-large-v3.5-q4_0", 0);
  auto missing = Do("POST", "/activate-path");
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(missing->body, "install the selected model before continuing\n");
  EXPECT_EQ(Do("POST", "/complete")->body, "install the selected model before continuing\n");
}

// Completion stores onboarding version 1 and language "en", sets the manager's model and language,
// and clears the need for onboarding.
TEST_F(OnboardingTest, CompleteWritesTheSettingsAndStops) {
  Start();
  ASSERT_EQ(Status("POST", "/choose", "{\"path\":\"english-first\"}"), 204);
  InstallModel("distil-large-v3.5-q4_0");
  auto r = Do("POST", "/complete");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  EXPECT_EQ(State().onboarding_version, 1);
  EXPECT_EQ(State().last_language, "en");
  EXPECT_EQ(manager_->ModelSize(), "distil-large-v3.5-q4_0");
  EXPECT_EQ(manager_->Language(), "en");
  EXPECT_FALSE(NeedsOnboarding(manager_->Dir()).value());
  const int port = server_->port();
  // Polled because the service stops itself after answering; the port refusing connections shows
  // the listener is gone.
  ASSERT_TRUE(talvor::testing::WaitUntil([&] { return talvor::testing::PortRefuses(port); }));
  ASSERT_TRUE(talvor::testing::WaitUntil([&] { return window_.closes.load() >= 1; }));
  // The window must not be closed a second time by this stop.
  server_->Stop();  // a second stop is harmless
  EXPECT_EQ(window_.closes.load(), 1);
}

// english-first sets the last language to "en" and multilingual replaces that "en" with "auto",
// but a language the user chose ("de") survives multilingual.
TEST_F(OnboardingTest, LastLanguageFollowsThePath) {
  InstallModel("small");
  InstallModel("distil-large-v3.5-q4_0");
  ASSERT_FALSE(ApplyPath(*manager_, "english-first"));
  EXPECT_EQ(State().last_language, "en");
  ASSERT_FALSE(ApplyPath(*manager_, "multilingual"));
  EXPECT_EQ(State().last_language, "auto");
  ASSERT_FALSE(config::UpdateState(manager_->Dir(), [](config::State& st) { st.last_language = "de"; }));
  ASSERT_FALSE(ApplyPath(*manager_, "multilingual"));
  EXPECT_EQ(State().last_language, "de");
  EXPECT_EQ(ApplyPath(*manager_, "fast").message(), "unknown onboarding path \"fast\"");
}

// A list equal to one path's built-in modes is replaced when the other path is applied.
TEST_F(OnboardingTest, ApplyPathKeepsTheUsersOwnModes) {
  // The built-in list written by the guide is replaced by the other path's list.
  ASSERT_FALSE(ApplyPath(*manager_, "multilingual"));
  EXPECT_TRUE(SameModes(manager_->WebConfig().modes, PathModes(*FindPath("multilingual"))));
  ASSERT_FALSE(ApplyPath(*manager_, "english-first"));
  EXPECT_TRUE(SameModes(manager_->WebConfig().modes, PathModes(*FindPath("english-first"))));
  EXPECT_FALSE(SameModes(manager_->WebConfig().modes, PathModes(*FindPath("multilingual"))));
  EXPECT_LT(PathModes(*FindPath("english-first")).size(), mode::BuiltinModes().size());

  // A mode the user made stays; model and language still change.
  config::WebConfig wc = manager_->WebConfig();
  config::WebMode mine;
  mine.id = "meetings";
  mine.name = "Meetings";
  mine.language = "global";
  mine.vocabulary = {"Kubernetes"};
  wc.modes = {mine};
  ASSERT_FALSE(manager_->WriteWebConfig(wc));
  const auto kept = manager_->WebConfig().modes;
  // Exactly one log line is expected, naming how many custom modes were kept.
  talvor::testing::LogCapture log;
  ASSERT_FALSE(ApplyPath(*manager_, "multilingual"));
  EXPECT_EQ(manager_->WebConfig().modes, kept);
  EXPECT_EQ(manager_->ModelSize(), "small");
  EXPECT_EQ(manager_->Language(), "auto");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"onboarding: kept 1 custom modes"});
}

// Every built-in mode of the English path must pass the compatibility check for its model, and
// none translates.
TEST_F(OnboardingTest, EnglishOnlyModesPassTheModelCheck) {
  const auto modes = builtinModesForEnglishOnly();
  ASSERT_FALSE(modes.empty());
  for (const mode::Mode& m : modes) {
    EXPECT_FALSE(m.translate) << m.id;
    EXPECT_FALSE(models::CheckModeCompatibilityWithGlobal("distil-large-v3.5-q4_0", "", m)) << m.id;
  }
  for (const config::WebMode& m : PathModes(*FindPath("english-first"))) {
    EXPECT_FALSE(m.is_private);
    EXPECT_TRUE(m.replacements.empty());
    EXPECT_TRUE(m.apps.empty());
  }
}

// The listed devices follow "Default"; choosing Default stores an empty last_device, and a
// rejected name leaves the stored one unchanged and returns the callback's message as 400.
TEST_F(OnboardingTest, Devices) {
  list_devices_ = [] { return std::vector<std::string>{"USB Mic", "Headset"}; };
  apply_device_ = [](std::string_view name) {
    if (name == "Default" || name == "USB Mic") return base::Error();
    return base::NewError("unknown input device \"" + std::string(name) + "\"");
  };
  Start();
  EXPECT_EQ(Do("GET", "/devices")->body,
            "{\"devices\":[\"Default\",\"USB Mic\",\"Headset\"],\"selected\":\"Default\"}\n");
  EXPECT_EQ(Status("POST", "/device", "{\"name\":\"USB Mic\"}"), 204);
  EXPECT_EQ(State().last_device, "USB Mic");
  auto bad = Do("POST", "/device", "{\"name\":\"Nope\"}");
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(bad->body, "unknown input device \"Nope\"\n");
  EXPECT_EQ(State().last_device, "USB Mic");
  EXPECT_EQ(Status("POST", "/device", "{\"name\":\"Default\"}"), 204);
  EXPECT_EQ(State().last_device, "");
  EXPECT_NE(Do("GET", "/devices")->body.find("\"selected\":\"Default\""), std::string::npos);
}

// A combination that fails validation changes nothing; a valid body replaces all four bindings at
// once.
TEST_F(OnboardingTest, HotkeysAreWrittenWholeAndValidated) {
  Start();
  const std::string before = Do("GET", "/hotkeys")->body;
  EXPECT_EQ(before,
            "{\"toggle\":\"option+space\",\"push_to_talk\":\"\",\"cancel\":\"esc\",\"mode\":"
            "\"option+shift+k\"}\n");
  auto bad = Do("POST", "/hotkeys", "{\"toggle\":\"option+nonsense\"}");
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(Do("GET", "/hotkeys")->body, before);

  // Only toggle: the other three reach the write empty.
  auto only_toggle = Do("POST", "/hotkeys", "{\"toggle\":\"ctrl+shift+d\"}");
  ASSERT_TRUE(only_toggle);
  // Empty combinations pass the validation: they are stored empty.
  EXPECT_EQ(only_toggle->status, 204);
  EXPECT_EQ(Do("GET", "/hotkeys")->body,
            "{\"toggle\":\"ctrl+shift+d\",\"push_to_talk\":\"\",\"cancel\":\"\",\"mode\":\"\"}\n");
}

// No toggle function gives 503, a function's error gives 409 with its message, and success gives
// 204.
TEST_F(OnboardingTest, CapturerToggleAndState) {
  Start();
  auto none = Do("POST", "/capturer-toggle");
  EXPECT_EQ(none->status, 503);
  EXPECT_EQ(none->body, "capturer toggle unavailable\n");
  server_->SetCapturerToggleFunc([] { return base::NewError("a dictation is still processing"); });
  auto busy = Do("POST", "/capturer-toggle");
  EXPECT_EQ(busy->status, 409);
  EXPECT_EQ(busy->body, "a dictation is still processing\n");
  server_->SetCapturerToggleFunc([] { return base::Error(); });
  EXPECT_EQ(Status("POST", "/capturer-toggle"), 204);
  EXPECT_EQ(Do("GET", "/capturer-state")->body, "{\"state\":\"idle\"}\n");
}

// While the status is not determined the route asks for access; once it reads "denied" the same
// route opens the system setting instead.
TEST_F(OnboardingTest, PermissionsRoutes) {
  Start();
  EXPECT_EQ(Status("POST", "/microphone/request"), 204);
  EXPECT_EQ(mic_requests_.load(), 1);
  SetMic("denied");
  EXPECT_EQ(Status("POST", "/microphone/request"), 204);
  EXPECT_EQ(mic_opens_.load(), 1);
  auto open = Do("POST", "/accessibility/open");
  EXPECT_EQ(open->status, 500);
  EXPECT_EQ(open->body, "open failed\n");
}

// A request before any capture function is set still answers 204. Two activations in a row reach
// the function once, and Stop ends the capture with one false.
TEST_F(OnboardingTest, HotkeyCaptureIsReleasedAtStop) {
  Start();
  std::vector<bool> calls;
  std::mutex calls_mu;
  EXPECT_EQ(Status("POST", "/hotkey-capture", "{\"active\":true}"), 204);  // no function yet
  server_->SetHotkeyCaptureFunc([&](bool on) {
    std::lock_guard lock(calls_mu);
    calls.push_back(on);
  });
  EXPECT_EQ(Status("POST", "/hotkey-capture", "{\"active\":true}"), 204);
  EXPECT_EQ(Status("POST", "/hotkey-capture", "{\"active\":true}"), 204);
  server_->Stop();
  std::lock_guard lock(calls_mu);
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

// A request without the token gets 401, a foreign Host 403 and a path with ".." 400, while the
// page itself is served with the token set into its head.
TEST_F(OnboardingTest, TokenHostAndLaunchCode) {
  Start();
  auto no_token = Do("GET", "/status", "", false);
  EXPECT_EQ(no_token->status, 401);
  EXPECT_EQ(no_token->body, "unauthorized\n");
  auto page = Do("GET", "/");
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<head><script>window.__TALVOR_ONBOARDING_TOKEN__=\"" + token_ + "\";</script>"),
            std::string::npos);
  EXPECT_EQ(Do("GET", "/status", "", true, "evil.example:" + std::to_string(server_->port()))->status, 403);
  EXPECT_EQ(Do("GET", "/status/../status")->status, 400);

  ASSERT_TRUE(window_.issuer_);
  const std::string url = window_.issuer_().value();
  // The launch URL starts with the service's base URL; what remains is the request target.
  const std::string target = url.substr(server_->URL().size());
  ASSERT_TRUE(target.starts_with("/?launch="));
  auto first = Do("GET", target, "", false);
  EXPECT_EQ(first->status, 200);
  EXPECT_NE(first->body.find(token_), std::string::npos);
  // The code works only once, and only on the root path: the same query on /models is refused.
  EXPECT_EQ(Do("GET", target, "", false)->status, 401);
  EXPECT_EQ(Do("GET", "/models" + target.substr(1), "", false)->status, 401);
}

// The list follows the catalog in order, with twelve fields per row, and allowed_languages is null
// exactly when the row allows any language.
TEST_F(OnboardingTest, ModelsFollowTheCatalog) {
  Start();
  auto r = Do("GET", "/models");
  ASSERT_EQ(r->status, 200);
  const auto list = base::json::Value::parse(r->body);
  const auto rows = models::Definitions();
  ASSERT_EQ(list.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(list[i]["id"], rows[i].id);
    EXPECT_EQ(list[i]["approx_bytes"], rows[i].approx_bytes);
    EXPECT_EQ(list[i]["allowed_languages"].is_null(), rows[i].allowed_languages.empty());
    EXPECT_EQ(list[i].size(), 12u);
  }
}

}  // namespace
}  // namespace talvor::onboarding
