/*
 * Supplies a headless Accessibility that always reports trust and a granted prompt, and free
 * functions that forward to any Accessibility. It also opens the macOS Accessibility privacy
 * settings page through the given process runner.
 */
#include "hotkey/accessibility.h"

#include "proc/proc.h"

namespace talvor::hotkey {
namespace {

class Headless final : public Accessibility {
 public:
  bool Trusted() override { return true; }
  bool Prompt() override { return true; }
};

}  // namespace

Accessibility& HeadlessAccessibility() {
  static Headless access;
  return access;
}

bool AccessibilityTrusted(Accessibility& access) { return access.Trusted(); }

bool PromptAccessibilityAccess(Accessibility& access) { return access.Prompt(); }

base::Error OpenAccessibilitySettings(proc::Runner& runner) {
  return proc::Start("open",
                     {"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
                     runner);
}

}  // namespace talvor::hotkey
