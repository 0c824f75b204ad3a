/*
 * Builds the Desktop the application runs with. Each field is a lambda that forwards its arguments
 * unchanged to the clipboard, smart-paste context, notifier, haptic or sound layer.
 */
#include "app/desktop.h"

#include "clipboard/clipboard.h"
#include "notify/notify.h"

namespace talvor::app {

Desktop SystemDesktop() {
  return {
      .paste = [](std::string_view text, bool local_only,
                  bool preserve) { return clipboard::Paste(text, local_only, preserve); },
      .write_clipboard = [](std::string_view text,
                            bool local_only) { clipboard::Write(text, local_only); },
      .read_context = [] { return smartpaste::ReadContext(); },
      .notify = [](std::string_view title, std::string_view body) { notify::Show(title, body); },
      .haptic = [](haptic::Kind kind) { haptic::Perform(kind); },
      .play = [](sound::Cue cue) { sound::Play(cue); },
  };
}

}  // namespace talvor::app
