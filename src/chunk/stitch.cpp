#include "chunk/stitch.h"

#include <algorithm>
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

// How many leading words of `next` repeat the end of the text so far; 0 when none do. The overlap
// is found on non-empty normalised words, longest first. The words dropped run up to the last
// overlapping one, so a dash or other word that normalises to nothing inside the overlap goes with
// it instead of pushing a repeated word into the result.
std::size_t OverlapDrop(const std::vector<Entry>& entries, const Chunk& next) {
  const std::vector<std::string_view> tail = TailNorms(entries);
  std::vector<std::string_view> head;
  std::vector<std::size_t> head_end;  // index of the word after each entry of head
  for (std::size_t j = 0; j < next.norms.size() && head.size() < tail.size(); ++j) {
    if (next.norms[j].empty()) continue;
    head.push_back(next.norms[j]);
    head_end.push_back(j + 1);
  }
  for (std::size_t k = head.size(); k > 0; --k) {
    if (std::equal(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(k),
                   tail.end() - static_cast<std::ptrdiff_t>(k))) {
      return head_end[k - 1];
    }
  }
  return 0;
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
    c.norms.reserve(c.words.size());
    for (std::string_view w : c.words) c.norms.push_back(NormalizeWord(w));
    chunks.push_back(std::move(c));
  }

  std::vector<Entry> entries;
  entries.reserve(chunks.size());
  std::size_t flat = 0;
  for (const Chunk& c : chunks) {
    const std::size_t drop = entries.empty() ? 0 : OverlapDrop(entries, c);
    if (drop == 0) {
      entries.push_back({&c, 0});
      continue;
    }
    if (drop < c.words.size()) entries.push_back({&c, drop});
    flat = entries.size();
  }
  return Render(entries, flat);
}

}  // namespace talvor::chunk
