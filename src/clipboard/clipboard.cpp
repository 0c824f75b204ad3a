/*
 * Implements the paste sequence over an injected pasteboard and key synthesizer. The process-wide
 * Write and Paste build a fresh Clipboard on the installed pasteboard (or the system one) and the
 * system key synthesizer. All waits go through a Sleeper, so tests can record them instead of
 * waiting.
 */
#include "clipboard/clipboard.h"

#include <atomic>
#include <thread>
#include <utility>

namespace talvor::clipboard {

Clipboard::Clipboard(Pasteboard& pasteboard, KeySynth& keys, Sleeper sleep)
    : pasteboard_(pasteboard), keys_(keys), sleep_(std::move(sleep)) {
  // An empty Sleeper is replaced by a real sleep, so callers may pass {}.
  if (!sleep_) sleep_ = [](base::Duration d) { std::this_thread::sleep_for(d.ToChrono()); };
}

void Clipboard::Write(std::string_view text, bool local_only) { pasteboard_.SetText(text, local_only); }

base::Error Clipboard::Paste(std::string_view text, bool local_only, bool preserve) {
  PasteboardSnapshot previous;
  // The snapshot must be taken before Write, because SetText clears the pasteboard. With preserve
  // set, nothing will be restored, so no snapshot is needed.
  if (!preserve) previous = pasteboard_.Snapshot();
  Write(text, local_only);
  sleep_(kBeforePaste);
  if (base::Error err = keys_.PostChord(kKeyCodeV, kCommandFlag)) {
    // Nothing was pasted: the text stays where the user can paste it by hand.
    return base::Errorf("clipboard: paste: {}", err);
  }
  sleep_(kBeforeRestore);
  // An empty snapshot is skipped, so the pasted text stays on a pasteboard that was empty before.
  if (!preserve && !previous.empty()) pasteboard_.Restore(previous, local_only);
  return {};
}

namespace {
// nullptr here means ProcessPasteboard falls back to SystemPasteboard.
std::atomic<Pasteboard*> g_pasteboard{nullptr};

Pasteboard& ProcessPasteboard() {
  Pasteboard* p = g_pasteboard.load(std::memory_order_acquire);
  return p ? *p : SystemPasteboard();
}
}  // namespace

Pasteboard* SetPasteboard(Pasteboard* pasteboard) { return g_pasteboard.exchange(pasteboard); }

void Write(std::string_view text, bool local_only) {
  // Each call uses a temporary Clipboard with the default Sleeper, so the process-wide Paste
  // really sleeps about 200 ms.
  Clipboard(ProcessPasteboard(), SystemKeySynth()).Write(text, local_only);
}

base::Error Paste(std::string_view text, bool local_only, bool preserve) {
  return Clipboard(ProcessPasteboard(), SystemKeySynth()).Paste(text, local_only, preserve);
}

}  // namespace talvor::clipboard
