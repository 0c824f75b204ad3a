#include "normalize/repetition.h"

#include <algorithm>
#include <array>

#include "base/strings.h"
#include "normalize/chars.h"
#include "normalize/words.h"

namespace talvor::normalize {

namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::uint64_t HashRune(std::uint64_t h, Rune r) { return (h ^ base::FoldRune(r)) * kFnvPrime; }

std::uint64_t HashToken(std::string_view token) {
  std::uint64_t h = kFnvOffset;
  for (std::size_t i = 0; i < token.size();) {
    const base::Decoded d = DecodeAt(token, i);
    h = HashRune(h, d.rune);
    i += d.width;
  }
  return h;
}

// Tokens equal at every position, hashes first.
bool SamePhrase(const std::vector<TokenSpan>& t, std::size_t a, std::size_t b, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) {
    if (t[a + i].fold_hash != t[b + i].fold_hash) return false;
  }
  for (std::size_t i = 0; i < len; ++i) {
    if (!base::EqualFold(t[a + i].text, t[b + i].text)) return false;
  }
  return true;
}

// text without the bytes from..to, cleaned.
std::string RemoveSpan(std::string_view text, std::size_t from, std::size_t to) {
  std::string joined;
  joined.reserve(text.size() - (to - from));
  joined.append(text.substr(0, from));
  joined.append(text.substr(to));
  return CleanAfterTokenRemoval(joined);
}

}  // namespace

std::vector<TokenSpan> TokenizeWithSpans(std::string_view text) {
  std::vector<TokenSpan> tokens;
  tokens.reserve(text.size() / 6 + 1);
  std::size_t start = 0;
  bool in_token = false;
  std::uint64_t hash = kFnvOffset;
  for (std::size_t i = 0; i < text.size();) {
    const base::Decoded d = DecodeAt(text, i);
    if (IsTokenRune(d.rune)) {
      if (!in_token) {
        start = i;
        hash = kFnvOffset;
      }
      in_token = true;
      hash = HashRune(hash, d.rune);
    } else if (in_token) {
      tokens.push_back({text.substr(start, i - start), start, i, hash});
      in_token = false;
    }
    i += d.width;
  }
  if (in_token) tokens.push_back({text.substr(start), start, text.size(), hash});
  return tokens;
}

bool EqualTokenPhrase(std::span<const TokenSpan> a, std::span<const TokenSpan> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!base::EqualFold(a[i].text, b[i].text)) return false;
  }
  return true;
}

std::size_t CountWordTokens(std::string_view text) {
  std::size_t count = 0;
  bool in_token = false;
  for (std::size_t i = 0; i < text.size();) {
    const base::Decoded d = DecodeAt(text, i);
    const bool token = IsTokenRune(d.rune);
    if (token && !in_token) ++count;
    in_token = token;
    i += d.width;
  }
  return count;
}

namespace {

// At most 64 characters are compared twice over, so only the last 128 compact characters count.
constexpr std::size_t kCompactTail = 128;

struct CompactChar {
  Rune rune;  // lower-cased
  std::size_t offset;
};

// The tail of the compact form, read backwards from the tokens (token characters are exactly
// the compact ones): tail[0] is the last character.
std::size_t CompactTail(const std::vector<TokenSpan>& tokens,
                        std::array<CompactChar, kCompactTail>& tail) {
  std::size_t m = 0;
  for (auto t = tokens.rbegin(); t != tokens.rend() && m < kCompactTail; ++t) {
    std::size_t end = t->text.size();
    while (end > 0 && m < kCompactTail) {
      const base::Decoded d = base::DecodeLastRune(t->text.substr(0, end));
      end -= d.width;
      tail[m++] = {base::ToLowerRune(d.rune), t->start + end};
    }
  }
  return m;
}

std::optional<std::size_t> CompactBoundary(std::string_view text,
                                           const std::vector<TokenSpan>& tokens) {
  std::array<CompactChar, kCompactTail> tail;
  const std::size_t m = CompactTail(tokens, tail);
  if (m < 8) return std::nullopt;
  for (std::size_t l = std::min<std::size_t>(m / 2, 64); l >= 4; --l) {
    bool equal = true;
    for (std::size_t i = 0; i < l && equal; ++i) equal = tail[i].rune == tail[i + l].rune;
    if (!equal) continue;
    const std::size_t s = tail[2 * l - 1].offset;  // first character of the first copy
    const std::size_t c = tail[l - 1].offset;      // first character of the second copy
    if (CountWordTokens(text.substr(s, c - s)) >= 2) return c;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> RepeatedTrailingCompactBoundary(std::string_view text) {
  return CompactBoundary(text, TokenizeWithSpans(text));
}

std::string CollapseAdjacentRepeatedPhrase(std::string text) {
  for (;;) {
    const std::vector<TokenSpan> t = TokenizeWithSpans(text);
    const std::size_t n = t.size();
    if (n < 6) return text;
    bool removed = false;
    for (std::size_t len = std::min<std::size_t>(n / 2, 10); len >= 3 && !removed; --len) {
      for (std::size_t j = 0; j + 2 * len <= n; ++j) {
        if (SamePhrase(t, j, j + len, len)) {
          text = RemoveSpan(text, t[j + len].start, t[j + 2 * len - 1].end);
          removed = true;
          break;
        }
      }
    }
    if (!removed) return text;
  }
}

std::string CollapseNearbyRepeatedPhrase(std::string text) {
  for (;;) {
    const std::vector<TokenSpan> t = TokenizeWithSpans(text);
    const std::size_t n = t.size();
    if (n < 11) return text;
    bool removed = false;
    for (std::size_t len = std::min<std::size_t>(n / 2, 10); len >= 5 && !removed; --len) {
      for (std::size_t j = 0; j + 2 * len < n && !removed; ++j) {
        for (std::size_t k = 1; k <= 4 && j + 2 * len + k <= n; ++k) {
          const std::size_t second = j + len + k;
          if (SamePhrase(t, j, second, len)) {
            text = RemoveSpan(text, t[second].start, t[second + len - 1].end);
            removed = true;
            break;
          }
        }
      }
    }
    if (!removed) return text;
  }
}

std::string CollapseRepeatedTrailingPhrase(std::string text) {
  // Every cut keeps a prefix of the text, so the tokens before the cut stay as they are and the
  // text is only ever a view into the input until the end.
  std::vector<TokenSpan> t = TokenizeWithSpans(text);
  std::string_view cur = text;
  bool cut = false;
  for (;;) {
    const std::size_t n = t.size();
    bool found = false;
    if (n >= 4) {
      for (std::size_t len = std::min<std::size_t>(n / 2, 12); len >= 2; --len) {
        if (SamePhrase(t, n - 2 * len, n - len, len)) {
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
          TokenSpan& last = t.back();
          last.text = last.text.substr(0, *c - last.start);
          last.end = *c;
          last.fold_hash = HashToken(last.text);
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
