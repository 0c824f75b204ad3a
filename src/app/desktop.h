#pragma once

// Desktop: the operations of the desktop integration the dictation flow calls (paste, the
// pasteboard, the caret context, notifications, haptics and sound cues), gathered so the flow
// runs over the process's own layers in the application and over in-memory ones in tests.

#include <functional>
#include <string_view>

#include "base/error.h"
#include "haptic/haptic.h"
#include "smartpaste/context.h"
#include "sound/sound.h"

namespace talvor::app {

// Every notification of the runtime carries this title.
inline constexpr std::string_view kNotificationTitle = "Talvor";

struct Desktop {
  // Pastes into the focused application; an error when the chord could not be posted.
  std::function<base::Error(std::string_view text, bool local_only, bool preserve)> paste;
  // Puts text on the pasteboard only.
  std::function<void(std::string_view text, bool local_only)> write_clipboard;
  std::function<smartpaste::PasteContext()> read_context;
  std::function<void(std::string_view title, std::string_view body)> notify;
  std::function<void(haptic::Kind kind)> haptic;
  std::function<void(sound::Cue cue)> play;
};

// The process's layers: the system clipboard, focus reader, notifier, haptics and cue player.
Desktop SystemDesktop();

}  // namespace talvor::app
