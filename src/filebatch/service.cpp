/*
 * Builds the batch service and runs a batch. NewService stores the LLM settings and default-model
 * provider and applies the options. It then fills in default haptics and builds the model manager,
 * so a loader option changes which manager is made. Run walks the specs one at a time on the
 * calling thread and keeps the shared status in a RunState that reports after every change. After
 * the last file it sends the completion notification and haptic.
 */
#include "filebatch/service.h"

#include <mutex>

#include "base/filepath.h"
#include "base/strings.h"
#include "config/manager.h"
#include "transcribe/transcriber.h"

namespace talvor::filebatch {

Option WithNotifier(NotifyFunc notifier) {
  // Options only store into the service; they take effect when NewService applies them.
  return [n = std::move(notifier)](Service& s) { s.notifier_ = n; };
}

Option WithHaptics(HapticsFunc haptics) {
  return [h = std::move(haptics)](Service& s) { s.haptics_ = h; };
}

Option WithModelLoader(transcribe::ModelLoader loader) {
  return [l = std::move(loader)](Service& s) { s.loader_ = l; };
}

Option WithClock(const base::Clock& clock) {
  // Keeps the clock's address, not a copy.
  return [c = &clock](Service& s) { s.clock_ = c; };
}

std::unique_ptr<Service> NewService(const config::Manager& cfg, history::Log* hist,
                                    transcribe::DefaultModelProvider default_model,
                                    processing::ProcessorPtr llm_client,
                                    std::string default_prompt, std::string llm_provider,
                                    std::string llm_model, std::vector<Option> options) {
  std::unique_ptr<Service> s(new Service(cfg, hist));
  s->llm_ = {std::move(llm_client), std::move(default_prompt), std::move(llm_provider),
             std::move(llm_model)};
  s->provider_ = std::move(default_model);
  // Options are applied in order; of two options of one kind, the later one wins.
  for (const Option& opt : options) opt(*s);
  if (!s->haptics_) s->haptics_ = [](haptic::Kind kind) { haptic::Perform(kind); };
  // Built after the options so that a WithModelLoader loader is used.
  s->manager_ = s->loader_
                    ? std::make_unique<transcribe::ModelManager>(cfg, s->provider_, s->loader_)
                    : std::make_unique<transcribe::ModelManager>(cfg, s->provider_);
  return s;
}

void Service::SetLLMConfig(processing::ProcessorPtr client, std::string default_prompt,
                           std::string provider, std::string model) {
  // Exclusive against the shared lock that runFile copies under; a file already running keeps its
  // copy.
  std::unique_lock lock(llm_mu_);
  llm_ = {std::move(client), std::move(default_prompt), std::move(provider), std::move(model)};
}

void Service::SetHistoryChangedFunc(std::function<void()> fn) { history_fn_ = std::move(fn); }

// One run's status behind its lock. Every change goes through Update, which recomputes the
// aggregate and hands the reporter a copy while the lock is held, so reports never overlap and
// arrive in order.
class Service::RunState {
 public:
  // The reporter is held by reference and must outlive this state; Run's own parameter does.
  RunState(BatchStatus status, const Reporter& reporter)
      : status_(std::move(status)), reporter_(reporter) {}

  template <class Fn>
  void Update(Fn&& change) {
    std::lock_guard lock(mu_);
    change(status_);
    Recompute();
    if (reporter_) {
      const BatchStatus copy = status_;  // one pointer per file: file statuses are immutable
      reporter_(copy);
    }
  }

  // Replaces file j with a changed copy of it.
  template <class Fn>
  void UpdateFile(std::size_t j, Fn&& change) {
    Update([&](BatchStatus& s) {
      // Copy-on-write: the old FileStatus is left as it was, so copies already reported do not
      // change.
      auto next = std::make_shared<FileStatus>(*s.Files[j]);
      change(*next);
      s.Files[j] = std::move(next);
    });
  }

  BatchStatus Copy() const {
    std::lock_guard lock(mu_);
    return status_;
  }

 private:
  // Rebuilds the counts, the progress and, while the batch is open, the stage and message from the
  // files. Progress values of 1, 0.5 and 0 average to 0.5; a done file with an empty Error counts
  // as succeeded.
  void Recompute() {
    BatchStatus& s = status_;
    s.Completed = s.Succeeded = s.Failed = 0;
    double sum = 0;
    const FileStatus* last_open = nullptr;
    for (const auto& f : s.Files) {
      sum += f->Progress;
      if (f->Done) {
        ++s.Completed;
        if (f->Error.empty()) {
          ++s.Succeeded;
        } else {
          ++s.Failed;
        }
      } else {
        last_open = f.get();
      }
    }
    // An empty list keeps the previous progress instead of dividing by zero.
    if (!s.Files.empty()) s.Progress = sum / static_cast<double>(s.Files.size());
    // Once Done is set, the change's own stage and message stand; otherwise they come from the
    // last file in list order that is not done.
    if (!s.Done && last_open != nullptr) {
      s.Stage = last_open->Stage;
      s.Message = last_open->Message;
    }
  }

