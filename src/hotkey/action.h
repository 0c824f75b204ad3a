#pragma once

// The codes the hotkey manager sends on its action queue to the runtime's event loop.

namespace talvor::hotkey {

enum Action : int {
  ActionToggle = 0,             // start or stop a dictation
  ActionCancel = 1,             // cancel the running recording
  ActionMode = 2,               // switch to the next mode
  ActionSettings = 3,           // open the settings window
  ActionQuickCapture = 4,       // toggle a quick capture (no binding of the manager sends it)
  ActionQuickCaptureStart = 5,  // the quick-capture hold reached its threshold
  ActionQuickCaptureStop = 6,   // the quick-capture key was released after a start
  ActionPushToTalkStart = 7,    // the push-to-talk hold reached its threshold
  ActionPushToTalkStop = 8,     // the push-to-talk key was released after a start
};

}  // namespace talvor::hotkey
