/*
 * Each test gets fresh temporary data: a config with a global k8s rule and Notes and Spanish
 * modes, a placeholder model file so that only small counts as installed, and an open history log.
 * MakeService wires the service to these plus the scripted recogniser, the notification and haptic
 * recorders and the fake clock. Answer and AnswerError queue recogniser results, and Wav and Spec
 * create inputs under media. TearDown drops the service before closing the history and config it
 * was given.
 */
#pragma once

// A batch service over a configuration on temporary files, the scripted recogniser, a real
// history database, and recorded reports, notifications and haptics.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "testing/fake_clock.h"
#include "base/time.h"
#include "config/manager.h"
#include "filebatch/service.h"
#include "history/log.h"
#include "models/catalog.h"
#include "testing/files.h"
#include "testing/scripted_recogniser.h"
#include "testing/temp_home.h"
#include "testing/wav.h"
#include "transcribe/transcriber.h"

namespace talvor::filebatch {

// Tests expect the global k8s rule to apply before the Notes daily rule, and Notes' language
// global to resolve to en.
inline constexpr const char* kConfig = R"(model: small
language: en
replacements:
  - from: k8s
    to: Kubernetes
modes:
  - id: notes
    name: Notes
    language: global
    replacements:
      - from: daily
        to: every day
  - id: spanish
    name: Spanish
    language: es
)";

// Every report, in order.
class RecordingReporter {
 public:
  // The returned reporter captures this, so the recorder must outlive the run; each report is
  // stored as a full copy.
  Reporter Fn() {
    return [this](const BatchStatus& s) {
      std::lock_guard lock(mu_);
      reports_.push_back(s);
    };
  }
  std::vector<BatchStatus> reports() const {
    std::lock_guard lock(mu_);
    return reports_;
  }

 private:
  // Guards reports_ between the reporter and readers of reports().
  mutable std::mutex mu_;
  std::vector<BatchStatus> reports_;
};

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = talvor::testing::TempHome() + "/data";
    std::filesystem::create_directories(data_ + "/media");
    talvor::testing::WriteAll(data_ + "/config.yaml", config_text_);
    auto cfg = config::Manager::Load(data_ + "/config.yaml");
    ASSERT_TRUE(cfg.ok()) << cfg.error().message();
    cfg_ = std::move(cfg).value();
    const std::string models_dir = cfg_->ModelsDir();
    std::filesystem::create_directories(models_dir);
    // A placeholder file is enough for small to count as installed; medium has none, which
    // FileErrorTexts relies on.
    talvor::testing::WriteAll(models::ResolvePath(models_dir, "small"), "model");
    auto hist = history::Open(data_);
    ASSERT_TRUE(hist.ok()) << hist.error().message();
    hist_ = std::move(hist).value();
  }

  void TearDown() override {
    // The service was given cfg_ and a raw pointer to hist_, so it goes first.
    service_.reset();
    // The result is ignored because a test may already have closed the log.
    if (hist_) (void)hist_->Close();
    if (cfg_) cfg_->Close();
  }

  // Each call replaces service_, so a reference from an earlier call no longer refers to a live
  // service.
  Service& MakeService(std::vector<Option> extra = {}) {
    std::vector<Option> opts = {
        WithModelLoader([this](const std::string& path, base::Duration timeout)
                            -> base::Result<std::shared_ptr<transcribe::RuntimeModel>> {
          // Every loaded model runs through bridge_, so recogniser calls are scripted and
          // recorded.
          auto t = transcribe::Transcriber::New(path, timeout, {&bridge_, nullptr});
          if (!t.ok()) return t.error();
          return std::shared_ptr<transcribe::RuntimeModel>(std::move(t).value());
        }),
        WithNotifier([this](std::string_view title, std::string_view body) {
          std::lock_guard lock(mu_);
          notifications_.push_back(std::string(title) + "|" + std::string(body));
        }),
        WithHaptics([this](haptic::Kind kind) {
          std::lock_guard lock(mu_);
          haptics_.push_back(kind);
        }),
        WithClock(clock_),
    };
    // Extra options are appended after the defaults.
    for (auto& o : extra) opts.push_back(std::move(o));
    service_ = NewService(*cfg_, hist_.get(), nullptr, nullptr, "", "", "", std::move(opts));
    return *service_;
  }

  // A WAV of `seconds` of quiet noise at 16 kHz.
  std::string Wav(const std::string& name, double seconds = 1.0) {
    // 1.0 s gives 16000 samples, each i % 64, a small repeating ramp.
    std::vector<int16_t> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i % 64);
    const std::string path = data_ + "/media/" + name;
    talvor::testing::WriteAll(path, talvor::testing::Wav16(samples, 16000, 1));
    return path;
  }

  FileSpec Spec(const std::string& path) {
    FileSpec s;
    s.Path = path;
    // manual_batch is the kind that makes a run notify and play a haptic.
    s.Ingestion.ingestion_kind = "manual_batch";
    return s;
  }

  void Answer(std::string text, std::vector<int> progress = {}) {
    talvor::testing::ScriptedAnswer a;
    // One segment from 0 to 100 whose text has a leading space, which no expected output keeps.
    a.segments.push_back({0, 100, " " + text});
    // Percentages reported in order; empty means no progress updates.
    a.progress = std::move(progress);
    bridge_.AddAnswer(std::move(a));
  }
  void AnswerError(std::string message) {
    talvor::testing::ScriptedAnswer a;
    a.error = std::move(message);
    bridge_.AddAnswer(std::move(a));
  }

  std::vector<std::string> notifications() {
    std::lock_guard lock(mu_);
    return notifications_;
  }
  std::vector<haptic::Kind> haptics() {
    std::lock_guard lock(mu_);
    return haptics_;
  }

  std::string config_text_ = kConfig;
  std::string data_;
  std::unique_ptr<config::Manager> cfg_;
  std::unique_ptr<history::Log> hist_;
  talvor::testing::ScriptedRecogniser bridge_;
  talvor::testing::FakeClock clock_{base::Date(2026, 3, 1, 9, 15, 0, 0, base::Location::kUTC)};
  std::unique_ptr<Service> service_;
  std::mutex mu_;
  std::vector<std::string> notifications_;
  std::vector<haptic::Kind> haptics_;
};

}  // namespace talvor::filebatch
