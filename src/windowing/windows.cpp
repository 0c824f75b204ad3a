/*
 * Drives the settings and onboarding windows. The public calls build the request on the caller's
 * thread and post the work to the main queue. OpenOnMain then creates or re-shows a window, and
 * WindowWillClose counts it down, switching the activation policy as open_count_ leaves or reaches
 * 0. A window, once made, is kept: exists stays true after it closes.
 */
#include "windowing/windows.h"

#include "base/url.h"

namespace talvor::windowing {

WindowParams ParamsFor(WindowKind kind) {
  if (kind == WindowKind::kSettings) return {1280, 860, true, false, ""};
  return {1100, 900, false, true, ""};
}

namespace {

LoadRequest RequestWithHeader(std::string_view url, std::string_view header,
                              std::string_view token) {
  LoadRequest r;
  r.url = std::string(url);
  // Only an empty token is left out; a blank one such as "  " is still sent.
  if (!token.empty()) r.headers.emplace_back(header, token);
  return r;
}

}  // namespace

LoadRequest settingsRequestWithToken(std::string_view url, std::string_view token) {
  return RequestWithHeader(url, kSettingsTokenHeader, token);
}

LoadRequest onboardingRequestWithToken(std::string_view url, std::string_view token) {
  return RequestWithHeader(url, kOnboardingTokenHeader, token);
}

base::Error Windows::OpenSettingsWindow(std::string_view url, std::string_view token,
                                        std::string_view section) {
  LoadRequest request = settingsRequestWithToken(url, token);
  request.section = std::string(section);
  // Returns at once with no error, and the window work runs later on the queue in posting order.
  queue_.Post([this, request = std::move(request)] { OpenOnMain(WindowKind::kSettings, request); });
  return {};
}

base::Error Windows::OpenOnboardingWindow(std::string_view url, std::string_view token) {
  queue_.Post([this, request = onboardingRequestWithToken(url, token)] {
    OpenOnMain(WindowKind::kOnboarding, request);
  });
  return {};
}

void Windows::CloseSettingsWindow() {
  queue_.Post([this] {
    if (settings_.exists) backend_.Close(WindowKind::kSettings);
  });
}

void Windows::CloseOnboardingWindow() {
  queue_.Post([this] {
    if (onboarding_.exists) backend_.Close(WindowKind::kOnboarding);
  });
}

void Windows::CountOpened() {
  // Only the step from 0 to 1 sets the policy, so further windows leave it alone.
  if (open_count_ == 0) backend_.SetActivationPolicy(ActivationPolicy::kRegular);
  ++open_count_;
}

void Windows::OpenOnMain(WindowKind kind, const LoadRequest& request) {
  State& st = StateOf(kind);
  // A text that is no URL loads nothing; the window still opens, empty.
  const bool parses = base::ParseURL(request.url).ok();
  if (st.exists) {
    if (backend_.IsVisible(kind)) {
      backend_.SetActivationPolicy(ActivationPolicy::kRegular);
    } else {
      // A hidden window was already closed and counted down, so showing it again must count it up
      // and re-arm the close guard.
      st.close_counted = false;
      CountOpened();
    }
    backend_.ActivateIgnoringOtherApps();
    // The same URL is not reloaded, so a reopened window keeps its page.
    if (parses && request.url != backend_.CurrentURL(kind)) backend_.Load(kind, request);
    backend_.Present(kind);
    return;
  }
  CountOpened();
  backend_.ActivateIgnoringOtherApps();
  backend_.CreateWindow(kind, ParamsFor(kind));
  st.exists = true;
  st.close_counted = false;
  if (parses) backend_.Load(kind, request);
  backend_.Present(kind);
}

void Windows::WindowWillClose(WindowKind kind) {
  State& st = StateOf(kind);
  // Ignores a second notice for one showing; OpenOnMain clears the flag when the window is shown
  // again.
  if (st.close_counted) return;
  st.close_counted = true;
  if (open_count_ > 0) --open_count_;
  if (open_count_ == 0) {
    backend_.SetActivationPolicy(ActivationPolicy::kAccessory);
    // The previously active application gets the focus back.
    if (backend_.AppIsActive()) backend_.HideApp();
  }
}

}  // namespace talvor::windowing
