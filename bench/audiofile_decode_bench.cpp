// Decoding one hour of 44.1 kHz stereo audio as WAV, FLAC and M4A, against the ffmpeg tool
// turning the same file into 16 kHz mono floats in the same run. The goal is Decode taking at
// most 1.1 times as long as ffmpeg. The files are made once with ffmpeg in
// $TALVOR_BENCH_DIR (default /tmp/talvor-audiofile-bench) and kept for later runs.
//
//   build/release/bench/audiofile_decode_bench --benchmark_min_time=0.01

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audiofile/audiofile.h"
#include "proc/runner.h"

namespace {

namespace proc = talvor::proc;
using talvor::proc::Invocation;

std::string Dir() {
  const char* d = std::getenv("TALVOR_BENCH_DIR");
  return d && *d ? d : "/tmp/talvor-audiofile-bench";
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// An hour of two different tones with a little noise, so that encoders have work to do.
std::string HourFile(const std::string& ext, const std::vector<std::string>& codec) {
  ::mkdir(Dir().c_str(), 0755);
  const std::string path = Dir() + "/hour." + ext;
  if (Exists(path)) return path;
  Invocation inv;
  inv.command = "ffmpeg";
  inv.args = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              "sine=frequency=440:sample_rate=44100:duration=3600", "-f", "lavfi", "-i",
              "sine=frequency=660:sample_rate=44100:duration=3600", "-filter_complex",
              "[0:a][1:a]amerge=inputs=2,volume=2", "-ac", "2"};
  inv.args.insert(inv.args.end(), codec.begin(), codec.end());
  inv.args.push_back(path + ".part");
  inv.capture = proc::Capture::kCombined;
  auto done = proc::SystemRunner().Run(inv);
  if (done.err) {
    std::fprintf(stderr, "ffmpeg failed: %s\n%s\n", done.err.message().c_str(), done.output.c_str());
    std::exit(1);
  }
  std::rename((path + ".part").c_str(), path.c_str());
  return path;
}

std::string FileFor(int which) {
  switch (which) {
    case 0: return HourFile("wav", {"-c:a", "pcm_s16le", "-f", "wav"});
    case 1: return HourFile("flac", {"-c:a", "flac", "-f", "flac"});
    default: return HourFile("m4a", {"-c:a", "aac", "-b:a", "128k", "-f", "ipod"});
  }
}

const char* kNames[] = {"wav", "flac", "m4a"};

void BM_Decode(benchmark::State& state) {
  const std::string path = FileFor(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  size_t samples = 0;
  for (auto _ : state) {
    auto got = talvor::audiofile::Decode(path);
    if (!got.ok()) {
      state.SkipWithError(got.error().message().c_str());
      return;
    }
    samples = got->size();
    benchmark::DoNotOptimize(got->data());
  }
  state.counters["samples"] = static_cast<double>(samples);
}

void BM_FFmpegTool(benchmark::State& state) {
  const std::string path = FileFor(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  size_t bytes = 0;
  for (auto _ : state) {
    Invocation inv;
    inv.command = "ffmpeg";
    inv.args = {"-hide_banner", "-loglevel", "error", "-i", path, "-ar", "16000", "-ac", "1",
                "-f", "f32le", "pipe:1"};
    inv.capture = proc::Capture::kStdout;
    auto done = proc::SystemRunner().Run(inv);
    if (done.err) {
      state.SkipWithError(done.err.message().c_str());
      return;
    }
    bytes = done.output.size();
    benchmark::DoNotOptimize(done.output.data());
  }
  state.counters["samples"] = static_cast<double>(bytes / 4);
}

BENCHMARK(BM_Decode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FFmpegTool)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
