/*
 * Runs the transcribe command in numbered stages: parse flags, load configuration, expand the
 * paths into media inputs, settle the cleanup switch, open history, build a filebatch service and
 * run one batch. Progress callbacks from the service are turned into ProgressFile rows for the
 * reporter on standard error. After the run, the transcripts of successful files are printed in
 * batch order with a blank line between them, and the joined text is copied to the clipboard.
 * Failures are listed on standard error. After the run starts, the command fails only when no file
 * succeeded.
 */
#include "cli/transcribe.h"

#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "base/context.h"
#include "base/main_queue.h"
#include "cli/batch_reporter.h"
#include "cli/flags.h"
#include "clipboard/clipboard.h"
#include "filebatch/inputs.h"
#include "filebatch/service.h"
#include "fileexport/fileexport.h"
#include "history/log.h"
#include "history/open_db.h"

namespace talvor::cli {
namespace {

// Null file slots are skipped, so the reporter can receive fewer rows than status.Files holds.
std::vector<ProgressFile> ProgressFiles(const filebatch::BatchStatus& status) {
  std::vector<ProgressFile> files;
  files.reserve(status.Files.size());
  for (const auto& f : status.Files) {
    if (!f) continue;
    files.push_back(ProgressFile{f->Name, f->Stage, f->Progress, f->Message, f->Done});
  }
  return files;
}

// The job id is "cli-" followed by the wall-clock time in nanoseconds since the epoch.
std::string JobID() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return fmt::format("cli-{}", ns);
}

}  // namespace

int runTranscribe(const std::vector<std::string>& args) {
  IO io;
  return runTranscribe(args, io);
}

