/*
 * Supplies this platform's layers: a pasteboard that drops every write and reads nothing, and a
 * key synthesizer whose chord always fails. Each is a function-local static handed out by
 * reference.
 */
#include "clipboard/pasteboard.h"

namespace talvor::clipboard {
namespace {

// No system pasteboard is reachable here yet (the X11 layer comes later).
class NoPasteboard final : public Pasteboard {
 public:
  void SetText(std::string_view, bool) override {}
  std::optional<std::string> ReadText() override { return std::nullopt; }
  PasteboardSnapshot Snapshot() override { return {}; }
  void Restore(const PasteboardSnapshot&, bool) override {}
};

class NoKeySynth final : public KeySynth {
 public:
  base::Error PostChord(std::uint16_t, std::uint64_t) override {
    // Because every chord fails, Clipboard::Paste over these layers returns an error after its
    // first wait.
    return base::NewError("synthetic key events are not available on this platform");
  }
};

}  // namespace

Pasteboard& SystemPasteboard() {
  // A function-local static is built on the first call, and the same object is returned to every
  // caller.
  static NoPasteboard pasteboard;
  return pasteboard;
}

KeySynth& SystemKeySynth() {
  static NoKeySynth keys;
  return keys;
}

}  // namespace talvor::clipboard
