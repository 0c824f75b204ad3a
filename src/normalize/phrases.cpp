// Steps 7 and 8. Each removal keeps what is already known: a removal changes only the windows
// that reach across the seam it leaves, so only those are searched again (plus the windows not
// yet searched), and the clean-up after it runs over the few bytes around the seam. The order
// in which repeats are found and removed is exactly that of a full search after every removal.

#include <algorithm>
#include <array>
#include <optional>

#include "base/strings.h"
#include "normalize/repetition.h"
#include "normalize/scratch.h"
#include "normalize/words.h"

namespace talvor::normalize {

namespace {

constexpr std::size_t kMaxPhrase = 10;

struct Shape {
  std::size_t min_tokens;  // below this the step does nothing
  std::size_t min_len;     // shortest phrase
  std::size_t gap_min;     // tokens between the two copies
  std::size_t gap_max;
};

class PhraseCollapser {
 public:
  PhraseCollapser(std::string text, Shape shape) : text_(std::move(text)), shape_(shape) {}

  std::string Run() {
    Retokenize();
    for (;;) {
      const std::size_t n = toks_.size();
      if (n < shape_.min_tokens) return std::move(text_);
      bool removed = false;
      for (std::size_t len = std::min(n / 2, kMaxPhrase); len >= shape_.min_len && !removed; --len) {
        removed = SearchLength(len);
      }
      if (!removed) return std::move(text_);
    }
  }

 private:
  std::string_view TokText(const TokenPos& t) const {
    return std::string_view(text_).substr(t.start, t.end - t.start);
  }

  bool Same(std::size_t a, std::size_t b, std::size_t len) const {
    for (std::size_t i = 0; i < len; ++i) {
      if (toks_[a + i].fold_hash != toks_[b + i].fold_hash) return false;
    }
    for (std::size_t i = 0; i < len; ++i) {
      if (!base::EqualFold(TokText(toks_[a + i]), TokText(toks_[b + i]))) return false;
    }
    return true;
  }

  // The gap at which the phrase at j comes back, trying the smallest gap first.
  std::optional<std::size_t> Match(std::size_t len, std::size_t j) const {
    const std::size_t n = toks_.size();
    for (std::size_t k = shape_.gap_min; k <= shape_.gap_max && j + 2 * len + k <= n; ++k) {
      if (Same(j, j + len + k, len)) return k;
    }
    return std::nullopt;
  }

