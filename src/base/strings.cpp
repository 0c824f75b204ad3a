/*
 * Byte-level and rune-level string functions with Go's strings semantics, taking std::string_view
 * and returning views into the input wherever nothing has to be built. Rune-aware functions step
 * with First or Last, which take an ASCII byte as is and leave everything else to the UTF-8
 * decoder. Positions are byte offsets, with -1 for not found. Functions that build strings compute
 * or estimate the output size first, then append.
 */
#include "base/strings.h"

#include <array>
#include <limits>
#include <stdexcept>

#include "base/unicode.h"

namespace talvor::base {
namespace {

using Index_t = std::ptrdiff_t;

// The unsigned cast makes bytes 0x80 and up compare as large values, not negative ones.
bool IsAscii(char c) { return static_cast<unsigned char>(c) < kRuneSelf; }

Index_t Found(std::size_t pos) {
  return pos == std::string_view::npos ? -1 : static_cast<Index_t>(pos);
}

// The rune at the start of s, reading an ASCII byte without decoding.
Decoded First(std::string_view s) {
  // Precondition: s is not empty, since s[0] is read unchecked; Last needs the same of back().
  if (IsAscii(s[0])) return {static_cast<unsigned char>(s[0]), 1};
  return DecodeRune(s);
}

Decoded Last(std::string_view s) {
  if (IsAscii(s.back())) return {static_cast<unsigned char>(s.back()), 1};
  return DecodeLastRune(s);
}

// Offset of the first rune for which f is `truth`, or -1.
Index_t IndexFuncIs(std::string_view s, RunePredicate f, bool truth) {
  for (std::size_t i = 0; i < s.size();) {
    Decoded d = First(s.substr(i));
    if (f(d.rune) == truth) return static_cast<Index_t>(i);
    i += d.width;
  }
  return -1;
}

Index_t LastIndexFuncIs(std::string_view s, RunePredicate f, bool truth) {
  // i is the end of the unread prefix, and the offset returned is a rune's start; for "ab " with
  // the space test and truth false, the space is stepped over and 1 is returned.
  for (std::size_t i = s.size(); i > 0;) {
    Decoded d = Last(s.substr(0, i));
    i -= d.width;
    if (f(d.rune) == truth) return static_cast<Index_t>(i);
  }
  return -1;
}

// A set of ASCII bytes, or nothing when chars holds a non-ASCII byte.
struct AsciiSet {
  std::array<bool, 128> has{};
  bool Contains(char c) const { return IsAscii(c) && has[static_cast<unsigned char>(c)]; }
};

// Returns at the first non-ASCII byte with set partly filled; callers then search rune by rune and
// ignore set.
bool MakeAsciiSet(std::string_view chars, AsciiSet& set) {
  for (char c : chars) {
    if (!IsAscii(c)) return false;
    set.has[static_cast<unsigned char>(c)] = true;
  }
  return true;
}

std::vector<std::string_view> Explode(std::string_view s, std::ptrdiff_t n) {
  const auto runes = static_cast<std::ptrdiff_t>(RuneCount(s));
  // A negative or too large n gives one piece per rune; otherwise the last piece keeps the rest,
  // so "héllo" with n 2 gives "h" and "éllo". An empty s gives no pieces.
  if (n < 0 || n > runes) n = runes;
  std::vector<std::string_view> out;
  out.reserve(static_cast<std::size_t>(n));
  for (std::ptrdiff_t i = 0; i + 1 < n; ++i) {
    const std::size_t width = First(s).width;
    out.push_back(s.substr(0, width));
    s.remove_prefix(width);
  }
  if (n > 0) out.push_back(s);
  return out;
}

template <class Range>
std::string JoinRange(const Range& elems, std::string_view sep) {
  if (elems.size() == 0) return {};
  // Exact size, so one reservation holds the result: elements of sizes 1, 2 and 3 joined by ", "
  // need 2*2 + 6 = 10 bytes. The empty check above keeps size() - 1 from wrapping.
  std::size_t size = sep.size() * (elems.size() - 1);
  for (const auto& e : elems) size += std::string_view(e).size();
  std::string out;
  out.reserve(size);
  bool first = true;
  for (const auto& e : elems) {
    if (!first) out.append(sep);
    first = false;
    out.append(e);
  }
  return out;
}

// strings.Map with a one-to-one rune mapping: nothing is copied until the first rune that
// changes; from there on every rune is re-encoded, so invalid bytes become U+FFFD.
std::string MapRunes(std::string_view s, Rune (*mapping)(Rune)) {
  std::size_t i = 0;
  for (; i < s.size();) {
    Decoded d = First(s.substr(i));
    // An invalid byte must reach the copying loop even when mapping leaves kRuneError as it is,
    // because the copy replaces it.
    if (!(d.rune == kRuneError && d.width == 1) && mapping(d.rune) == d.rune) {
      i += d.width;
      continue;
    }
    break;
  }
  std::string out;
  // Four spare bytes, the longest UTF-8 encoding, so one rune that grows needs no reallocation.
  out.reserve(s.size() + 4);
  out.append(s.substr(0, i));
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // ASCII bytes skip decoding; a mapping that takes one outside ASCII is encoded in full.
    if (c < kRuneSelf) {
      const Rune r = mapping(c);
      if (r < kRuneSelf) {
        out.push_back(static_cast<char>(r));
      } else {
        AppendRune(out, r);
      }
      ++i;
      continue;
    }
    Decoded d = DecodeRune(s.substr(i));
    AppendRune(out, mapping(d.rune));
    i += d.width;
  }
  return out;
}

// ASCII-only input maps byte by byte; `from`..`from+25` shift by `delta`.
std::string MapCase(std::string_view s, char from, int delta, Rune (*mapping)(Rune)) {
  bool ascii = true;
  for (char c : s) {
    if (!IsAscii(c)) {
      ascii = false;
      break;
    }
  }
  // A single non-ASCII byte anywhere sends the whole string through the rune mapping.
  if (!ascii) return MapRunes(s, mapping);
  std::string out(s);
  for (char& c : out) {
    // For ToLower, from is 'A' and delta is 32, so 'Q' becomes 'q', and '[' just past 'Z' is left
    // alone.
    if (c >= from && c <= from + 25) c = static_cast<char>(c + delta);
  }
  return out;
}

}  // namespace

