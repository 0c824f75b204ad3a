#include "chunk/stitch.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "base/strings.h"
#include "chunk/words.h"

namespace talvor::chunk {

namespace {

struct Chunk {
  std::string_view raw;
  std::vector<std::string_view> words;
  std::vector<std::string> norms;  // one per word; empty for a word that normalises to nothing
};

// A chunk as it appears in the joined text: its words from `first` on, the overlap before that
// having been dropped.
struct Entry {
  const Chunk* chunk;
  std::size_t first;
};

// The last (at most kMaxOverlapWords) non-empty normalised words of the text so far, in order.
std::vector<std::string_view> TailNorms(const std::vector<Entry>& entries) {
  std::vector<std::string_view> tail;
  for (auto p = entries.rbegin(); p != entries.rend() && tail.size() < kMaxOverlapWords; ++p) {
    const std::vector<std::string>& norms = p->chunk->norms;
    for (std::size_t j = norms.size(); j > p->first && tail.size() < kMaxOverlapWords; --j) {
      if (!norms[j - 1].empty()) tail.push_back(norms[j - 1]);
    }
  }
  std::reverse(tail.begin(), tail.end());
  return tail;
}

// The overlap: the largest k (at most kMaxOverlapWords) for which the last k entries of tail
// equal the first k entries of head, longest first; 0 when there is none.
std::size_t Overlaps(std::span<const std::string_view> tail,
                     std::span<const std::string_view> head) {
  const std::size_t limit = std::min({tail.size(), head.size(), kMaxOverlapWords});
  for (std::size_t k = limit; k > 0; --k) {
    const auto len = static_cast<std::ptrdiff_t>(k);
    if (std::equal(head.begin(), head.begin() + len, tail.end() - len)) return k;
  }
  return 0;
}

// Joins the next chunk to the text so far. The overlap is found on non-empty normalised words,
// and the words dropped run up to the last overlapping one, so a dash or other word that
// normalises to nothing inside or before the overlap goes with it instead of pushing a repeated
// word into the result. A join with an overlap re-spaces everything before it (flat counts the
// entries written as words). Every entry after the first starts at a join that added text.
void JoinDedupDetailed(std::vector<Entry>& entries, std::size_t& flat, const Chunk& next) {
  if (entries.empty()) {
    entries.push_back({&next, 0});
    return;
  }
  const std::vector<std::string_view> tail = TailNorms(entries);
  std::vector<std::string_view> head;
  std::vector<std::size_t> head_end;  // index of the word after each entry of head
  for (std::size_t j = 0; j < next.norms.size() && head.size() < tail.size(); ++j) {
    if (next.norms[j].empty()) continue;
    head.push_back(next.norms[j]);
    head_end.push_back(j + 1);
  }
  const std::size_t k = Overlaps(tail, head);
  if (k == 0) {
    entries.push_back({&next, 0});
    return;
  }
  const std::size_t drop = head_end[k - 1];
  if (drop < next.words.size()) entries.push_back({&next, drop});
  flat = entries.size();
}

void AppendWords(std::string& out, const Entry& p) {
  const std::vector<std::string_view>& words = p.chunk->words;
  for (std::size_t j = p.first; j < words.size(); ++j) {
    if (j > p.first) out += ' ';
    out += words[j];
  }
}

// A join with an overlap re-spaces everything before it as single-spaced words; joins without one
// keep both texts as they are. flat counts the leading entries written as words.
Stitched Render(const std::vector<Entry>& entries, std::size_t flat) {
  Stitched out;
  std::size_t size = 0;
  for (const Entry& p : entries) size += p.chunk->raw.size() + 1;
  out.text.reserve(size);
  out.offsets.reserve(entries.empty() ? 0 : entries.size() - 1);
  for (std::size_t q = 0; q < entries.size(); ++q) {
    if (q > 0) {
      out.text += ' ';
      out.offsets.push_back(out.text.size());
    }
    if (q < flat) {
      AppendWords(out.text, entries[q]);
    } else {
      out.text += entries[q].chunk->raw;
    }
  }
  // Every entry has a word, so no offset falls into the trimmed ends.
  const std::string_view trimmed = base::TrimSpace(out.text);
  if (trimmed.empty()) return {};
  const std::size_t lead = static_cast<std::size_t>(trimmed.data() - out.text.data());
  out.text.resize(lead + trimmed.size());
  out.text.erase(0, lead);
  for (std::size_t& o : out.offsets) o -= lead;
  return out;
}

}  // namespace

Stitched StitchWithHints(std::span<const std::string> texts) {
  std::vector<Chunk> chunks;
  chunks.reserve(texts.size());  // entries point into chunks
  for (const std::string& t : texts) {
    Chunk c{t, base::Fields(t), {}};
    if (c.words.empty()) continue;  // a text without words adds nothing and reports no offset
    c.norms = NormalizeWords(c.words);
    chunks.push_back(std::move(c));
  }

  std::vector<Entry> entries;
  entries.reserve(chunks.size());
  std::size_t flat = 0;
  // Offsets are taken once the final text is known, so that a later join's re-spacing cannot
  // leave an earlier one pointing at the wrong byte.
  for (const Chunk& c : chunks) JoinDedupDetailed(entries, flat, c);
  return Render(entries, flat);
}

}  // namespace talvor::chunk
