/*
 * Turns a finished batch status into a one-line notification body and, for batches whose first
 * spec is a manual batch, sends that body through the injected notifier and fires one haptic, each
 * behind its own configuration switch.
 */
#include "base/filepath.h"
#include "base/strings.h"
#include "config/manager.h"
#include "filebatch/service.h"

namespace talvor::filebatch {
namespace {

constexpr std::string_view kManualBatch = "manual_batch";

bool IsManualBatch(const std::vector<FileSpec>& specs) {
  // Only the first spec is checked, with its kind trimmed; an empty list never counts as manual.
  return !specs.empty() && base::TrimSpace(specs.front().Ingestion.ingestion_kind) == kManualBatch;
}

}  // namespace

// The body of the notification at the end of a batch.
std::string batchCompletionBody(const BatchStatus& status) {
  if (status.Files.size() == 1) {
    const FileStatus& f = *status.Files.front();
    const std::string name =
        base::TrimSpace(f.Name).empty() ? base::filepath::Base(f.Path) : f.Name;
    if (status.Failed == 0) return fmt::format("{} transcribed", name);
    if (!f.Error.empty()) return fmt::format("{} failed: {}", name, f.Error);
    return fmt::format("{} failed", name);
  }
  // With several files, 3 succeeded and 1 failed gives "3 files transcribed with 1 failure(s)".
  if (status.Failed == 0) return fmt::format("{} files transcribed", status.Succeeded);
  if (status.Succeeded == 0) return fmt::format("{} files failed", status.Failed);
  return fmt::format("{} files transcribed with {} failure(s)", status.Succeeded, status.Failed);
}

void Service::notifyBatchCompletion(const std::vector<FileSpec>& specs, const BatchStatus& status) {
  if (!notifier_ || !cfg_.NotificationsEnabled() || !IsManualBatch(specs) || status.Files.empty()) {
    return;
  }
  notifier_("Talvor", batchCompletionBody(status));
}

void Service::maybeEmitBatchHaptic(const std::vector<FileSpec>& specs) {
  // Fires whatever the outcome, and whether or not a notifier is set.
  if (!cfg_.HapticFeedbackEnabled() || !IsManualBatch(specs)) return;
  haptics_(1);
}

}  // namespace talvor::filebatch
