#include "base/utf8.h"

namespace talvor::base {

Decoded DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](std::size_t i) {
    return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  };
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return {kRuneError, 1};
    return {static_cast<Rune>((b0 & 0x1F) << 6 | (at(1) & 0x3F)), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (s.size() < 2) return {kRuneError, 1};
    const unsigned char b1 = at(1);
    // Second-byte ranges exclude overlong forms (E0) and surrogates (ED).
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (b1 < lo || b1 > hi) return {kRuneError, 1};
    if (!cont(2)) return {kRuneError, 1};
    return {static_cast<Rune>((b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (at(2) & 0x3F)), 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (s.size() < 2) return {kRuneError, 1};
    const unsigned char b1 = at(1);
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (b1 < lo || b1 > hi) return {kRuneError, 1};
    if (!cont(2) || !cont(3)) return {kRuneError, 1};
    return {static_cast<Rune>((b0 & 0x07) << 18 | (b1 & 0x3F) << 12 | (at(2) & 0x3F) << 6 |
                              (at(3) & 0x3F)),
            4};
  }
  return {kRuneError, 1};
}

Decoded DecodeLastRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const std::size_t end = s.size();
  const auto last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return {last, 1};
  // Back up over at most three continuation bytes to a possible start byte.
  std::size_t lim = end >= 4 ? end - 4 : 0;
  std::size_t start = end - 1;
  while (start > lim && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  Decoded d = DecodeRune(s.substr(start, end - start));
  if (start + d.width != end) return {kRuneError, 1};
  return d;
}

bool ValidRune(Rune r) { return r <= kMaxRune && !(r >= 0xD800 && r <= 0xDFFF); }

std::size_t RuneLen(Rune r) {
  if (!ValidRune(r)) return 3;
  if (r < 0x80) return 1;
  if (r < 0x800) return 2;
  if (r < 0x10000) return 3;
  return 4;
}

void AppendRune(std::string& out, Rune r) {
  if (!ValidRune(r)) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::string EncodeRune(Rune r) {
  std::string s;
  AppendRune(s, r);
  return s;
}

bool ValidUTF8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Decoded d = DecodeRune(s.substr(i));
    if (d.rune == kRuneError && d.width == 1) return false;
    i += d.width;
  }
  return true;
}

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : DecodeRune(s.substr(i)).width;
  }
  return n;
}

std::string ReplaceInvalidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    Decoded d = DecodeRune(s.substr(i));
    if (d.rune == kRuneError && d.width == 1) {
      AppendRune(out, kRuneError);
    } else {
      out.append(s.substr(i, d.width));
    }
    i += d.width;
  }
  return out;
}

}  // namespace talvor::base
