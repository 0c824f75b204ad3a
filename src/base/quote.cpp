/*
 * Go-style quoting and unquoting over UTF-8. AppendQuoted walks the bytes and hands each ASCII
 * byte or decoded rune to AppendEscapedRune, writing an undecodable byte as \xNN; QuotedRune does
 * the same for a single rune. Unquote returns raw strings after dropping carriage returns and
 * returns escape-free literals as they are. All other literals are decoded one character at a time
 * through UnquoteChar.
 */
#include "base/quote.h"

#include <optional>

#include "base/unicode.h"

namespace talvor::base {

const Error kErrSyntax = NewError("invalid syntax");

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// Writes the low `digits` nibbles, most significant first. For r=0x263A and digits=4 the shifts
// are 12, 8, 4, 0, giving "263a"; higher bits are not written.
void AppendHex(std::string& out, Rune r, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kLowerHex[(r >> shift) & 0xF]);
  }
}

void AppendEscapedRune(std::string& out, Rune r, char quote, bool ascii_only) {
  // The literal's own quote and the backslash are escaped before any printable check, in both
  // modes. The other kind of quote passes through, so '"' stays raw inside a rune literal.
  if (r == static_cast<unsigned char>(quote) || r == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(r));
    return;
  }
  // In ASCII mode only printable ASCII passes raw; printable non-ASCII runes fall through to the
  // escapes below.
  if (ascii_only) {
    if (r < kRuneSelf && IsPrint(r)) {
      out.push_back(static_cast<char>(r));
      return;
    }
  } else if (IsPrint(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out.append("\\a"); return;
    case '\b': out.append("\\b"); return;
    case '\f': out.append("\\f"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    case '\v': out.append("\\v"); return;
    default: break;
  }
  // Control bytes and DEL take two hex digits: 0x1B gives "\x1b".
  if (r < ' ' || r == 0x7F) {
    out.append("\\x");
    AppendHex(out, r, 2);
  } else if (!ValidRune(r) || r < 0x10000) {
    out.append("\\u");
    AppendHex(out, ValidRune(r) ? r : kRuneError, 4);
  } else {
    out.append("\\U");
    AppendHex(out, r, 8);
  }
}

void AppendQuoted(std::string& out, std::string_view s, char quote, bool ascii_only) {
  out.reserve(out.size() + s.size() + 2);
  out.push_back(quote);
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < kRuneSelf) {
      AppendEscapedRune(out, b, quote, ascii_only);
      ++i;
      continue;
    }
    Decoded d = DecodeRune(s.substr(i));
    // RuneError with width 1 marks an undecodable byte, not a real U+FFFD, which decodes with
    // width 3. Writing the byte itself lets Unquote restore it exactly.
    if (d.rune == kRuneError && d.width == 1) {
      out.append("\\x");
      AppendHex(out, b, 2);
    } else {
      AppendEscapedRune(out, d.rune, quote, ascii_only);
    }
    i += d.width;
  }
  out.push_back(quote);
}

std::string QuotedRune(Rune r, bool ascii_only) {
  std::string out;
  out.push_back('\'');
  // An invalid rune is replaced before escaping, so it quotes as U+FFFD.
  AppendEscapedRune(out, ValidRune(r) ? r : kRuneError, '\'', ascii_only);
  out.push_back('\'');
  return out;
}

std::optional<Rune> Unhex(char c) {
  if (c >= '0' && c <= '9') return static_cast<Rune>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<Rune>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<Rune>(c - 'A' + 10);
  return std::nullopt;
}

