/*
 * Keeps pasteboard contents in memory as a snapshot and counts text writes and restores.
 * FakeFocusedApp records every key chord it is sent. When a chord is Command-V, it reads the
 * shared MemPasteboard's current text as the text the app received. Each class guards its state
 * with its own mutex.
 */
#include "testing/mem_pasteboard.h"

namespace talvor::testing {

void MemPasteboard::SetText(std::string_view text, bool local_only) {
  std::lock_guard lock(mu_);
  contents_.items.clear();
  // Replaces everything with a single item that carries only the plain-text type.
  contents_.items.push_back(
      clipboard::PasteboardItem{{{std::string(clipboard::kPlainTextType), std::string(text)}}});
  local_only_ = local_only;
  ++writes_;
}

std::optional<std::string> MemPasteboard::ReadText() {
  std::lock_guard lock(mu_);
  for (const auto& item : contents_.items) {
    for (const auto& [type, data] : item.types) {
      // Returns the first plain-text entry of the first item that has one, so later items are
      // ignored.
      if (type == clipboard::kPlainTextType) return data;
    }
  }
  return std::nullopt;
}

clipboard::PasteboardSnapshot MemPasteboard::Snapshot() {
  std::lock_guard lock(mu_);
  return contents_;
}

void MemPasteboard::Restore(const clipboard::PasteboardSnapshot& snapshot, bool local_only) {
  std::lock_guard lock(mu_);
  contents_ = snapshot;
  local_only_ = local_only;
  ++restores_;
}

void MemPasteboard::Put(std::vector<clipboard::PasteboardItem> items) {
  std::lock_guard lock(mu_);
  contents_.items = std::move(items);
  // Put counts as neither a write nor a restore and always clears local_only.
  local_only_ = false;
}

bool MemPasteboard::local_only() const {
  std::lock_guard lock(mu_);
  return local_only_;
}

int MemPasteboard::writes() const {
  std::lock_guard lock(mu_);
  return writes_;
}

int MemPasteboard::restores() const {
  std::lock_guard lock(mu_);
  return restores_;
}

base::Error FakeFocusedApp::PostChord(std::uint16_t key_code, std::uint64_t flags) {
  std::lock_guard lock(mu_);
  chords_.push_back(Chord{key_code, flags});
  // The chord is recorded even when a failure is set, but a failed chord delivers no text.
  if (fail_) return fail_;
  if (key_code == clipboard::kKeyCodeV && flags == clipboard::kCommandFlag) {
    // Takes the pasteboard's lock while holding this lock; an empty pasteboard gives an empty
    // string.
    received_.push_back(pasteboard_.ReadText().value_or(""));
  }
  return {};
}

void FakeFocusedApp::FailWith(base::Error err) {
  std::lock_guard lock(mu_);
  fail_ = std::move(err);
}

std::vector<FakeFocusedApp::Chord> FakeFocusedApp::chords() const {
  std::lock_guard lock(mu_);
  return chords_;
}

std::vector<std::string> FakeFocusedApp::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

}  // namespace talvor::testing
