#pragma once

// The platform layer under the clipboard: the system's general pasteboard and the synthetic
// key press that pastes. Everything above it (what is written, when, and what is put back) is
// the clipboard's own logic.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace talvor::clipboard {

// The plain-text type of a pasteboard item.
inline constexpr std::string_view kPlainTextType = "public.utf8-plain-text";

// One item on the pasteboard: its representations, each a type and its bytes, in the order the
// item declared them.
struct PasteboardItem {
  std::vector<std::pair<std::string, std::string>> types;
  bool operator==(const PasteboardItem&) const = default;
};

// Everything the pasteboard holds; empty when it holds nothing.
struct PasteboardSnapshot {
  std::vector<PasteboardItem> items;
  bool empty() const { return items.empty(); }
  bool operator==(const PasteboardSnapshot&) const = default;
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // Clears the pasteboard and sets `text` (any bytes, NUL included) as its one plain-text item;
  // `local_only` keeps it off the user's other devices (current host only).
  virtual void SetText(std::string_view text, bool local_only) = 0;
  // The plain text it holds, or none.
  virtual std::optional<std::string> ReadText() = 0;
  // Every item and type it holds.
  virtual PasteboardSnapshot Snapshot() = 0;
  // Clears it and puts back what a snapshot held, with the same local-only choice as SetText.
  virtual void Restore(const PasteboardSnapshot& snapshot, bool local_only) = 0;
};

// Virtual key code of the V key position on an ANSI keyboard, and the Command modifier flag.
inline constexpr std::uint16_t kKeyCodeV = 9;
inline constexpr std::uint64_t kCommandFlag = 0x100000;

class KeySynth {
 public:
  virtual ~KeySynth() = default;
  // Posts a key-down and key-up of `key_code` carrying exactly `flags`, whatever modifiers the
  // user holds. An error when the events could not be posted (no permission, no display).
  virtual base::Error PostChord(std::uint16_t key_code, std::uint64_t flags) = 0;
};

// This platform's layers. On Linux there is no system pasteboard yet: writes are dropped and
// nothing is read, and posting keys fails.
Pasteboard& SystemPasteboard();
KeySynth& SystemKeySynth();

// Replaces the pasteboard of the process-wide Write and Paste (nullptr restores the system
// one); returns the previous one. The pasteboard must outlive every use.
Pasteboard* SetPasteboard(Pasteboard* pasteboard);

}  // namespace talvor::clipboard
