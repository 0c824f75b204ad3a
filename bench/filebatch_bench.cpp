// The per-file cost of a batch apart from recognition: the scripted recogniser answers at once;
// 1 s WAV files, history on, srt and json exports, a reporter attached. Goal: under 10 ms per
// file, and the 500-file figure within 1.5x of the 10-file one.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/manager.h"
#include "filebatch/service.h"
#include "history/log.h"
#include "models/catalog.h"
#include "testing/files.h"
#include "testing/scripted_recogniser.h"
#include "testing/wav.h"
#include "transcribe/transcriber.h"

namespace {

using namespace talvor;

// A single batch environment: a config with one replacement rule, which the scripted answer's
// "k8s" exercises, a placeholder model at the resolved path, an open history, and 500 copies of
// one WAV, enough for the largest Arg.
struct World {
  std::string home;
  std::unique_ptr<config::Manager> cfg;
  std::unique_ptr<history::Log> hist;
  testing::ScriptedRecogniser bridge;
  std::unique_ptr<filebatch::Service> service;
  std::vector<std::string> wavs;

  World() {
    char tmpl[] = "/tmp/talvor-bench-XXXXXX";
    home = mkdtemp(tmpl);
    setenv("HOME", home.c_str(), 1);
    const std::string data = home + "/data";
    std::filesystem::create_directories(data + "/media");
    testing::WriteAll(data + "/config.yaml",
                      "model: small\nlanguage: en\nreplacements:\n  - from: k8s\n    to: Kubernetes\n");
    cfg = std::move(config::Manager::Load(data + "/config.yaml")).value();
    std::filesystem::create_directories(cfg->ModelsDir());
    // The model file only has to exist at the path the catalog resolves; its contents go to the
    // loader below.
    testing::WriteAll(models::ResolvePath(cfg->ModelsDir(), "small"), "model");
    hist = std::move(history::Open(data)).value();
    testing::ScriptedAnswer answer;
    answer.segments = {{0, 40, " so we run k8s daily"}, {40, 100, " and it works well"}};
    // The progress values give the reporter updates to deliver during each file.
    answer.progress = {0, 50, 100};
    bridge.AddAnswer(answer);
    // The loader wraps the scripted recogniser in a real Transcriber, so everything but
    // recognition is the service's own code; haptics do nothing.
    service = filebatch::NewService(
        *cfg, hist.get(), nullptr, nullptr, "", "", "",
        {filebatch::WithModelLoader([this](const std::string& path, base::Duration timeout)
                                        -> base::Result<std::shared_ptr<transcribe::RuntimeModel>> {
           auto t = transcribe::Transcriber::New(path, timeout, {&bridge, nullptr});
           if (!t.ok()) return t.error();
           return std::shared_ptr<transcribe::RuntimeModel>(std::move(t).value());
         }),
         filebatch::WithHaptics([](haptic::Kind) {})});
    std::vector<int16_t> samples(16000);
    // A sawtooth from 0 to 96 repeated, so the file is not silent.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i % 97);
    const std::string wav = testing::Wav16(samples, 16000, 1);
    for (int i = 0; i < 500; ++i) {
      wavs.push_back(data + "/media/f" + std::to_string(i) + ".wav");
      testing::WriteAll(wavs.back(), wav);
    }
  }
};

World& TheWorld() {
  static World* w = [] {
    auto* world = new World();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(TheWorld().home, ec);
    });
    return world;
  }();
  return *w;
}

void BM_Batch(benchmark::State& state) {
  World& w = TheWorld();
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<filebatch::FileSpec> specs;
  for (std::size_t i = 0; i < n; ++i) {
    filebatch::FileSpec s;
    // The first n of the 500 files, all sharing one output directory.
    s.Path = w.wavs[i];
    s.ExportFormats = {"srt", "json"};
    s.OutputDir = w.home + "/out";
    specs.push_back(std::move(s));
  }
  std::size_t reports = 0;
  // The reporter adds up the file count of every status it receives; DoNotOptimize keeps that work
  // from being dropped.
  const filebatch::Reporter reporter = [&](const filebatch::BatchStatus& s) {
    reports += s.Files.size();
  };
  for (auto _ : state) {
    auto status = w.service->Run(base::Context::Background(), "bench", specs, reporter);
    // The loop stops at the first run in which not every file succeeded, and the error text is
    // taken from the first file's entry.
    if (status.Succeeded != static_cast<std::int64_t>(n)) {
      state.SkipWithError(status.Files.front()->Error.c_str());
      break;
    }
  }
  // A rate over total files, inverted into seconds per file. For example, 3 runs of 10 files in
  // 0.15 s gives 30 / 0.15 = 200 per second, reported as 5 ms.
  state.counters["per_file"] = benchmark::Counter(
      static_cast<double>(state.iterations() * n),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  benchmark::DoNotOptimize(reports);
}
BENCHMARK(BM_Batch)->Arg(10)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
