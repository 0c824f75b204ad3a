#pragma once

// Headless clipboard layers for tests: an in-memory pasteboard with typed items and the
// current-host-only mark, and a focused application that takes the pasteboard's text when the
// paste chord reaches it.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/pasteboard.h"

namespace talvor::testing {

class MemPasteboard final : public clipboard::Pasteboard {
 public:
  void SetText(std::string_view text, bool local_only) override;
  std::optional<std::string> ReadText() override;
  clipboard::PasteboardSnapshot Snapshot() override;
  void Restore(const clipboard::PasteboardSnapshot& snapshot, bool local_only) override;

  // Fills the pasteboard as another application would (not local-only).
  void Put(std::vector<clipboard::PasteboardItem> items);
  // Whether the last write or restore marked the contents current-host-only.
  bool local_only() const;
  // Writes and restores so far.
  int writes() const;
  int restores() const;

 private:
  mutable std::mutex mu_;
  clipboard::PasteboardSnapshot contents_;
  bool local_only_ = false;
  int writes_ = 0;
  int restores_ = 0;
};

class FakeFocusedApp final : public clipboard::KeySynth {
 public:
  struct Chord {
    std::uint16_t key_code = 0;
    std::uint64_t flags = 0;
  };

  explicit FakeFocusedApp(clipboard::Pasteboard& pasteboard) : pasteboard_(pasteboard) {}

  // A Cmd+V with exactly the Command flag pastes the pasteboard's text; other chords do nothing.
  base::Error PostChord(std::uint16_t key_code, std::uint64_t flags) override;

  // The next chords fail with this error (nil to succeed again).
  void FailWith(base::Error err);
  std::vector<Chord> chords() const;
  // The texts pasted into the application, in order.
  std::vector<std::string> received() const;

 private:
  clipboard::Pasteboard& pasteboard_;
  mutable std::mutex mu_;
  base::Error fail_;
  std::vector<Chord> chords_;
  std::vector<std::string> received_;
};

}  // namespace talvor::testing
