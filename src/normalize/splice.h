#pragma once

// Builds a step's output from spans of its input and inserted texts. Nothing is copied until
// the first edit, so a step that changes nothing returns its input buffer untouched.

#include <cstddef>
#include <string>
#include <string_view>

namespace talvor::normalize {

class Splicer {
 public:
  explicit Splicer(std::string_view src) : src_(src) {}

  // Copies the input from where the last copy or skip ended up to pos.
  void Keep(std::size_t pos) {
    if (changed_) out_.append(src_.substr(copied_, pos - copied_));
    copied_ = pos;
  }
  // Inserts s at the current position.
  void Write(std::string_view s) {
    Begin();
    out_.append(s);
  }
  // Drops the input from the current position up to pos.
  void Skip(std::size_t pos) {
    Begin();
    copied_ = pos;
  }
  bool changed() const { return changed_; }

  // The output with the rest of the input; original (the owner of the input) moved out when
  // nothing changed. By reference: moving a short string first would clobber the input.
  std::string Finish(std::string& original) {
    if (!changed_) return std::move(original);
    out_.append(src_.substr(copied_));
    return std::move(out_);
  }

 private:
  void Begin() {
    if (changed_) return;
    changed_ = true;
    out_.reserve(src_.size() + src_.size() / 8 + 8);
    out_.append(src_.substr(0, copied_));
  }

  std::string_view src_;
  std::string out_;
  std::size_t copied_ = 0;
  bool changed_ = false;
};

}  // namespace talvor::normalize