bool Contains(std::string_view s, std::string_view substr) {
  return s.find(substr) != std::string_view::npos;
}

bool ContainsRune(std::string_view s, Rune r) { return IndexRune(s, r) >= 0; }

bool ContainsAny(std::string_view s, std::string_view chars) { return IndexAny(s, chars) >= 0; }

bool HasPrefix(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

bool HasSuffix(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::ptrdiff_t Count(std::string_view s, std::string_view substr) {
  // An empty substr matches before each rune and at the end, so "ab" counts 3.
  if (substr.empty()) return static_cast<Index_t>(RuneCount(s)) + 1;
  Index_t n = 0;
  for (std::size_t pos = s.find(substr); pos != std::string_view::npos;
       pos = s.find(substr, pos + substr.size())) {
    ++n;
  }
  return n;
}

std::ptrdiff_t Index(std::string_view s, std::string_view substr) { return Found(s.find(substr)); }

std::ptrdiff_t IndexByte(std::string_view s, char c) { return Found(s.find(c)); }

std::ptrdiff_t IndexRune(std::string_view s, Rune r) {
  if (r < kRuneSelf) return IndexByte(s, static_cast<char>(r));
  // kRuneError matches invalid bytes as well as its own encoding, so this case decodes s instead
  // of searching for bytes.
  if (r == kRuneError) {
    for (std::size_t i = 0; i < s.size();) {
      Decoded d = First(s.substr(i));
      if (d.rune == kRuneError) return static_cast<Index_t>(i);
      i += d.width;
    }
    return -1;
  }
  // A rune that ValidRune rejects has no encoding to search for.
  if (!ValidRune(r)) return -1;
  return Index(s, EncodeRune(r));
}

std::ptrdiff_t IndexAny(std::string_view s, std::string_view chars) {
  if (chars.empty()) return -1;
  if (chars.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(chars[0]);
    // A lone non-ASCII byte is not a rune, so it is searched for as kRuneError.
    return IndexRune(s, c < kRuneSelf ? Rune(c) : kRuneError);
  }
  AsciiSet set;
  if (MakeAsciiSet(chars, set)) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (set.Contains(s[i])) return static_cast<Index_t>(i);
    }
    return -1;
  }
  // chars holds a non-ASCII byte: each rune of s is looked up among the runes of chars, a scan of
  // chars per rune.
  for (std::size_t i = 0; i < s.size();) {
    Decoded d = First(s.substr(i));
    if (IndexRune(chars, d.rune) >= 0) return static_cast<Index_t>(i);
    i += d.width;
  }
  return -1;
}