int runTranscribe(const std::vector<std::string>& args, IO& io) {
  FlagSet fs("transcribe", ErrorHandling::kStopOnError);
  fs.SetOutput([&io](std::string_view s) { Write(io.err, s); });
  std::string* mode = fs.String("mode", "", "mode to use (default: current active mode)");
  std::string* model = fs.String("model", "", "model to use for this transcription only");
  std::string* out_dir = fs.String("out-dir", "", "write exports to this folder (default: beside source file)");
  std::vector<std::string>* formats = fs.StringList("format", "export format(s): srt, vtt, json, md");
  std::string* llm = fs.String("llm", "", "LLM cleanup mode for this batch: on or off (JSON/Markdown exports only)");
  bool* no_history = fs.Bool("no-history", false, "do not save this batch to transcription history");
  bool* no_llm = fs.Bool("no-llm", false, "skip LLM cleanup (JSON/Markdown exports only), output raw text");
  std::string* config_path = fs.String("config", "", std::string(kConfigHelp));
  fs.SetUsage([&] {
    Write(io.err,
          "usage: talvor transcribe <file|folder>... [--mode <name>] [--model <id>] [--out-dir <path>] "
          "[--format <fmt>] [--llm <on|off>] [--no-history] [--no-llm] [--config <path>]\n"
          "note: LLM cleanup is only applied when JSON or Markdown export is selected\n"
          "\n"
          "Supported formats: WAV, AIFF (native); MP3, M4A, MP4, MOV, M4V, AAC, FLAC (AVFoundation); "
          "OGG, Opus, WebM, MKV (requires ffmpeg)\n");
    Write(io.err, fs.FlagUsages());
  });

  // 1. Flags and paths.
  if (base::Error err = fs.Parse(args)) return FlagSet::StatusFor(err);
  // The flags parsed but no path was given: this prints the usage and returns 1 without loading
  // the configuration.
  if (fs.Args().empty()) {
    fs.Usage();
    return 1;
  }

  // 2. Configuration.
  std::unique_ptr<config::Manager> cfg = mustLoadConfig(io, *config_path);
  if (!cfg) return 1;
  warnIfConfigFallback(io, *cfg);

  // 3. Inputs, before the --llm value is looked at.
  auto inputs = filebatch::ExpandInputSpecs(fs.Args());
  if (!inputs) {
    Write(io.err, fmt::format("error: {}\n", inputs.error()));
    return 1;
  }
  // Paths that exist but hold no supported media, such as a folder with only notes.txt, expand to
  // an empty list.
  if (inputs->empty()) {
    Write(io.err, "error: no supported media files found\n");
    return 1;
  }

  // 4. The clean-up switch: only JSON and Markdown exports carry the cleaned text.
  auto enable_llm = ParseLLMSwitch(*llm, true);
  if (!enable_llm) {
    Write(io.err, fmt::format("error: {}\n", enable_llm.error()));
    return 1;
  }
  // Cleanup needs the switch on and --no-llm absent, so --no-llm overrides --llm on.
  bool cleanup = *enable_llm && !*no_llm;
  if (!fileexport::SupportsLLMCleanup(*formats)) {
    // The note is printed only when --llm was given explicitly and is still on after --no-llm. For
    // example, "--llm on --format srt" prints it, while adding --no-llm, or leaving --llm out,
    // does not.
    if (cleanup && fs.Changed("llm")) {
      Write(io.err, "note: ignoring --llm on because cleanup is only available with --format json or --format md\n");
    }
    cleanup = false;
  }

  // 5. History, unless told not to: a store that does not open leaves the batch unsaved.
  std::unique_ptr<history::Log> hist;
  if (!*no_history) {
    auto opened = history::Open(cfg->Dir());
    // A failed open is only a warning: hist stays null and the batch still runs.
    if (opened) {
      hist = std::move(*opened);
    } else {
      Write(io.err, "warning: history unavailable; transcripts will not be saved: " +
                        history::FormatOpenError(opened.error()) + "\n");
    }
  }

  // 6. The batch service with the runtime's LLM set-up.
  app::LLMSetup setup = resolveLLMSetup(*cfg);
  // hist.get() is null when history is off or did not open. service is declared after hist, so it
  // is destroyed first while it still holds that raw pointer.
  std::unique_ptr<filebatch::Service> service =
      filebatch::NewService(*cfg, hist.get(), nullptr, std::move(setup.processor), std::move(setup.default_prompt),
                            std::move(setup.provider), std::move(setup.model));

  // 7. Run.
  history::IngestionMetadata ingestion;
  ingestion.ingestion_kind = "manual_batch";
  // !*no_history is passed as the save flag on every spec, so a failed open does not change it.
  const std::vector<filebatch::FileSpec> specs = filebatch::BuildSpecsFromExpandedInputs(
      *inputs, *mode, *model, *out_dir, *formats, !*no_history, cleanup, "transcribe", ingestion);
  cliBatchReporter reporter(io.err);
  const filebatch::BatchStatus status =
      service->Run(base::Context::Background(), JobID(), specs,
                   [&reporter](const filebatch::BatchStatus& s) { reporter.report(ProgressFiles(s)); });
  reporter.finish();
  // The end-of-batch haptic feedback waits on the main queue.
  base::MainQueue::Shared().RunPending();

  // 8. Every file failed.
  if (status.Failed > 0 && status.Succeeded == 0) {
    Write(io.err, fmt::format("error: {}\n", status.Error));
    return 1;
  }

  // 9-10. Transcripts in batch order; failures on standard error.
  std::string joined;
  bool first = true;
  for (const auto& f : status.Files) {
    if (!f) continue;
    // A file with no result or with an error is reported and skipped, so it adds neither text nor
    // separator.
    if (!f->Result || !f->Error.empty()) {
      Write(io.err, fmt::format("failed: {}: {}\n", f->Name, f->Error));
      continue;
    }
    // The separator goes in before each later success even when its text is empty. Two empty
    // transcripts give "\n\n", which with the final newline prints "\n\n\n".
    if (!first) joined += "\n\n";
    joined += f->Result->Text;
    first = false;
  }
  // An empty joined string, such as a single success with empty text, prints nothing and leaves
  // the clipboard alone. The clipboard copy is local-only unless universal clipboard is on.
  if (!joined.empty()) {
    Write(io.out, joined + "\n");
    clipboard::Write(joined, !cfg->UniversalClipboard());
  }
  return 0;
}

}  // namespace talvor::cli
