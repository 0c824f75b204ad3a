/*
 * Builds the transcribe function for the settings page's uploads. buildTranscribeFn creates one
 * batch service, wired with a model provider that reuses the slot's transcriber, the resolved LLM
 * setup, and a notifier that forwards to notify::Show. Each call does four things in order: it
 * refreshes the LLM settings on that service, rejects export formats that have no output folder,
 * turns the uploads into specs with uploadSpecs, and runs them under a new batch id. When no file
 * succeeded and at least one failed, the first failed file's error becomes one user sentence
 * through formatSettingsTranscribeError, which checks typed errors first and then message
 * substrings.
 */
#include "app/upload_transcribe.h"

#include <memory>

#include <fmt/format.h>

#include "app/llm_setup.h"
#include "app/transcriber_slot.h"
#include "base/context.h"
#include "base/filepath.h"
#include "base/strings.h"
#include "base/time.h"
#include "config/manager.h"
#include "models/catalog.h"
#include "models/compat.h"
#include "notify/notify.h"

namespace talvor::app {
namespace {

// Returned as the error before anything runs, so no spec is built, no progress is reported and
// history_changed is not called.
constexpr std::string_view kNoOutputFolder =
    "choose an output folder before exporting files from Settings uploads";

// The match is case-sensitive, so "Unknown Model" does not match "unknown model".
bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The failure the sentence is made from: the first failed file's own error.
base::Error FirstFileFailure(const filebatch::BatchStatus& status) {
  // Files are scanned in status order, and only finished entries with a nonempty message count.
  // The typed Err is preferred so that the base::As checks in formatSettingsTranscribeError still
  // see its type; otherwise a plain error is made from the text.
  for (const auto& f : status.Files) {
    if (!f->Done || f->Error.empty()) continue;
    return f->Err ? f->Err : base::Error::New(f->Error);
  }
  // Reached when no file carries its own error, so the batch-level text is used.
  return base::Error::New(status.Error);
}

}  // namespace

transcribe::DefaultModelProvider defaultModelProvider(const config::Manager& cfg,
                                                      const TranscriberSlot& slot) {
  return [&cfg, &slot](std::string_view id) -> std::shared_ptr<transcribe::RuntimeModel> {
    TranscriberSlot::Ptr t = slot.Get();
    // An empty slot and a different id both give nullptr. For example, with "small" configured, a
    // request for "medium" or " small" gets nothing here, so the service must load that model
    // itself.
    if (!t || id != cfg.ModelSize()) return nullptr;
    return t;
  };
}

std::vector<filebatch::FileSpec> uploadSpecs(const std::vector<ui::TranscribeUpload>& uploads,
                                             const ui::TranscribeOptions& options) {
  // An upload is a file named directly whose relative path is its display name.
  std::vector<filebatch::ExpandedInput> inputs;
  inputs.reserve(uploads.size());
  for (const ui::TranscribeUpload& up : uploads) {
    std::string_view name = base::TrimSpace(up.Name);
    const std::string base_name = base::filepath::Base(up.Path);
    // A blank display name falls back to the trimmed base name of the path, so " \t" with
    // "/tmp/up/5678-b.m4a" becomes "5678-b.m4a".
    if (name.empty()) name = base::TrimSpace(base_name);
    // The name is copied because it is a view into up.Name or into base_name, and base_name dies
    // at the end of this iteration.
    inputs.push_back({up.Path, std::string(name)});
  }
  history::IngestionMetadata ingestion;
  ingestion.ingestion_kind = "manual_batch";
  std::vector<filebatch::FileSpec> specs = filebatch::BuildSpecsFromExpandedInputs(
      inputs, options.ModeName, options.RequestedModel, options.OutputDir, options.Formats,
      options.SaveHistory, options.EnableLLM, "transcribe", ingestion);
  // Spec ids are replaced by 1-based positions, so they are unique only within one batch.
  for (std::size_t i = 0; i < specs.size(); ++i) specs[i].ID = fmt::format("upload-{}", i + 1);
  return specs;
}

ui::TranscribeFunc buildTranscribeFn(const config::Manager& cfg, const TranscriberSlot& slot,
                                     history::Log* hist, std::function<void()> history_changed) {
  // Resolved once so that the service is built with an LLM setup; every call then resolves it
  // again.
  LLMSetup llm = resolveLLMSetup(cfg);
  std::shared_ptr<filebatch::Service> service = filebatch::NewService(
      cfg, hist, defaultModelProvider(cfg, slot), std::move(llm.processor),
      std::move(llm.default_prompt), std::move(llm.provider), std::move(llm.model),
      {filebatch::WithNotifier(
          [](std::string_view title, std::string_view body) { notify::Show(title, body); })});
  // The service is held by a shared_ptr captured by value, so it lives as long as any copy of this
  // function, while cfg is captured by reference.
  return [&cfg, service, history_changed = std::move(history_changed)](
             const std::vector<ui::TranscribeUpload>& uploads,
             const ui::TranscribeOptions& options,
             const ui::ProgressFunc& progress) -> ui::JobOutcome {
    // Settings changed since the function was made apply to this batch.
    LLMSetup fresh = resolveLLMSetup(cfg);
    // This runs before the output-folder check, so even a rejected call updates the service's LLM
    // settings.
    service->SetLLMConfig(std::move(fresh.processor), std::move(fresh.default_prompt),
                          std::move(fresh.provider), std::move(fresh.model));
    // The check applies only when export formats were requested. A whitespace-only folder such as
    // " \t " counts as missing.
    if (!options.Formats.empty() && base::TrimSpace(options.OutputDir).empty()) {
      // The empty BatchStatus has no ID and no files, which tells the caller the batch never
      // started.
      return {filebatch::BatchStatus{}, base::Error::New(std::string(kNoOutputFolder))};
    }
    // The id is "settings-" followed by the current Unix time in nanoseconds.
    const std::string batch_id = fmt::format("settings-{}", base::Now().UnixNano());
    filebatch::BatchStatus status = service->Run(base::Context::Background(), batch_id,
                                                 uploadSpecs(uploads, options), progress);
    // Called once per batch, not once per file, whenever at least one file succeeded.
    if (history_changed && status.Succeeded > 0) history_changed();
    base::Error err;
    // Mixed results give no error: Succeeded 1 with Failed 1 leaves err nil, as does an empty
    // batch with 0 and 0.
    if (status.Succeeded == 0 && status.Failed > 0) {
      // A blank request ran the configured model, which the sentence then names.
      const std::string model = base::TrimSpace(options.RequestedModel).empty()
                                    ? cfg.ModelSize()
                                    : options.RequestedModel;
      // Only the first failure shapes the sentence; later failures are still visible in status.
      err = formatSettingsTranscribeError(FirstFileFailure(status), model);
    }
    // The status is returned even when err is set, so the caller can still show per-file results.
    return {std::move(status), std::move(err)};
  };
}

// Typed errors are checked before substrings, and substrings in a fixed order, so "unknown model
// x; load model: y" gets the unknown-model sentence.
base::Error formatSettingsTranscribeError(const base::Error& err, std::string_view model_id) {
  if (!err) return {};
  // The display name appears only in the not-installed and load-model sentences; the compatibility
  // sentence uses the error's own model_name.
  const std::string display = models::DisplayName(model_id);
  const std::string& text = err.message();
  std::string sentence;
  // As the test's wrapped case shows, a typed error wrapped with "load model:" is still found here
  // before any substring check.
  if (base::As<transcribe::ModelNotInstalledError>(err)) {
    sentence = fmt::format(
        "{} isn\u2019t installed yet. Download it first or choose a different model.", display);
  } else if (const auto* compat = base::As<models::ModeCompatibilityError>(err)) {
    sentence = fmt::format(
        "{} can\u2019t be used with the selected mode. Choose a different model or mode.",
        compat->model_name);
  } else if (Contains(text, "unknown model")) {
    sentence = "That model isn\u2019t available. Choose another model and try again.";
  } else if (Contains(text, "transcribe: no speech detected")) {
    sentence = "No speech was detected in that file.";
  } else if (Contains(text, "require ffmpeg")) {
    sentence =
        "That file format requires ffmpeg, which isn\u2019t installed. Install it with `brew "
        "install ffmpeg` or use WAV, AIFF, MP3, M4A, MP4, MOV, AAC, or FLAC.";
  } else if (Contains(text, "load model:")) {
    sentence = fmt::format(
        "Talvor couldn\u2019t load {}. Try again or choose a different model.", display);
  } else if (Contains(text, "transcription:")) {
    sentence = "Talvor couldn\u2019t transcribe that file. Try another file or model.";
  } else {
    sentence = "Talvor couldn\u2019t transcribe that file. Please try again.";
  }
  // The new error carries only the sentence, so callers cannot reach the original error or its
  // type through it.
  return base::Error::New(std::move(sentence));
}

}  // namespace talvor::app
