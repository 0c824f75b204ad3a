/*
 * Fakes the window layer in memory. Each WindowKind has a visibility flag and a last-loaded URL,
 * and counters track creates and hides. Close forwards a close notice to the attached Windows only
 * when the window was visible. URLs passed to an Opener are stored behind their own lock.
 */
#include "testing/recording_window_backend.h"

namespace talvor::testing {

using windowing::WindowKind;

// Goes through Close, so a user close and a programmatic close send the same notice.
void RecordingWindowBackend::UserCloses(WindowKind kind) { Close(kind); }

void RecordingWindowBackend::SetActivationPolicy(windowing::ActivationPolicy policy) {
  policy_ = policy;
}

void RecordingWindowBackend::ActivateIgnoringOtherApps() { active_ = true; }

// Counts every call, even when the app was already inactive.
void RecordingWindowBackend::HideApp() {
  active_ = false;
  ++hides_;
}

void RecordingWindowBackend::CreateWindow(WindowKind kind, const windowing::WindowParams& params) {
  ++creates_;
  // creates_ counts every call, while params_ keeps only the newest parameters for each kind.
  params_[kind] = params;
}

void RecordingWindowBackend::Load(WindowKind kind, const windowing::LoadRequest& request) {
  loads_.push_back({kind, request});
  // The URL stays after Close, so CurrentURL still reports the last page loaded.
  url_[kind] = request.url;
}

void RecordingWindowBackend::Present(WindowKind kind) { visible_[kind] = true; }

void RecordingWindowBackend::Close(WindowKind kind) {
  // Reading through operator[] inserts false for a kind never seen. Closing a window that was
  // never shown, or closing one twice, therefore sends at most one notice.
  const bool was_visible = visible_[kind];
  visible_[kind] = false;
  if (was_visible && windows_) windows_->WindowWillClose(kind);
}

windowing::URLOpener RecordingWindowBackend::Opener(bool opens) {
  // The lambda captures this, so the backend must outlive every opener it hands out.
  return [this, opens](std::string_view url) {
    // handed_ is the only state with a lock, which lets an opener record URLs from any thread.
    std::lock_guard lock(handed_mu_);
    handed_.emplace_back(url);
    return opens;
  };
}

std::vector<std::string> RecordingWindowBackend::handed_out() const {
  std::lock_guard lock(handed_mu_);
  return handed_;
}

}  // namespace talvor::testing
