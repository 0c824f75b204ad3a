#pragma once

// The batch transcription service: files one after another on the caller's worker, each with
// its mode and model resolved, decoded and transcribed with live progress, run through the text
// pipeline, exported and stored in the history; a status after every change.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "filebatch/inputs.h"
#include "filebatch/status.h"
#include "haptic/haptic.h"
#include "history/entry.h"
#include "processing/pipeline.h"
#include "processing/reprocess.h"
#include "transcribe/model_manager.h"

namespace talvor::config {
class Manager;
}
namespace talvor::history {
class Log;
}

namespace talvor::filebatch {

// A file that re-transcribes a stored entry under new settings.
struct ReplaySpec {
  history::Entry OriginalEntry;
  history::ModeSnapshot OriginalModeSnapshot;
  history::ReplacementSnapshot OriginalReplacementSnapshot;
  processing::ReprocessSelectors Selectors;
};

struct FileSpec {
  std::string ID;           // blank: "file-<position>"
  std::string Path;
  std::string DisplayName;  // blank: the base name of Path
  std::string ModeRef;      // blank: the last used mode
  std::string ModelOverride;  // blank: the configured model
  std::string OutputDir;      // blank: beside the source
  std::string OutputRelativePath;
  std::vector<std::string> ExportFormats;
  std::optional<bool> SaveHistory;  // absent: true
  std::optional<bool> EnableLLM;    // absent: true
  std::string Source;               // blank: "transcribe"
  history::IngestionMetadata Ingestion;
  std::optional<ReplaySpec> Replay;
};

using Reporter = std::function<void(const BatchStatus&)>;
using NotifyFunc = std::function<void(std::string_view title, std::string_view body)>;
using HapticsFunc = std::function<void(haptic::Kind)>;

// What the watched-folder manager holds a service by.
class batchRunner {
 public:
  virtual ~batchRunner() = default;
  virtual BatchStatus Run(const base::Context& ctx, std::string_view job_id,
                          const std::vector<FileSpec>& specs, const Reporter& reporter) = 0;
};

class Service;
using Option = std::function<void(Service&)>;

Option WithNotifier(NotifyFunc notifier);
// The haptic feedback; the default is haptic::Perform.
Option WithHaptics(HapticsFunc haptics);
// How model files are loaded (the default opens them as transcribers on the build's bridge).
Option WithModelLoader(transcribe::ModelLoader loader);
// Where "now" comes from; must outlive the service.
Option WithClock(const base::Clock& clock);

class Service final : public batchRunner {
 public:
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Replaces the four LLM settings; a file reads them once when it starts.
  void SetLLMConfig(processing::ProcessorPtr client, std::string default_prompt,
                    std::string provider, std::string model);
  // Called after every stored history entry.
  void SetHistoryChangedFunc(std::function<void()> fn);

  BatchStatus Run(const base::Context& ctx, std::string_view job_id,
                  const std::vector<FileSpec>& specs, const Reporter& reporter) override;

  struct LLMSettings {
    processing::ProcessorPtr client;
    std::string default_prompt;
    std::string provider;
    std::string model;
  };

 private:
  friend std::unique_ptr<Service> NewService(const config::Manager&, history::Log*,
                                             transcribe::DefaultModelProvider,
                                             processing::ProcessorPtr, std::string, std::string,
                                             std::string, std::vector<Option>);
  friend Option WithNotifier(NotifyFunc);
  friend Option WithHaptics(HapticsFunc);
  friend Option WithModelLoader(transcribe::ModelLoader);
  friend Option WithClock(const base::Clock&);
  Service(const config::Manager& cfg, history::Log* hist) : cfg_(cfg), hist_(hist) {}

  class RunState;
  using ProgressFn = std::function<void(std::string_view stage, std::string message, double p)>;
  base::Result<FileResult> runFile(const FileSpec& spec, const ProgressFn& progress);
  void notifyBatchCompletion(const std::vector<FileSpec>& specs, const BatchStatus& status);
  void maybeEmitBatchHaptic(const std::vector<FileSpec>& specs);

  const config::Manager& cfg_;
  history::Log* hist_;
  mutable std::shared_mutex llm_mu_;
  LLMSettings llm_;
  std::unique_ptr<transcribe::ModelManager> manager_;
  transcribe::DefaultModelProvider provider_;
  transcribe::ModelLoader loader_;
  NotifyFunc notifier_;
  HapticsFunc haptics_;
  std::function<void()> history_fn_;
  const base::Clock* clock_ = &base::SystemClock();
};

std::unique_ptr<Service> NewService(const config::Manager& cfg, history::Log* hist,
                                    transcribe::DefaultModelProvider default_model,
                                    processing::ProcessorPtr llm_client,
                                    std::string default_prompt, std::string llm_provider,
                                    std::string llm_model, std::vector<Option> options = {});

// The selected mode and the copy with its language resolved; "mode %q not found".
struct ResolvedMode {
  mode::Mode selected;
  mode::Mode effective;
};
base::Result<ResolvedMode> resolveMode(const config::Manager& cfg, std::string_view mode_ref);

// The body of the notification that ends a manual batch.
std::string batchCompletionBody(const BatchStatus& status);

// One spec per expanded input, in order.
std::vector<FileSpec> BuildSpecsFromExpandedInputs(
    const std::vector<ExpandedInput>& inputs, std::string_view mode_ref,
    std::string_view model_override, std::string_view output_dir,
    const std::vector<std::string>& formats, std::optional<bool> save_history,
    std::optional<bool> enable_llm, std::string_view source,
    const history::IngestionMetadata& ingestion);

}  // namespace talvor::filebatch
