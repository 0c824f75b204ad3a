// Steps 7 and 8. Each removal keeps what is already known: a removal changes only the windows
// that reach across the seam it leaves, so only those are searched again (plus the windows not
// yet searched), and the clean-up after it runs over the few bytes around the seam. The order
// in which repeats are found and removed is exactly that of a full search after every removal.
//
// The tokens form a linked list over the text they were read from, and the bytes between two
// tokens are kept per token, so a removal unlinks tokens and rewrites one gap instead of moving
// the rest of the text. Only the bytes next to the seam are cleaned again, so the marks that a
// recogniser loop leaves piling up in one gap ("go.... I'm going to go") cost nothing either:
// thousands of copies stay linear.

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "base/strings.h"
#include "normalize/repetition.h"
#include "normalize/scan.h"
#include "normalize/scratch.h"
#include "normalize/words.h"

namespace talvor::normalize {

namespace {

constexpr std::size_t kMaxPhrase = 10;
constexpr std::uint32_t kNone = UINT32_MAX;

struct Shape {
  std::size_t min_tokens;  // below this the step does nothing
  std::size_t min_len;     // shortest phrase
  std::size_t gap_min;     // tokens between the two copies
  std::size_t gap_max;
};

// A token of the current text. Ids are positions in the token vector, so they keep the text's
// order while tokens are unlinked.
struct Node {
  std::size_t start;  // into src_
  std::size_t end;
  std::uint64_t fold_hash;
  std::uint32_t prev;
  std::uint32_t next;
  // The bytes after the token, up to the next live token or the text's end, are owned_[owned]
  // once a removal rewrote them; until then they are the bytes of src_ up to the next token.
  std::int32_t owned;
  bool live;
};

bool ContainsTokenRune(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const base::Decoded d = DecodeAt(s, i);
    if (IsTokenRune(d.rune)) return true;
    i += d.width;
  }
  return false;
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A byte that is not a continuation byte always starts a rune, and a rune covers at most three
// continuation bytes after its first: so of four continuation bytes in a row the last starts a
// rune too. Both searches look at no more than four bytes.
std::size_t RuneStartAtOrBefore(std::string_view s, std::size_t t) {
  for (std::size_t q = t, steps = 0; steps < 4; --q, ++steps) {
    if (!IsContinuation(s[q])) return q;
    if (q == 0) break;
  }
  return t;
}
std::size_t RuneStartAtOrAfter(std::string_view s, std::size_t t) {
  for (std::size_t q = t; q < s.size() && q < t + 4; ++q) {
    if (!IsContinuation(s[q])) return q;
  }
  return std::min(t + 3, s.size());
}

// Bytes of each gap kept in the re-cleaned window around a seam. In a clean text white space is
// single spaces and none of the clean-up's pairs occur, so joining two of its gaps can change at
// most a joined character (up to three bytes each side), the space next to it and the mark
// next to that.
constexpr std::size_t kSeamMargin = 8;

class PhraseCollapser {
 public:
  PhraseCollapser(std::string text, Shape shape) : src_(std::move(text)), shape_(shape) {}

  std::string Run() {
    Retokenize();
    for (;;) {
      if (live_ < shape_.min_tokens) break;
      bool removed = false;
      for (std::size_t len = std::min(live_ / 2, kMaxPhrase); len >= shape_.min_len && !removed;
           --len) {
        removed = SearchLength(len);
      }
      if (!removed) break;
    }
    if (!edited_) return std::move(src_);
    std::string out;
    Materialize(out, kNone, {}, kNone, false);
    return out;
  }

 private:
  std::string_view TokText(std::uint32_t id) const {
    const Node& t = nodes_[id];
    return std::string_view(src_).substr(t.start, t.end - t.start);
  }
  std::string_view Gap(std::uint32_t id) const {
    const Node& t = nodes_[id];
    if (t.owned >= 0) return owned_[static_cast<std::size_t>(t.owned)];
    const std::size_t gap_end = t.next != kNone ? nodes_[t.next].start : src_.size();
    return std::string_view(src_).substr(t.end, gap_end - t.end);
  }

  // The token `steps` places after id, or kNone.
  std::uint32_t Advance(std::uint32_t id, std::size_t steps) const {
    for (; steps > 0 && id != kNone; --steps) id = nodes_[id].next;
    return id;
  }

  // The len tokens from a equal those from b (which may run out).
  bool Same(std::uint32_t a, std::uint32_t b, std::size_t len) const {
    std::uint32_t x = a;
    std::uint32_t y = b;
    for (std::size_t i = 0; i < len; ++i) {
      if (y == kNone || nodes_[x].fold_hash != nodes_[y].fold_hash) return false;
      x = nodes_[x].next;
      y = nodes_[y].next;
    }
    x = a;
    y = b;
    for (std::size_t i = 0; i < len; ++i) {
      if (!base::EqualFold(TokText(x), TokText(y))) return false;
      x = nodes_[x].next;
      y = nodes_[y].next;
    }
    return true;
  }

