#pragma once

// Walks a text's maximal runs of runes of one class (words, tokens) without building a list.

#include <cstddef>
#include <string_view>

#include "normalize/chars.h"
#include "normalize/words.h"

namespace talvor::normalize {

template <bool (*InRun)(Rune)>
class RunScanner {
 public:
  explicit RunScanner(std::string_view text) : text_(text) {}

  // The next run's byte range; false when there is none.
  bool Next(std::size_t& start, std::size_t& end) {
    while (pos_ < text_.size()) {
      const base::Decoded d = DecodeAt(text_, pos_);
      if (InRun(d.rune)) break;
      pos_ += d.width;
    }
    if (pos_ >= text_.size()) return false;
    start = pos_;
    while (pos_ < text_.size()) {
      const base::Decoded d = DecodeAt(text_, pos_);
      if (!InRun(d.rune)) break;
      pos_ += d.width;
    }
    end = pos_;
    return true;
  }

  bool Next(WordSpan& w) {
    if (!Next(w.start, w.end)) return false;
    w.text = text_.substr(w.start, w.end - w.start);
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

using WordScanner = RunScanner<IsWordRune>;
using TokenScanner = RunScanner<IsTokenRune>;

}  // namespace talvor::normalize
