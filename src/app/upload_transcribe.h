#pragma once

// The settings page's uploads: the transcribe function the settings service calls, which runs
// the uploaded files as one batch on a batch service of its own, and the one sentence the page
// shows when every file failed.

#include <functional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "filebatch/service.h"
#include "transcribe/model_manager.h"
#include "ui/job_funcs.h"

namespace talvor::config {
class Manager;
}
namespace talvor::history {
class Log;
}

namespace talvor::app {

class TranscriberSlot;

// The application's transcriber for the configured model id (exact match), else none, so the
// batch service loads other models itself. Reads the slot on every call.
transcribe::DefaultModelProvider defaultModelProvider(const config::Manager& cfg,
                                                      const TranscriberSlot& slot);

// One batch entry per upload, in order ("upload-1", "upload-2", ...).
std::vector<filebatch::FileSpec> uploadSpecs(const std::vector<ui::TranscribeUpload>& uploads,
                                             const ui::TranscribeOptions& options);

// The transcribe function; its batch service lives as long as the function. `cfg`, `slot` and
// `hist` (may be null) must outlive it; `history_changed` (may be empty) runs once after a
// batch in which a file succeeded.
ui::TranscribeFunc buildTranscribeFn(const config::Manager& cfg, const TranscriberSlot& slot,
                                     history::Log* hist, std::function<void()> history_changed);

// Nil for nil; otherwise an error carrying only a user sentence for the failure of a file.
// Model sentences name the catalog's display name of `model_id`, or the id when unknown.
base::Error formatSettingsTranscribeError(const base::Error& err, std::string_view model_id);

}  // namespace talvor::app