std::ptrdiff_t IndexFunc(std::string_view s, RunePredicate f) { return IndexFuncIs(s, f, true); }

std::ptrdiff_t LastIndex(std::string_view s, std::string_view substr) {
  return Found(s.rfind(substr));
}

std::ptrdiff_t LastIndexFunc(std::string_view s, RunePredicate f) {
  return LastIndexFuncIs(s, f, true);
}

CutResult Cut(std::string_view s, std::string_view sep) {
  const std::size_t pos = s.find(sep);
  if (pos == std::string_view::npos) return {s, {}, false};
  return {s.substr(0, pos), s.substr(pos + sep.size()), true};
}

std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
  return SplitN(s, sep, -1);
}

std::vector<std::string_view> SplitN(std::string_view s, std::string_view sep, std::ptrdiff_t n) {
  if (n == 0) return {};
  if (sep.empty()) return Explode(s, n);
  // A negative n means no limit: one piece per separator, plus one.
  if (n < 0) n = Count(s, sep) + 1;
  // Capped at the most pieces possible, which also bounds the reservation.
  if (n > static_cast<Index_t>(s.size()) + 1) n = static_cast<Index_t>(s.size()) + 1;
  std::vector<std::string_view> out;
  out.reserve(static_cast<std::size_t>(n));
  // Stops one piece short of n so the last piece keeps the rest: SplitN("a,b,c", ",", 2) gives "a"
  // and "b,c".
  while (static_cast<Index_t>(out.size()) + 1 < n) {
    const std::size_t m = s.find(sep);
    if (m == std::string_view::npos) break;
    out.push_back(s.substr(0, m));
    s.remove_prefix(m + sep.size());
  }
  out.push_back(s);
  return out;
}

std::vector<std::string_view> Fields(std::string_view s) { return FieldsFunc(s, IsSpace); }

std::vector<std::string_view> FieldsFunc(std::string_view s, RunePredicate f) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  bool in_field = false;
  for (std::size_t i = 0; i < s.size();) {
    Decoded d = First(s.substr(i));
    if (f(d.rune)) {
      // A run of separators ends a field only once, so adjacent, leading or trailing separators
      // yield no empty fields.
      if (in_field) out.push_back(s.substr(start, i - start));
      in_field = false;
    } else if (!in_field) {
      start = i;
      in_field = true;
    }
    i += d.width;
  }
  if (in_field) out.push_back(s.substr(start));
  return out;
}

std::string Join(std::initializer_list<std::string_view> elems, std::string_view sep) {
  return JoinRange(elems, sep);
}

std::string Join(const std::vector<std::string_view>& elems, std::string_view sep) {
  return JoinRange(elems, sep);
}

std::string Join(const std::vector<std::string>& elems, std::string_view sep) {
  return JoinRange(elems, sep);
}

std::string_view TrimSpace(std::string_view s) { return TrimFunc(s, IsSpace); }

std::string Trimmed(std::string_view s) { return std::string(TrimSpace(s)); }

std::string TrimmedLower(std::string_view s) { return ToLower(TrimSpace(s)); }

std::string_view TrimLeft(std::string_view s, std::string_view cutset) {
  if (s.empty() || cutset.empty()) return s;
  while (!s.empty()) {
    Decoded d = First(s);
    // cutset is matched rune by rune, so a multi-byte rune in it is trimmed whole.
    if (!ContainsRune(cutset, d.rune)) break;
    s.remove_prefix(d.width);
  }
  return s;
}

std::string_view TrimRight(std::string_view s, std::string_view cutset) {
  if (s.empty() || cutset.empty()) return s;
  while (!s.empty()) {
    Decoded d = Last(s);
    if (!ContainsRune(cutset, d.rune)) break;
    s.remove_suffix(d.width);
  }
  return s;
}

