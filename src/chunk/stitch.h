#pragma once

// Joins the transcripts of overlapping windows, dropping the words that the shared audio
// produced twice, and reports where each later window's text begins.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace talvor::chunk {

// At most this many words are compared across a join.
inline constexpr std::size_t kMaxOverlapWords = 20;

struct Stitched {
  std::string text;  // trimmed
  // Byte offsets into text, ascending: one per join that added text, at the first byte it added.
  std::vector<std::size_t> offsets;
};

// texts are the window transcripts in window order. At each join the longest run (up to 20) of
// normalised words that ends the text so far and begins the next text is kept once, in the earlier
// text's spelling. Texts without words add nothing.
Stitched StitchWithHints(std::span<const std::string> texts);

}  // namespace talvor::chunk