  mutable std::mutex mu_;
  BatchStatus status_;
  const Reporter& reporter_;
};

BatchStatus Service::Run(const base::Context& ctx, std::string_view job_id,
                         const std::vector<FileSpec>& specs, const Reporter& reporter) {
  BatchStatus initial;
  initial.ID = std::string(job_id);
  initial.Stage = std::string(kStageQueued);
  initial.Message = "Queued";
  initial.Total = static_cast<std::int64_t>(specs.size());
  initial.StartedAt = FormatStatusTime(clock_->Now());
  initial.Files.reserve(specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const FileSpec& spec = specs[i];
    auto f = std::make_shared<FileStatus>();
    const std::string_view id = base::TrimSpace(spec.ID);
    // Default IDs are 1-based by position, so the third spec gets "file-3".
    f->ID = id.empty() ? fmt::format("file-{}", i + 1) : std::string(id);
    f->Path = spec.Path;
    f->Name = base::TrimSpace(spec.DisplayName).empty() ? base::filepath::Base(spec.Path)
                                                        : spec.DisplayName;
    f->Stage = std::string(kStageQueued);
    f->Message = "Queued";
    initial.Files.push_back(std::move(f));
  }
  // Reported once before any lock exists, so a reporter also sees the queued status of an empty
  // batch.
  if (reporter) reporter(initial);
  // An empty batch returns done at once; that final status is not reported, and no notification or
  // haptic follows.
  if (specs.empty()) {
    initial.Done = true;
    initial.Stage = std::string(kStageDone);
    initial.Message = "No supported media files found.";
    initial.FinishedAt = FormatStatusTime(clock_->Now());
    return initial;
  }

  RunState run(std::move(initial), reporter);
  for (std::size_t j = 0; j < specs.size(); ++j) {
    // Cancellation is checked only between files; the remaining files stay queued, and the batch
    // ends as an error with no notification or haptic.
    if (const base::Error err = ctx.Err()) {
      run.Update([&](BatchStatus& s) {
        s.Done = true;
        s.Stage = std::string(kStageError);
        s.Error = err.message();
        s.Message = err.message();
        s.FinishedAt = FormatStatusTime(clock_->Now());
      });
      return run.Copy();
    }
    run.UpdateFile(j, [&](FileStatus& f) {
      f.StartedAt = FormatStatusTime(clock_->Now());
      f.Stage = std::string(kStageDecoding);
      f.Message = "Decoding audio...";
    });
    auto result = runFile(specs[j], [&](std::string_view stage, std::string message, double p) {
      run.UpdateFile(j, [&](FileStatus& f) {
        f.Stage = std::string(stage);
        f.Message = std::move(message);
        f.Progress = p;
      });
    });
    // A failed file keeps its last progress, and the batch goes on to the next one.
    if (!result.ok()) {
      run.UpdateFile(j, [&](FileStatus& f) {
        f.Stage = std::string(kStageError);
        f.Done = true;
        f.Err = result.error();
        f.Error = f.Err.message();
        f.Message.clear();
        f.FinishedAt = FormatStatusTime(clock_->Now());
      });
      continue;
    }
    run.UpdateFile(j, [&](FileStatus& f) {
      f.Stage = std::string(kStageDone);
      f.Progress = 1;
      f.Done = true;
      f.Error.clear();
      f.Err = {};
      f.Message = "Transcription complete.";
      f.Result = std::move(result).value();
      f.FinishedAt = FormatStatusTime(clock_->Now());
    });
  }
  // The counts read here were recomputed by the previous update, which already saw every file. 2
  // succeeded and 1 failed gives "Completed with 1 failure(s).", while 0 succeeded and 3 failed
  // ends as an error.
  run.Update([&](BatchStatus& s) {
    s.Done = true;
    s.FinishedAt = FormatStatusTime(clock_->Now());
    if (s.Failed == 0 || s.Succeeded != 0) {
      s.Stage = std::string(kStageDone);
      s.Message = s.Failed == 0 ? std::string("Completed.")
                                : fmt::format("Completed with {} failure(s).", s.Failed);
    } else {
      s.Stage = std::string(kStageError);
      s.Error = "All files failed.";
      s.Message = "All files failed.";
    }
  });
  BatchStatus final_status = run.Copy();
  notifyBatchCompletion(specs, final_status);
  maybeEmitBatchHaptic(specs);
  return final_status;
}

std::vector<FileSpec> BuildSpecsFromExpandedInputs(
    const std::vector<ExpandedInput>& inputs, std::string_view mode_ref,
    std::string_view model_override, std::string_view output_dir,
    const std::vector<std::string>& formats, std::optional<bool> save_history,
    std::optional<bool> enable_llm, std::string_view source,
    const history::IngestionMetadata& ingestion) {
  std::vector<FileSpec> specs;
  specs.reserve(inputs.size());
  // IDs follow position, like Run's defaults. The display name is the trimmed relative path or, if
  // that is blank, the base name, while OutputRelativePath keeps it untrimmed. Replay is left
  // unset.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const ExpandedInput& in = inputs[i];
    FileSpec s;
    s.ID = fmt::format("file-{}", i + 1);
    s.Path = in.Path;
    const std::string_view rel = base::TrimSpace(in.RelativePath);
    s.DisplayName = rel.empty() ? base::filepath::Base(in.Path) : std::string(rel);
    s.ModeRef = std::string(mode_ref);
    s.ModelOverride = std::string(model_override);
    s.OutputDir = std::string(base::TrimSpace(output_dir));
    s.OutputRelativePath = in.RelativePath;
    s.ExportFormats = formats;
    s.SaveHistory = save_history;
    s.EnableLLM = enable_llm;
    s.Source = std::string(source);
    s.Ingestion = ingestion;
    specs.push_back(std::move(s));
  }
  return specs;
}

}  // namespace talvor::filebatch