std::string_view Trim(std::string_view s, std::string_view cutset) {
  return TrimLeft(TrimRight(s, cutset), cutset);
}

std::string_view TrimLeftFunc(std::string_view s, RunePredicate f) {
  const Index_t i = IndexFuncIs(s, f, false);
  // Every rune satisfies f, so nothing is kept.
  if (i < 0) return {};
  return s.substr(static_cast<std::size_t>(i));
}

std::string_view TrimRightFunc(std::string_view s, RunePredicate f) {
  const Index_t i = LastIndexFuncIs(s, f, false);
  if (i < 0) return s.substr(0, 0);
  // Go re-decodes forward from the kept rune's start to find its end.
  const auto start = static_cast<std::size_t>(i);
  // On invalid UTF-8 the forward width at the kept rune's start can differ from the width the
  // backward scan stepped over.
  return s.substr(0, start + First(s.substr(start)).width);
}

std::string_view TrimFunc(std::string_view s, RunePredicate f) {
  return TrimRightFunc(TrimLeftFunc(s, f), f);
}

std::string_view TrimPrefix(std::string_view s, std::string_view prefix) {
  if (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

std::string_view TrimSuffix(std::string_view s, std::string_view suffix) {
  if (s.ends_with(suffix)) s.remove_suffix(suffix.size());
  return s;
}

std::string ToLower(std::string_view s) { return MapCase(s, 'A', 'a' - 'A', ToLowerRune); }

std::string ToUpper(std::string_view s) { return MapCase(s, 'a', 'A' - 'a', ToUpperRune); }

bool EqualFold(std::string_view s, std::string_view t) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < s.size()) {
    if (j >= t.size()) return false;
    Decoded ds = First(s.substr(i));
    Decoded dt = First(t.substr(j));
    i += ds.width;
    j += dt.width;
    Rune sr = ds.rune;
    Rune tr = dt.rune;
    if (sr == tr) continue;
    // Ordering the pair lets one upward walk of sr's fold orbit decide the match.
    if (tr < sr) std::swap(sr, tr);
    if (tr < kRuneSelf) {
      // With tr ASCII, only an upper-case ASCII letter and its lower case fold together, e.g. 'K'
      // and 'k'.
      if (sr >= 'A' && sr <= 'Z' && tr == sr + ('a' - 'A')) continue;
      return false;
    }
    // Walk sr's orbit upwards until it reaches or passes tr.
    Rune r = SimpleFold(sr);
    while (r != sr && r < tr) r = SimpleFold(r);
    if (r == tr) continue;
    return false;
  }
  // Both strings must end together: "ab" against "abc" fails here.
  return j == t.size();
}

std::string Replace(std::string_view s, std::string_view old_part, std::string_view new_part,
                    std::ptrdiff_t n) {
  if (old_part == new_part || n == 0) return std::string(s);
  const Index_t m = Count(s, old_part);
  if (m == 0) return std::string(s);
  // n is clamped to the number of matches, so each pass of the loop below finds one.
  if (n < 0 || m < n) n = m;
  std::string out;
  out.reserve(s.size() + static_cast<std::size_t>(n) * new_part.size());
  std::size_t start = 0;
  for (Index_t i = 0; i < n; ++i) {
    std::size_t j = start;
    if (old_part.empty()) {
      // An empty old_part puts new_part at offset 0 first, then after each rune: Replace("ab", "",
      // "-", -1) gives "-a-b-".
      if (i > 0) j += First(s.substr(start)).width;
    } else {
      j = s.find(old_part, start);
    }
    out.append(s.substr(start, j - start));
    out.append(new_part);
    start = j + old_part.size();
  }
  out.append(s.substr(start));
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view old_part, std::string_view new_part) {
  return Replace(s, old_part, new_part, -1);
}

std::string Repeat(std::string_view s, std::size_t count) {
  if (count == 0 || s.empty()) return {};
  // Checked before multiplying, so s.size() * count cannot wrap.
  if (s.size() > std::numeric_limits<std::size_t>::max() / count) {
    throw std::length_error("strings: Repeat output length overflow");
  }
  std::string out;
  out.reserve(s.size() * count);
  for (std::size_t i = 0; i < count; ++i) out.append(s);
  return out;
}

}  // namespace talvor::base