// One character of a quoted literal (strconv.UnquoteChar): appends its value to out and drops
// it from s. False on a syntax error.
bool UnquoteChar(std::string_view& s, char quote, std::string& out) {
  if (s.empty()) return false;
  const char c = s[0];
  // An unescaped quote ends the literal, and the caller handles it; here it counts as a failure.
  if (c == quote) return false;
  // The decoded rune is appended, so an invalid byte comes out as the encoding of kRuneError.
  if (static_cast<unsigned char>(c) >= kRuneSelf) {
    Decoded d = DecodeRune(s);
    AppendRune(out, d.rune);
    s.remove_prefix(d.width);
    return true;
  }
  if (c != '\\') {
    out.push_back(c);
    s.remove_prefix(1);
    return true;
  }
  // A backslash at the very end has no escape letter.
  if (s.size() < 2) return false;
  const char e = s[1];
  // The backslash and the letter are dropped before any digits are read, so `s` starts at the
  // first digit.
  s.remove_prefix(2);
  switch (e) {
    case 'a': out.push_back('\a'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'v': out.push_back('\v'); return true;
    case '\\': out.push_back('\\'); return true;
    case '\'':
    case '"':
      // \' is accepted only in rune literals and \" only in string literals.
      if (e != quote) return false;
      out.push_back(e);
      return true;
    case 'x':
    case 'u':
    case 'U': {
      const std::size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (s.size() < n) return false;
      Rune v = 0;
      for (std::size_t j = 0; j < n; ++j) {
        std::optional<Rune> x = Unhex(s[j]);
        if (!x) return false;
        v = v << 4 | *x;
      }
      s.remove_prefix(n);
      if (e == 'x') {
        out.push_back(static_cast<char>(v));  // one byte, possibly not UTF-8
        return true;
      }
      if (!ValidRune(v)) return false;
      AppendRune(out, v);
      return true;
    }
    // Three octal digits in all, the first already consumed. Up to 0777 (511) can be read, so the
    // 255 bound matters: \400 is 256 and fails.
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
      Rune v = static_cast<Rune>(e - '0');
      if (s.size() < 2) return false;
      for (std::size_t j = 0; j < 2; ++j) {
        if (s[j] < '0' || s[j] > '7') return false;
        v = v << 3 | static_cast<Rune>(s[j] - '0');
      }
      s.remove_prefix(2);
      if (v > 255) return false;
      out.push_back(static_cast<char>(v));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void AppendQuote(std::string& out, std::string_view s) { AppendQuoted(out, s, '"', false); }

std::string Quote(std::string_view s) {
  std::string out;
  AppendQuoted(out, s, '"', false);
  return out;
}

std::string QuoteToASCII(std::string_view s) {
  std::string out;
  AppendQuoted(out, s, '"', true);
  return out;
}

std::string QuoteRune(Rune r) { return QuotedRune(r, false); }

std::string QuoteRuneToASCII(Rune r) { return QuotedRune(r, true); }

Result<std::string> Unquote(std::string_view s) {
  // The shortest literal is two quote characters.
  if (s.size() < 2) return kErrSyntax;
  const char quote = s[0];
  // The first later occurrence of the opening character; a raw string has no escapes, so this must
  // be its last byte.
  const std::size_t close = s.find(quote, 1);
  if (close == std::string_view::npos) return kErrSyntax;

  if (quote == '`') {
    if (close != s.size() - 1) return kErrSyntax;
    std::string out;
    out.reserve(close - 1);
    for (char c : s.substr(1, close - 1)) {
      if (c != '\r') out.push_back(c);
    }
    return out;
  }
  if (quote != '"' && quote != '\'') return kErrSyntax;

  // No escapes: the text between the first two quotes is the value, if well formed.
  const std::string_view plain = s.substr(1, close - 1);
  // The fast path applies only when there is no backslash and no newline; anything else goes
  // through the full decoder below.
  if (plain.find('\\') == std::string_view::npos && plain.find('\n') == std::string_view::npos) {
    bool valid = false;
    if (quote == '"') {
      valid = ValidUTF8(plain);
    } else {
      // Go accepts '' here as the empty string.
      Decoded d = DecodeRune(plain);
      // A rune literal takes the fast path only if it is exactly one well-formed rune. For 'ab'
      // the width is 1, not 2, so it falls to the loop, which rejects it.
      valid = d.width == plain.size() && !(d.rune == kRuneError && d.width == 1);
    }
    if (valid) {
      // Text after the closing quote is rejected, as in "a"b".
      if (close != s.size() - 1) return kErrSyntax;
      return std::string(plain);
    }
  }

  std::string out;
  out.reserve(s.size());
  std::string_view in = s.substr(1);
  while (!in.empty() && in[0] != quote) {
    // A literal newline is not allowed inside "..." or '...'.
    if (in[0] == '\n') return kErrSyntax;
    if (!UnquoteChar(in, quote, out)) return kErrSyntax;
    if (quote == '\'') break;  // a rune literal holds one character
  }
  // After its one character, a rune literal must close at once, so 'ab' fails here.
  if (in.empty() || in[0] != quote) return kErrSyntax;
  in.remove_prefix(1);
  // Anything left after the closing quote is rejected.
  if (!in.empty()) return kErrSyntax;
  return out;
}

}  // namespace talvor::base
