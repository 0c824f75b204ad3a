#pragma once

// HeadlessPlatform: the application's platform over in-memory fakes, for running the whole
// start-up in a test process. It owns every fake and exposes them, records what the tray, the
// HUD and the sound cues showed, and turns a fatal exit into a recorded status that ends the
// tray loop instead of the process.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/platform.h"
#include "audio/backend.h"
#include "base/main_queue.h"
#include "hotkey/accessibility.h"
#include "testing/fake_key_tap.h"
#include "testing/fake_mic_platform.h"
#include "testing/fake_registrar.h"
#include "testing/fake_workspace.h"
#include "testing/manual_backend.h"
#include "testing/mem_pasteboard.h"
#include "testing/recording_notifier.h"
#include "testing/recording_surface.h"
#include "testing/scripted_recogniser.h"
#include "ui/menu_model.h"

namespace talvor::testing {

// A list of strings that one side appends to while another waits for a value.
class Recorded {
 public:
  void Add(std::string s);
  // Adds unless it equals the last one.
  void AddChange(std::string s);
  std::vector<std::string> values() const;
  // Waits (generously bounded) until `value` has been added `n` times in all.
  bool WaitFor(std::string_view value, std::size_t n = 1) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> values_;
};

class FakeAccessibility final : public hotkey::Accessibility {
 public:
  void SetTrusted(bool trusted);
  int prompts() const;
  bool Trusted() override;
  bool Prompt() override;

 private:
  mutable std::mutex mu_;
  bool trusted_ = true;
  int prompts_ = 0;
};

class HeadlessPlatform final : public app::Platform {
 public:
  HeadlessPlatform();
  ~HeadlessPlatform() override;

  // The capture layer start-up gets (the manual one by default); an error makes it fail.
  void SetCaptureBackend(std::shared_ptr<audio::CaptureBackend> backend);
  void FailCapture(base::Error err);

  ui::MenuModel& menu_model() { return *menu_model_; }
  // The status item's tooltip, each change once.
  const Recorded& tooltips() const;
  // The titles of the menu items added, in order.
  const Recorded& items() const;
  // "hidden" for a dismissed HUD, else the phase text it showed, each change once.
  const Recorded& hud_phases() const;
  // The cue numbers played.
  const Recorded& cues() const;
  // Statuses of the fatal exits taken.
  std::vector<int> exits() const;

  ManualBackend manual;
  FakeMicPlatform mic_fake;
  ScriptedRecogniser recogniser_fake;
  FakeKeyTap key_tap_fake;
  FakeRegistrar registrar_fake;
  FakeAccessibility accessibility_fake;
  MemPasteboard pasteboard_fake;
  FakeFocusedApp focused_app{pasteboard_fake};
  RecordingNotifier notifier_fake;
  HapticCounter haptics_fake;
  FakeWorkspace workspace_fake;
  FakeScriptRunner scripts_fake;
  FixedScreen screen_fake{windowing::Rect{0, 0, 1440, 900}};
  FixedAdvanceMeasure measure_fake;
  MemoryImages images_fake;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<ui::MenuModel> menu_model_;
};

}  // namespace talvor::testing
