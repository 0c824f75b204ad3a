#pragma once

// The Accessibility permission the key monitors need: asking whether the process is trusted,
// asking the system to prompt for it, and opening its settings pane.

#include "base/error.h"
#include "proc/runner.h"

namespace talvor::hotkey {

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  virtual bool Trusted() = 0;
  // Trusted; when not, the system shows its prompt.
  virtual bool Prompt() = 0;
};

// This build's: always trusted, since nothing here guards the keyboard.
Accessibility& HeadlessAccessibility();

bool AccessibilityTrusted(Accessibility& access = HeadlessAccessibility());
bool PromptAccessibilityAccess(Accessibility& access = HeadlessAccessibility());

// Starts "open" on the Accessibility pane of the system settings without waiting; the starter's
// error is returned.
base::Error OpenAccessibilitySettings(proc::Runner& runner = proc::SystemRunner());

}  // namespace talvor::hotkey
