/*
 * Chooses the mode in force: a hand-chosen mode held by the manager, a mode bound to the frontmost
 * app with URL-specific bindings tried first, or an override that keeps a hand choice for the app
 * where it was made. All state sits behind mu_; writers take the exclusive lock, readers the
 * shared one, and the *Locked helpers expect the caller to hold it. Resolution combines these and
 * then swaps in the first mode compatible with the model and global language when the chosen one
 * is not.
 */
#include "appmode/controller.h"

#include <mutex>
#include <utility>

#include "models/compat.h"
#include "transcriptionlang/transcriptionlang.h"

namespace talvor::appmode {
namespace {

// Returns the first mode with this id, or null.
const mode::Mode* FindByID(const std::vector<mode::Mode>& modes, std::string_view id) {
  for (const mode::Mode& m : modes) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

}  // namespace

const mode::Mode* ModeForApp(const std::vector<mode::Mode>& modes, const App& app) {
  // An empty bundle id never matches, so no frontmost app means no bound mode.
  if (app.bundle_id.empty()) return nullptr;
  // A page-specific binding wins over a plain one, whatever the order of their modes.
  for (const mode::Mode& m : modes) {
    for (const mode::AppBinding& b : m.apps) {
      if (b.bundle_id == app.bundle_id && b.HasURLPattern() && b.MatchesURL(app.browser_url)) {
        return &m;
      }
    }
  }
  for (const mode::Mode& m : modes) {
    for (const mode::AppBinding& b : m.apps) {
      if (b.bundle_id == app.bundle_id && !b.HasURLPattern()) return &m;
    }
  }
  return nullptr;
}

Controller::Controller(std::vector<mode::Mode> modes, std::string model_id,
                       std::string global_language)
    : manager_(std::move(modes)),
      model_id_(std::move(model_id)),
      global_language_(std::move(global_language)) {}

std::unique_ptr<Controller> New(std::vector<mode::Mode> modes, std::string model_id,
                                std::string global_language) {
  return std::make_unique<Controller>(std::move(modes), std::move(model_id),
                                      std::move(global_language));
}

std::vector<mode::Mode> Controller::AllModes() const {
  std::shared_lock lock(mu_);
  return manager_.All();
}

void Controller::ReloadModes(std::vector<mode::Mode> modes) {
  std::unique_lock lock(mu_);
  manager_.Reload(std::move(modes));
  // An override whose mode disappeared in the reload is dropped.
  if (override_ && FindByID(manager_.modes(), override_->mode_id) == nullptr) override_.reset();
}

void Controller::SetModelID(std::string id) {
  std::unique_lock lock(mu_);
  model_id_ = std::move(id);
}

void Controller::SetGlobalLanguage(std::string language) {
  std::unique_lock lock(mu_);
  global_language_ = std::move(language);
}

void Controller::SetCurrentApp(App app) {
  std::unique_lock lock(mu_);
  current_app_ = std::move(app);
}

bool Controller::SetManualByRef(std::string_view reference) {
  std::unique_lock lock(mu_);
  // An unknown reference returns false and leaves the override as it was.
  if (!manager_.SetByRef(reference)) return false;
  UpdateOverrideLocked();
  return true;
}

bool Controller::SetManualByID(std::string_view id) {
  std::unique_lock lock(mu_);
  if (!manager_.SetByID(id)) return false;
  UpdateOverrideLocked();
  return true;
}

bool Controller::ConsumeOverrideOnRecordingStart() {
  std::unique_lock lock(mu_);
  // Only an override made for the current app is cleared and reported; one made in another app
  // survives.
  if (!OverrideActiveLocked()) return false;
  override_.reset();
  return true;
}

void Controller::ClearOverride() {
  std::unique_lock lock(mu_);
  override_.reset();
}

std::optional<Override> Controller::CurrentOverride() const {
  std::shared_lock lock(mu_);
  return override_;
}

bool Controller::OverrideActiveLocked() const {
  // The override counts only while its origin app is in front; switching away and back makes it
  // count again, since it is kept.
  return override_ && !current_app_.bundle_id.empty() &&
         current_app_.bundle_id == override_->origin.bundle_id;
}

// After a hand choice: the choice overrides the current application's binding when that binding
// chooses another mode; in every other case no override remains.
void Controller::UpdateOverrideLocked() {
  const std::string& chosen = manager_.current_id();
  const mode::Mode* bound = ModeForApp(manager_.modes(), current_app_);
  // E.g. Notes is bound to "dictation" and the user picks "email" while Notes is in front: the
  // override becomes {Notes, "email"}; picking "dictation" again clears it.
  if (bound != nullptr && !current_app_.bundle_id.empty() && chosen != bound->id) {
    override_ = Override{current_app_, chosen};
  } else {
    override_.reset();
  }
}

appmode::Resolution Controller::Resolution() const {
  std::shared_lock lock(mu_);
  const std::vector<mode::Mode>& modes = manager_.modes();
  const mode::Mode& manual = manager_.Current();
  const bool override_active = OverrideActiveLocked();

  const mode::Mode* source = &manual;
  std::string_view kind = kSourceManual;
  if (override_active) {
    // If the override's mode no longer exists, the manual mode is used, not the app's binding.
    if (const mode::Mode* m = FindByID(modes, override_->mode_id)) {
      source = m;
      kind = kSourceOverride;
    }
  } else if (const mode::Mode* m = ModeForApp(modes, current_app_)) {
    source = m;
    kind = kSourceAuto;
  }

  appmode::Resolution r;
  r.current_app = current_app_;
  r.source_kind = std::string(kind);
  r.source_mode = *source;
  r.manual_mode = manual;
  r.persistence_available = override_active;
  r.override_active = override_active;
  // A compatible source is resolved against the global language as it stands.
  if (models::CheckModeCompatibilityWithGlobal(model_id_, global_language_, *source).ok()) {
    r.effective_mode = transcriptionlang::ResolveMode(*source, global_language_);
  } else if (const mode::Mode* first =
                 models::FirstCompatibleModeWithGlobal(model_id_, global_language_, modes)) {
    r.effective_mode = transcriptionlang::ResolveMode(*first, global_language_);
    // Set only when the first compatible mode differs from the source.
    r.compatibility_adjusted = first->id != source->id;
  } else {
    r.effective_mode = *source;  // nothing fits: left as written
  }
  return r;
}

}  // namespace talvor::appmode