  // The first token of the copy that repeats the phrase at j, trying the smallest gap first;
  // second is the token len + gap_min places after j.
  std::uint32_t Match(std::size_t len, std::uint32_t j, std::uint32_t second) const {
    for (std::size_t k = shape_.gap_min; k <= shape_.gap_max && second != kNone;
         ++k, second = nodes_[second].next) {
      if (Same(j, second, len)) return second;
    }
    return kNone;
  }

  // Searches one phrase length left to right; removes the first repeat found.
  bool SearchLength(std::size_t len) {
    std::vector<std::uint32_t>& extra = extra_[len];
    for (std::size_t i = 0; i < extra.size(); ++i) {
      const std::uint32_t j = extra[i];
      const std::uint32_t second = Match(len, j, Advance(j, len + shape_.gap_min));
      if (second != kNone) {
        extra.erase(extra.begin(), extra.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        Remove(second, len);
        return true;
      }
    }
    extra.clear();
    std::uint32_t& j = frontier_[len];
    if (j == kNone) return false;
    // A window needs 2·len + gap_min tokens from its start; once one lacks them, so does every
    // later one, and removals only ever shorten the text. The frontier stops there.
    std::uint32_t second = Advance(j, len + shape_.gap_min);
    std::uint32_t last = Advance(second, len - 1);
    for (; last != kNone;
         j = nodes_[j].next, second = nodes_[second].next, last = nodes_[last].next) {
      const std::uint32_t found = Match(len, j, second);
      if (found != kNone) {
        Remove(found, len);
        return true;
      }
    }
    return false;
  }

  void Retokenize() {
    nodes_.clear();
    std::size_t start = 0;
    std::size_t end = 0;
    for (TokenScanner scan(src_); scan.Next(start, end);) {
      if (nodes_.size() + 1 >= kNone) {  // ids are 32 bits; four billion tokens are no transcript
        nodes_.clear();
        break;
      }
      const auto id = static_cast<std::uint32_t>(nodes_.size());
      const std::uint64_t hash = TokenFoldHash(std::string_view(src_).substr(start, end - start));
      nodes_.push_back({start, end, hash, id == 0 ? kNone : id - 1, id + 1, -1, true});
    }
    if (!nodes_.empty()) nodes_.back().next = kNone;
    first_ = nodes_.empty() ? kNone : 0;
    lead_len_ = nodes_.empty() ? src_.size() : nodes_[0].start;
    live_ = nodes_.size();
    owned_.clear();
    edited_ = false;
    frontier_.fill(first_);
    for (auto& e : extra_) e.clear();
  }

  // Appends the current text. When cut is a token, the tokens from cut up to cut_last and the
  // bytes between them are left out and `insert` stands in their place, followed by the gap
  // after cut_last when keep_gap is set.
  void Materialize(std::string& out, std::uint32_t cut, std::string_view insert,
                   std::uint32_t cut_last, bool keep_gap) const {
    out.reserve(src_.size() + insert.size());
    out.append(src_, 0, lead_len_);
    for (std::uint32_t id = first_; id != kNone;) {
      if (id == cut) {
        out.append(insert);
        if (keep_gap) out.append(Gap(cut_last));
        id = nodes_[cut_last].next;
        continue;
      }
      out.append(TokText(id));
      out.append(Gap(id));
      id = nodes_[id].next;
    }
  }

  // Removes the len tokens from `second` on, with the text between them, and cleans up.
  void Remove(std::uint32_t second, std::size_t len) {
    const std::uint32_t last = Advance(second, len - 1);
    const std::uint32_t before = nodes_[second].prev;  // a phrase precedes the copy: never kNone
    const std::uint32_t after = nodes_[last].next;
    if (!clean_) {
      // The first clean-up may touch the whole text; after it the text stays clean.
      std::string joined;
      Materialize(joined, second, {}, last, true);
      src_ = CleanAfterTokenRemoval(joined);
      clean_ = true;
      Retokenize();
      return;
    }
    // In a clean text the clean-up can only change the bytes around the seam, where the gap
    // before the copy meets the gap after it.
    const std::string_view x = Gap(before);
    const std::string_view y = Gap(last);
    const std::size_t x_cut =
        x.size() > kSeamMargin + 4 ? RuneStartAtOrBefore(x, x.size() - kSeamMargin) : 0;
    const std::size_t y_cut =
        y.size() > kSeamMargin + 4 ? RuneStartAtOrAfter(y, kSeamMargin) : y.size();
    // A byte that is neither space nor mark stands for the text on either side, so that the
    // window is not trimmed where the text goes on.
    const bool text_ends = after == kNone && y_cut == y.size();
    window_.assign(1, '\x01');
    window_.append(x.substr(x_cut));
    window_.append(y.substr(0, y_cut));
    if (!text_ends) window_.push_back('\x01');
    const std::string cleaned = CleanAfterTokenRemoval(window_);
    const std::string_view mid =
        std::string_view(cleaned).substr(1, cleaned.size() - (text_ends ? 1 : 2));
    std::string gap;
    if (nodes_[before].owned >= 0) {
      // Rewritten in place: a gap where marks pile up is not copied again.
      gap.swap(owned_[static_cast<std::size_t>(nodes_[before].owned)]);
      gap.resize(x_cut);
    } else {
      gap.reserve(x_cut + mid.size() + (y.size() - y_cut));
      gap.assign(x.substr(0, x_cut));
    }
    gap.append(mid);
    gap.append(y.substr(y_cut));
    for (std::uint32_t id = second;; id = nodes_[id].next) {
      nodes_[id].live = false;
      if (nodes_[id].owned >= 0) {
        std::string().swap(owned_[static_cast<std::size_t>(nodes_[id].owned)]);
      }
      if (id == last) break;
    }
    nodes_[before].next = after;
    if (after != kNone) nodes_[after].prev = before;
    live_ -= len;
    Node& b = nodes_[before];
    if (b.owned < 0) {
      b.owned = static_cast<std::int32_t>(owned_.size());
      owned_.emplace_back();
    }
    owned_[static_cast<std::size_t>(b.owned)] = std::move(gap);
    edited_ = true;
    // Bytes that were not UTF-8 may have joined into a character at the seam: a token
    // character there changes the tokens, so everything is read again.
    if (ContainsTokenRune(mid)) {
      std::string joined;
      Materialize(joined, kNone, {}, kNone, false);
      src_ = std::move(joined);
      Retokenize();
      return;
    }
    ForgetAround(before, after);
  }

  // After tokens went from between `before` and `after`: windows that now reach across the
  // seam must be searched again; every other window keeps its answer.
  void ForgetAround(std::uint32_t before, std::uint32_t after) {
    for (std::size_t l = shape_.min_len; l <= kMaxPhrase; ++l) {
      std::uint32_t& f = frontier_[l];
      if (f != kNone && !nodes_[f].live) f = after;
      // The windows that reach the seam start at most span - 1 tokens before it.
      const std::size_t span = 2 * l + shape_.gap_max;
      around_.clear();
      std::uint32_t j = before;
      for (std::size_t steps = 1; steps < span && j != kNone; ++steps, j = nodes_[j].prev) {
        if (j < f) around_.push_back(j);  // ids keep the text's order; kNone is past every id
      }
      std::reverse(around_.begin(), around_.end());
      std::vector<std::uint32_t>& extra = extra_[l];
      std::erase_if(extra, [&](std::uint32_t e) { return !nodes_[e].live; });
      merged_.clear();
      std::set_union(extra.begin(), extra.end(), around_.begin(), around_.end(),
                     std::back_inserter(merged_));
      extra.swap(merged_);
    }
  }

  std::string src_;  // the text the tokens were read from
  Shape shape_;
  Scratch<Node> nodes_lease_;
  std::vector<Node>& nodes_ = *nodes_lease_;
  std::uint32_t first_ = kNone;
  std::size_t lead_len_ = 0;  // bytes before the first token
  std::size_t live_ = 0;
  std::vector<std::string> owned_;  // rewritten gaps
  bool clean_ = false;
  bool edited_ = false;  // gaps were rewritten since the tokens were read from src_
  // Per phrase length: windows from frontier_ on are unsearched, and so are those in extra_
  // (ascending, all before the frontier). Every other window is known not to repeat.
  std::array<std::uint32_t, kMaxPhrase + 1> frontier_{};
  std::array<std::vector<std::uint32_t>, kMaxPhrase + 1> extra_;
  // Reused across removals.
  std::string window_;
  std::vector<std::uint32_t> around_;
  std::vector<std::uint32_t> merged_;
};

}  // namespace

std::string CollapseAdjacentRepeatedPhrase(std::string text) {
  return PhraseCollapser(std::move(text), {6, 3, 0, 0}).Run();
}

std::string CollapseNearbyRepeatedPhrase(std::string text) {
  return PhraseCollapser(std::move(text), {11, 5, 1, 4}).Run();
}

}  // namespace talvor::normalize
