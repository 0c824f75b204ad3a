#pragma once

// The mode in effect at any moment: chosen by the frontmost application's bindings, by the
// user's hand choice, or by a hand choice made for one application (an override), and then
// checked against the configured whisper model. Every operation is safe from any thread: one
// read-write lock guards the controller and the mode manager inside it.

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "appmode/resolution.h"
#include "mode/manager.h"
#include "mode/mode.h"

namespace talvor::appmode {

// A hand choice made while `origin` was in front; it applies while that application is.
struct Override {
  App origin;
  std::string mode_id;
};

class Controller {
 public:
  // The manager holds `modes` (the built-in modes when empty), the first one current; no
  // application and no override yet.
  Controller(std::vector<mode::Mode> modes, std::string model_id, std::string global_language);
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  std::vector<mode::Mode> AllModes() const;

  // Keeps the manual mode when its id survives (else the first mode, logged) and drops an
  // override whose mode is gone.
  void ReloadModes(std::vector<mode::Mode> modes);
  void SetModelID(std::string id);
  void SetGlobalLanguage(std::string language);
  // Stores the frontmost application; the override is left alone.
  void SetCurrentApp(App app);

  // A hand choice by id, exact name or unique case-insensitive name. False when nothing
  // matches, and then nothing changes; otherwise the override follows the new choice.
  bool SetManualByRef(std::string_view reference);
  bool SetManualByID(std::string_view id);

  // Ends the override when a recording starts in its origin application; true when it did.
  bool ConsumeOverrideOnRecordingStart();
  void ClearOverride();

  // The current resolution, computed under the read lock.
  appmode::Resolution Resolution() const;

  // The override as it stands, for the tray and tests.
  std::optional<Override> CurrentOverride() const;

 private:
  bool OverrideActiveLocked() const;
  void UpdateOverrideLocked();

  mutable std::shared_mutex mu_;
  mode::Manager manager_;
  std::string model_id_;
  std::string global_language_;
  App current_app_;
  std::optional<Override> override_;
};

std::unique_ptr<Controller> New(std::vector<mode::Mode> modes, std::string model_id,
                                std::string global_language);

// The mode whose binding of app's bundle id matches: a binding with a URL pattern that matches
// the browser address first, then a binding without one; nullptr when none (or no bundle id).
const mode::Mode* ModeForApp(const std::vector<mode::Mode>& modes, const App& app);

}  // namespace talvor::appmode
