#pragma once

// A vector lent from a per-thread pool, so that the steps run on every dictation do not fault
// in fresh pages for their word lists each time. A second lease on the same thread while the
// first is held gets a vector of its own.

#include <cstddef>
#include <vector>

namespace talvor::normalize {

template <class T>
class Scratch {
 public:
  Scratch() {
    Slot& slot = ThreadSlot();
    if (!slot.in_use) {
      slot.in_use = true;
      vec_ = &slot.vec;
    } else {
      vec_ = &own_;
    }
    vec_->clear();
  }
  ~Scratch() {
    Slot& slot = ThreadSlot();
    if (vec_ != &slot.vec) return;
    // Keep what a long transcript needs; let an outsized one go.
    if (slot.vec.capacity() > kKeepBytes / sizeof(T)) std::vector<T>().swap(slot.vec);
    slot.in_use = false;
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::vector<T>& operator*() { return *vec_; }
  std::vector<T>* operator->() { return vec_; }

 private:
  static constexpr std::size_t kKeepBytes = 4 << 20;
  struct Slot {
    std::vector<T> vec;
    bool in_use = false;
  };
  static Slot& ThreadSlot() {
    thread_local Slot slot;
    return slot;
  }

  std::vector<T>* vec_ = nullptr;
  std::vector<T> own_;
};

}  // namespace talvor::normalize
