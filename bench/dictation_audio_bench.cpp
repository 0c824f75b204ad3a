// Trimming and splitting a 10-minute recording; both must run far below real time.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audioprocess/silence.h"
#include "chunk/split.h"

namespace {

constexpr std::size_t kRate = 16'000;
constexpr std::size_t kTenMinutes = 10 * 60 * kRate;

// Quiet lead and tail of `quiet_seconds` each around a tone.
std::vector<float> Recording(std::size_t quiet_seconds) {
  std::vector<float> s(kTenMinutes, 0.001f);
  for (std::size_t i = quiet_seconds * kRate; i < kTenMinutes - quiet_seconds * kRate; ++i) {
    s[i] = 0.2f * static_cast<float>(std::sin(static_cast<double>(i) * 0.1));
  }
  return s;
}

// Seconds of audio handled per second of CPU: "far below real time" means far above 1.
void SetRealTimeCounters(benchmark::State& state) {
  state.counters["x_real_time"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 600.0, benchmark::Counter::kIsRate);
}

// Arg: seconds of silence at each end (300 = the whole recording is silent, the worst case).
void BM_TrimTenMinutes(benchmark::State& state) {
  std::vector<float> s = Recording(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = talvor::audioprocess::TrimLeadingTrailingSilence(s);
    benchmark::DoNotOptimize(r);
  }
  SetRealTimeCounters(state);
}
BENCHMARK(BM_TrimTenMinutes)->Arg(1)->Arg(60)->Arg(300)->Unit(benchmark::kMicrosecond);

void BM_SplitTenMinutes(benchmark::State& state) {
  std::vector<float> s = Recording(1);
  for (auto _ : state) {
    auto w = talvor::chunk::Split(s);
    benchmark::DoNotOptimize(w.data());
  }
  SetRealTimeCounters(state);
}
BENCHMARK(BM_SplitTenMinutes)->Unit(benchmark::kNanosecond);

}  // namespace
