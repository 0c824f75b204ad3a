// Reading a portable settings file chosen for import (decode, and the preview the settings page
// shows) for a well-filled configuration: 40 modes with prompts, vocabulary, replacements and app
// bindings, plus global vocabulary and replacements (about 120 KB).

#include <benchmark/benchmark.h>

#include <string>

#include "base/time.h"
#include "config/portable.h"

namespace {

namespace config = talvor::config;

// Builds a 40-mode configuration: 200 global terms and replacements, and per mode a 400-character
// prompt, 20 terms, 20 replacements and one app binding.
std::string ExportBytes() {
  config::WebConfig c;
  c.model = "medium";
  c.language = "de";
  c.llm_backend = "claude";
  c.prompt = "Clean up the transcript; keep the speaker's words.";
  for (int i = 0; i < 200; ++i) {
    c.vocabulary.push_back("term-" + std::to_string(i));
    c.replacements.push_back(
        {.from = "from " + std::to_string(i), .to = "to " + std::to_string(i), .disabled = false});
  }
  for (int m = 0; m < 40; ++m) {
    config::WebMode mode{.id = "mode-" + std::to_string(m), .name = "Mode " + std::to_string(m),
                         .language = "en"};
    // A 400-character prompt per mode supplies most of the bulk toward the file's roughly 120 KB.
    mode.prompt = std::string(400, 'p');
    for (int i = 0; i < 20; ++i) {
      mode.vocabulary.push_back("word-" + std::to_string(i));
      mode.replacements.push_back(
          {.from = "a" + std::to_string(i), .to = "b" + std::to_string(i), .disabled = false});
    }
    talvor::mode::AppBinding app;
    app.bundle_id = "com.example.app" + std::to_string(m);
    app.name = "App";
    mode.apps.push_back(std::move(app));
    c.modes.push_back(std::move(mode));
  }
  talvor::base::Result<std::string> bytes =
      config::BuildPortableExport(c, talvor::base::Unix(1772356500, 0)).JSON();
  // Returns an empty string on failure, which each benchmark turns into a skip.
  return bytes.ok() ? *bytes : std::string();
}

// Times decoding alone. The export is built once, outside the loop.
void BM_DecodePortableExport(benchmark::State& state) {
  const std::string bytes = ExportBytes();
  if (bytes.empty()) state.SkipWithError("export failed");
  for (auto _ : state) {
    auto file = config::DecodePortableExport(bytes);
    if (!file.ok()) state.SkipWithError(file.error().message().c_str());
    benchmark::DoNotOptimize(file);
  }
  // Reports throughput as iterations times the export's size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodePortableExport);

// Runs on the same bytes as the decode benchmark, so the two results can be compared directly.
void BM_PreviewPortableImport(benchmark::State& state) {
  const std::string bytes = ExportBytes();
  if (bytes.empty()) state.SkipWithError("export failed");
  for (auto _ : state) {
    auto preview = config::PreviewPortableImport(bytes);
    if (!preview.ok()) state.SkipWithError(preview.error().message().c_str());
    benchmark::DoNotOptimize(preview);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_PreviewPortableImport);

}  // namespace
