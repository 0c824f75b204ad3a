#pragma once

// Changes and repairs of the application's one loaded model outside the configuration-change
// path: a choice in the Models menu (switch to an installed model, or download one first), the
// check that fills an empty slot once onboarding installed a model, and the recovery from a
// model file that cannot be loaded, which is moved aside so that it is never loaded again.
//
// Several of these can try to fill an empty slot at once; every fill is fill-if-empty and the
// loser closes the transcriber it made, so the slot never holds two.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/transcriber_slot.h"
#include "base/clock.h"
#include "base/duration.h"
#include "base/error.h"
#include "base/result.h"
#include "models/inflight.h"
#include "models/state.h"

namespace talvor::config {
class Manager;
}
namespace talvor::ui {
class ModelMenu;
}

namespace talvor::app {

inline constexpr std::string_view kModelReasonStartup = "startup";
inline constexpr std::string_view kModelReasonConfigChange = "config change";
inline constexpr std::string_view kModelReasonConfigSwap = "config change swap";
inline constexpr std::string_view kModelReasonOnboarding = "onboarding completion";

// Makes a transcriber of a model file with an idle time-out (zero: never unloads).
using TranscriberLoader =
    std::function<base::Result<TranscriberSlot::Ptr>(const std::string& path, base::Duration idle)>;
// Downloads a catalog model into a models directory, reporting fractions from 0 to 1.
using ModelDownloader = std::function<base::Error(std::string_view id, std::string_view models_dir,
                                                  models::ProgressFunc progress)>;
using NotifyFunc = std::function<void(std::string_view title, std::string_view body)>;

// What the model functions run on; empty members are the process's own.
struct ModelEnv {
  TranscriberLoader load;            // transcribe::Transcriber::New on the build's bridge
  ModelDownloader download;          // models::DownloadWithProgress
  NotifyFunc notify;                 // notify::Show
  const base::Clock* clock = nullptr;  // quarantine names; the system clock

  // The members with the defaults filled in.
  ModelEnv Resolved() const;
};

// The configured unload time-out as a duration.
base::Duration unloadTimeout(const config::Manager& cfg);

// A click on a model item (runs on a worker of its own per click).
void handleModelSelect(std::string_view id, config::Manager& cfg, ui::ModelMenu& menu,
                       TranscriberSlot& slot, const ModelEnv& env = {});

// Refreshes the menu (when given) and fills an empty slot with the configured model when its
// file exists; `reason` names the moment in the log.
void reconcileModelMenuAndTranscriber(const config::Manager& cfg, ui::ModelMenu* menu,
                                      TranscriberSlot& slot, std::string_view reason,
                                      const ModelEnv& env = {});

// Logs the failed load, moves the file aside, tells the user and refreshes the menu (when given).
void recoverUnreadableModel(const config::Manager& cfg, ui::ModelMenu* menu,
                            const std::string& path, std::string_view reason,
                            const base::Error& err, const ModelEnv& env = {});

// A model id as log lines name it: trimmed, "empty" when blank.
std::string modelLogName(std::string_view id);

// Renames the file to "<path>.invalid-<Unix seconds>" beside it; the new path.
base::Result<std::string> quarantineUnreadableModel(const std::string& path,
                                                    const base::Clock& clock = base::SystemClock());

// LocalStatuses of the directory with the first status of `downloaded` (may be empty) marked
// installed.
std::vector<models::ModelStatus> modelMenuStatuses(std::string_view models_dir,
                                                   std::string_view downloaded);

}  // namespace talvor::app