  // Searches one phrase length left to right; removes the first repeat found.
  bool SearchLength(std::size_t len) {
    std::vector<std::size_t>& extra = extra_[len];
    for (std::size_t i = 0; i < extra.size(); ++i) {
      const std::size_t j = extra[i];
      if (const auto k = Match(len, j)) {
        extra.erase(extra.begin(), extra.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        Remove(j + len + *k, len);
        return true;
      }
    }
    extra.clear();
    std::size_t& j = frontier_[len];
    for (; j + 2 * len + shape_.gap_min <= toks_.size(); ++j) {
      if (const auto k = Match(len, j)) {
        Remove(j + len + *k, len);
        return true;
      }
    }
    return false;
  }

  void Retokenize() {
    TokenizePositions(text_, *scratch_);
    frontier_.fill(0);
    for (auto& e : extra_) e.clear();
  }

  // Removes the len tokens from `second` on, with the text between them, and cleans up.
  void Remove(std::size_t second, std::size_t len) {
    const std::size_t n = toks_.size();
    const std::size_t a = toks_[second].start;
    const std::size_t b = toks_[second + len - 1].end;
    if (!clean_) {
      // The first clean-up may touch the whole text; after it the text stays clean.
      std::string joined;
      joined.reserve(text_.size() - (b - a));
      joined.append(std::string_view(text_).substr(0, a));
      joined.append(std::string_view(text_).substr(b));
      text_ = CleanAfterTokenRemoval(joined);
      clean_ = true;
      Retokenize();
      return;
    }
    // In a clean text the clean-up can only change the bytes between the token before the
    // seam and the token after it.
    const std::size_t p = toks_[second - 1].start;
    const bool has_after = second + len < n;
    const std::size_t q = has_after ? toks_[second + len].end : text_.size();
    std::string window;
    window.reserve((a - p) + (q - b));
    window.append(std::string_view(text_).substr(p, a - p));
    window.append(std::string_view(text_).substr(b, q - b));
    const std::string cleaned = CleanAfterTokenRemoval(window);
    std::vector<TokenPos> fresh;
    TokenizePositions(cleaned, fresh);
    auto fresh_text = [&](std::size_t i) {
      return std::string_view(cleaned).substr(fresh[i].start, fresh[i].end - fresh[i].start);
    };

    // Bytes that were not UTF-8 may join into a character at the seam and change the tokens
    // there; then everything is searched again.
    const bool same_tokens =
        fresh.size() == (has_after ? 2u : 1u) && fresh_text(0) == TokText(toks_[second - 1]) &&
        (!has_after || fresh_text(1) == TokText(toks_[second + len]));
    text_.replace(p, q - p, cleaned);
    if (!same_tokens) {
      Retokenize();
      return;
    }
    const std::ptrdiff_t shift =
        static_cast<std::ptrdiff_t>(cleaned.size()) - static_cast<std::ptrdiff_t>(q - p);
    toks_.erase(toks_.begin() + static_cast<std::ptrdiff_t>(second),
                toks_.begin() + static_cast<std::ptrdiff_t>(second + len));
    if (has_after) {
      toks_[second].start = p + fresh[1].start;
      toks_[second].end = p + fresh[1].end;
      for (std::size_t i = second + 1; i < toks_.size(); ++i) {
        toks_[i].start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(toks_[i].start) + shift);
        toks_[i].end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(toks_[i].end) + shift);
      }
    }
    ForgetAround(second, len);
  }

  // After len tokens went from index r on: windows that now reach across the seam before r
  // must be searched again; every other window keeps its answer under its new index.
  void ForgetAround(std::size_t r, std::size_t len) {
    for (std::size_t l = shape_.min_len; l <= kMaxPhrase; ++l) {
      std::size_t& f = frontier_[l];
      if (f >= r + len) {
        f -= len;
      } else if (f > r) {
        f = r;
      }
      std::vector<std::size_t>& extra = extra_[l];
      std::vector<std::size_t> kept;
      kept.reserve(extra.size() + 2 * l + shape_.gap_max);
      for (std::size_t e : extra) {
        if (e < r) kept.push_back(e);
      }
      const std::size_t span = 2 * l + shape_.gap_max;
      for (std::size_t j = r + 1 > span ? r + 1 - span : 0; j < r && j < f; ++j) kept.push_back(j);
      for (std::size_t e : extra) {
        if (e >= r + len) kept.push_back(e - len);
      }
      std::sort(kept.begin(), kept.end());
      kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
      extra.swap(kept);
    }
  }

  std::string text_;
  Shape shape_;
  Scratch<TokenPos> scratch_;
  std::vector<TokenPos>& toks_ = *scratch_;
  bool clean_ = false;
  // Per phrase length: windows from frontier_ on are unsearched, and so are those in extra_
  // (ascending, all before the frontier). Every other window is known not to repeat.
  std::array<std::size_t, kMaxPhrase + 1> frontier_{};
  std::array<std::vector<std::size_t>, kMaxPhrase + 1> extra_;
};

}  // namespace

std::string CollapseAdjacentRepeatedPhrase(std::string text) {
  return PhraseCollapser(std::move(text), {6, 3, 0, 0}).Run();
}

std::string CollapseNearbyRepeatedPhrase(std::string text) {
  return PhraseCollapser(std::move(text), {11, 5, 1, 4}).Run();
}

}  // namespace talvor::normalize
