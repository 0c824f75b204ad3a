#include "normalize/repetition.h"

#include <algorithm>
#include <array>

#include "base/strings.h"
#include "normalize/chars.h"
#include "normalize/scan.h"
#include "normalize/scratch.h"
#include "normalize/words.h"

namespace talvor::normalize {

namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::uint64_t HashRune(std::uint64_t h, Rune r) { return (h ^ FoldRune(r)) * kFnvPrime; }

}  // namespace

std::uint64_t TokenFoldHash(std::string_view token) {
  std::uint64_t h = kFnvOffset;
  for (std::size_t i = 0; i < token.size();) {
    const base::Decoded d = DecodeAt(token, i);
    h = HashRune(h, d.rune);
    i += d.width;
  }
  return h;
}

namespace {

// Tokens equal at every position, hashes first.
bool SamePhrase(std::string_view text, const std::vector<TokenPos>& t, std::size_t a,
                std::size_t b, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) {
    if (t[a + i].fold_hash != t[b + i].fold_hash) return false;
  }
  auto view = [&](const TokenPos& p) { return text.substr(p.start, p.end - p.start); };
  for (std::size_t i = 0; i < len; ++i) {
    if (!base::EqualFold(view(t[a + i]), view(t[b + i]))) return false;
  }
  return true;
}

}  // namespace

std::vector<TokenSpan> TokenizeWithSpans(std::string_view text) {
  std::vector<TokenSpan> tokens;
  TokenScanner scan(text);
  std::size_t start = 0;
  std::size_t end = 0;
  while (scan.Next(start, end)) {
    const std::string_view t = text.substr(start, end - start);
    tokens.push_back({t, start, end, TokenFoldHash(t)});
  }
  return tokens;
}

void TokenizePositions(std::string_view text, std::vector<TokenPos>& tokens) {
  tokens.clear();
  TokenScanner scan(text);
  std::size_t start = 0;
  std::size_t end = 0;
  while (scan.Next(start, end)) {
    tokens.push_back({start, end, TokenFoldHash(text.substr(start, end - start))});
  }
}

bool EqualTokenPhrase(std::span<const TokenSpan> a, std::span<const TokenSpan> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!base::EqualFold(a[i].text, b[i].text)) return false;
  }
  return true;
}

std::size_t CountWordTokens(std::string_view text) {
  TokenScanner scan(text);
  std::size_t count = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  while (scan.Next(start, end)) ++count;
  return count;
}

namespace {

// At most 64 characters are compared twice over, so only the last 128 compact characters count.
constexpr std::size_t kCompactTail = 128;

struct CompactChar {
  Rune rune;  // lower-cased
  std::size_t offset;
  std::size_t token;  // index of the token it belongs to
};

// The tail of the compact form, read backwards from the tokens (token characters are exactly
// the compact ones): tail[0] is the last character.
std::size_t CompactTail(std::string_view text, const std::vector<TokenPos>& tokens,
                        std::array<CompactChar, kCompactTail>& tail) {
  std::size_t m = 0;
  for (std::size_t ti = tokens.size(); ti > 0 && m < kCompactTail; --ti) {
    const TokenPos& t = tokens[ti - 1];
    std::size_t end = t.end;
    while (end > t.start && m < kCompactTail) {
      const base::Decoded d = base::DecodeLastRune(text.substr(t.start, end - t.start));
      end -= d.width;
      tail[m++] = {ToLowerRune(d.rune), end, ti - 1};
    }
  }
  return m;
}

std::optional<std::size_t> CompactBoundary(std::string_view text,
                                           const std::vector<TokenPos>& tokens) {
  std::array<CompactChar, kCompactTail> tail;
  const std::size_t m = CompactTail(text, tokens, tail);
  if (m < 8) return std::nullopt;
  for (std::size_t l = std::min<std::size_t>(m / 2, 64); l >= 4; --l) {
    bool equal = true;
    for (std::size_t i = 0; i < l && equal; ++i) equal = tail[i].rune == tail[i + l].rune;
    if (!equal) continue;
    const CompactChar& s = tail[2 * l - 1];  // first character of the first copy
    const CompactChar& c = tail[l - 1];      // first character of the second copy
    // The tokens of the text from s up to c: those from s's on, the one holding c only when c
    // is not its first character.
    const std::size_t count = c.token - s.token + (tokens[c.token].start < c.offset ? 1 : 0);
    if (count >= 2) return c.offset;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> RepeatedTrailingCompactBoundary(std::string_view text) {
  Scratch<TokenPos> tokens;
  TokenizePositions(text, *tokens);
  return CompactBoundary(text, *tokens);
}

std::string CollapseRepeatedTrailingPhrase(std::string text) {
  // Every cut keeps a prefix of the text, so the tokens before the cut stay as they are and the
  // text is only ever a view into the input until the end.
  Scratch<TokenPos> scratch;
  std::vector<TokenPos>& t = *scratch;
  TokenizePositions(text, t);
  std::string_view cur = text;
  bool cut = false;
  for (;;) {
    const std::size_t n = t.size();
    bool found = false;
    if (n >= 4) {
      for (std::size_t len = std::min<std::size_t>(n / 2, 12); len >= 2; --len) {
        if (SamePhrase(text, t, n - 2 * len, n - len, len)) {
          const auto base_offset = static_cast<std::size_t>(cur.data() - text.data());
          cur = base::TrimRightFunc(cur.substr(0, t[n - len].start - base_offset), base::IsSpace);
          t.resize(n - len);
          found = true;
          break;
        }
      }
    }
    if (!found) {
      const auto base_offset = static_cast<std::size_t>(cur.data() - text.data());
      // The compact characters all lie in the tokens, which lie in cur.
      const std::optional<std::size_t> c = CompactBoundary(text, t);
      if (c) {
        cur = base::TrimSpace(cur.substr(0, *c - base_offset));
        // The cut may fall inside a token: that token now ends at the cut.
        while (!t.empty() && t.back().start >= *c) t.pop_back();
        if (!t.empty() && t.back().end > *c) {
          TokenPos& last = t.back();
          last.end = *c;
          last.fold_hash = TokenFoldHash(std::string_view(text).substr(last.start, *c - last.start));
        }
        found = true;
      }
    }
    if (!found) break;
    cut = true;
  }
  if (!cut) return text;
  return std::string(cur);
}

}  // namespace talvor::normalize
