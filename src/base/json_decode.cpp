/*
 * Parses JSON text into ordered_json values with Go's encoding/json error texts and offsets. A
 * Parser reads one value without recursion. ParseValue reads a value and places it in the root or
 * the innermost open container, then a closing loop takes commas, keys and brackets off the frame
 * stack. Parse accepts only white space after the value, DecodeFirst returns where the value
 * ended, and in stream mode every truncation becomes "unexpected EOF". A number out of range does
 * not stop the parse: the first one is kept and reported only if the text has no syntax error.
 */
#include "base/json_decode.h"

#include <charconv>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/utf8.h"

namespace talvor::base::json {

// Shared error values, returned when the input ends early in stream mode or holds no value at all.
const Error kErrEOF = NewError("EOF");
const Error kErrUnexpectedEOF = NewError("unexpected EOF");

namespace {

// Go's quoteChar for syntax errors: the byte taken as a rune (0xff is 'ÿ'), single-quoted.
std::string QuoteChar(unsigned char c) {
  // Quote and double quote get fixed forms; for any other byte, Quote's outer double quotes are
  // replaced by single quotes.
  if (c == '\'') return R"('\'')";
  if (c == '"') return R"('"')";
  std::string s = Quote(EncodeRune(c));
  s.front() = '\'';
  s.back() = '\'';
  return s;
}


// At most this many containers can be open at once; the next opening bracket fails with "exceeded
// max depth".
constexpr std::size_t kMaxDepth = 10000;
// Objects with at least this many keys get a hash index for duplicate checks.
constexpr std::size_t kIndexFrom = 16;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a float literal that from_chars found out of range is too large (rather than too
// small): its decimal magnitude is above 1.
bool Overflows(std::string_view text) {
  // Only called after from_chars reported the number out of range. Example "1e400": lead 0 plus
  // exp 400 is positive, so it overflows. For "0.001e-400", lead is -3, so the sum is -403 and it
  // underflows.
  std::size_t i = text[0] == '-' ? 1 : 0;
  long long lead = 0;  // exponent of the first non-zero digit
  bool seen = false;
  long long int_digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    if (text[i] != '0') seen = true;
    if (seen) ++int_digits;
  }
  if (seen) {
    lead = int_digits - 1;
  } else if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i) {
      // lead counts down one per fraction digit and stops at the first non-zero one, so ".001"
      // gives -3.
      --lead;
      if (text[i] != '0') break;
    }
  }
  while (i < text.size() && text[i] != 'e' && text[i] != 'E') ++i;
  long long exp = 0;
  if (i < text.size()) {
    ++i;
    bool neg = text[i] == '-';
    if (text[i] == '+' || text[i] == '-') ++i;
    for (; i < text.size(); ++i) {
      // The cap keeps long exponent strings from overflowing exp while leaving it far beyond any
      // lead.
      if (exp < 1000000000) exp = exp * 10 + (text[i] - '0');
    }
    if (neg) exp = -exp;
  }
  return lead + exp > 0;
}

// Frames point into their parent's storage. This holds because a container gets no new member
// while a child of it is still open.
struct Frame {
  Value* container;
  bool object;
  std::string key;                                          // the key whose value comes next
  std::unordered_multimap<std::size_t, std::size_t> index;  // key hash -> member position
};

class Parser {
 public:
  // stream selects DecodeFirst's behaviour: truncation yields kErrUnexpectedEOF instead of a
  // syntax error.
  Parser(std::string_view in, bool stream) : in_(in), stream_(stream) {}

  // Reads one value starting at the current position; afterwards pos() is just after it.
  Error ParseValue(Value& root);

  // Unmarshal's check that only white space follows the value.
  Error CheckTrailing() {
    SkipSpace();
    if (AtEnd()) return {};
    return Fail("after top-level value");
  }

  std::size_t pos() const { return pos_; }
  void set_pos(std::size_t p) { pos_ = p; }

  // A number outside float64's range; Go reports it only when the text has no syntax error.
  const Error& number_error() const { return number_error_; }

 private:
  bool AtEnd() const { return pos_ >= in_.size(); }
  void SkipSpace() {
    while (pos_ < in_.size() && IsSpace(in_[pos_])) ++pos_;
  }

  // A syntax error at the current byte. At the end of input Go's scanner sees a blank.
  Error Fail(std::string_view context) const {
    // Offsets are one past the offending byte, e.g. "[1,]" fails at ']' with offset 4. At the end
    // of input the offset is the input's length.
    if (AtEnd()) {
      if (stream_) return kErrUnexpectedEOF;
      return Syntax(fmt::format("invalid character ' ' {}", context), in_.size());
    }
    return Syntax(fmt::format("invalid character {} {}",
                              QuoteChar(static_cast<unsigned char>(in_[pos_])), context),
                  pos_ + 1);
  }

  // The input ends where a value or a delimiter must follow.
  Error FailEnd() const {
    if (stream_) return kErrUnexpectedEOF;
    return Syntax("unexpected end of JSON input", in_.size());
  }

  static Error Syntax(std::string message, std::size_t offset) {
    return Error::Typed(std::move(message), SyntaxError{static_cast<std::int64_t>(offset)});
  }

  Value* Place(Value&& v);
  Value* Insert(Frame& f, Value&& v);
  Error Key();
  Error String(std::string& out);
  Error Hex4(char32_t& r);
  int PeekEscapeU(std::size_t at) const;
  Error Number(Value& out);
  Error Literal(std::string_view word);

  std::string_view in_;
  bool stream_;
  std::size_t pos_ = 0;
  Value* root_ = nullptr;
  std::vector<Frame> stack_;
  Error number_error_;
};

Error Parser::ParseValue(Value& root) {
  // Kept so Place can write the top-level value in place.
  root_ = &root;
  for (;;) {
    SkipSpace();
    if (AtEnd()) return FailEnd();
    char c = in_[pos_];
    switch (c) {
      case '{':
      case '[': {
        bool object = c == '{';
        if (stack_.size() + 1 > kMaxDepth) return Fail("exceeded max depth");
        // The container is placed before its children are read, so the frame's pointer aims at its
        // final slot.
        Value* container = Place(Value(object ? Value::value_t::object : Value::value_t::array));
        ++pos_;
        stack_.push_back(Frame{container, object, {}, {}});
        SkipSpace();
        if (AtEnd()) return FailEnd();
        // An empty container closes here and falls through to the closing loop.
        if (in_[pos_] == (object ? '}' : ']')) {
          ++pos_;
          stack_.pop_back();
          break;
        }
        if (object) {
          if (in_[pos_] != '"') return Fail("looking for beginning of object key string");
          TALVOR_RETURN_IF_ERROR(Key());
        }
        // The outer loop now reads the first element, or the first member's value once Key has
        // taken the key and colon.
        continue;  // the first element or member value
      }
      case '"': {
        std::string s;
        TALVOR_RETURN_IF_ERROR(String(s));
        Place(Value(std::move(s)));
        break;
      }
      case 't':
        TALVOR_RETURN_IF_ERROR(Literal("true"));
        Place(Value(true));
        break;
      case 'f':
        TALVOR_RETURN_IF_ERROR(Literal("false"));
        Place(Value(false));
        break;
      case 'n':
        TALVOR_RETURN_IF_ERROR(Literal("null"));
        Place(Value(nullptr));
        break;
      default: {
        if (c != '-' && !IsDigit(c)) return Fail("looking for beginning of value");
        Value v;
        TALVOR_RETURN_IF_ERROR(Number(v));
        Place(std::move(v));
      }
    }
    // A value is complete: close containers until one wants another value.
    for (;;) {
      // The top-level value is done; pos_ is just after it and nothing after it is read here.
      if (stack_.empty()) return {};
      SkipSpace();
      if (AtEnd()) return FailEnd();
      const Frame& f = stack_.back();
      char d = in_[pos_];
      if (d == ',') {
        ++pos_;
        // After a comma, an object needs its next key and colon before the value, while an array
        // needs only the comma.
        if (f.object) {
          SkipSpace();
          if (AtEnd()) return FailEnd();
          if (in_[pos_] != '"') return Fail("looking for beginning of object key string");
          TALVOR_RETURN_IF_ERROR(Key());
        }
        break;
      }
      if (d == (f.object ? '}' : ']')) {
        ++pos_;
        stack_.pop_back();
        continue;
      }
      // Any other byte after a value in a container is a syntax error.
      return Fail(f.object ? "after object key:value pair" : "after array element");
    }
  }
}

Value* Parser::Place(Value&& v) {
  if (stack_.empty()) {
    *root_ = std::move(v);
    return root_;
  }
  Frame& f = stack_.back();
  if (f.object) return Insert(f, std::move(v));
  auto& array = f.container->get_ref<Value::array_t&>();
  array.push_back(std::move(v));
  return &array.back();
}

// Adds a member; a repeated key replaces the earlier value in its place (the last one wins).
Value* Parser::Insert(Frame& f, Value&& v) {
  auto& obj = f.container->get_ref<Value::object_t&>();
  // Objects below 16 members are scanned linearly for a repeated key.
  if (obj.size() < kIndexFrom) {
    for (auto& member : obj) {
      if (member.first == f.key) {
        member.second = std::move(v);
        return &member.second;
      }
    }
    obj.emplace_back(std::move(f.key), std::move(v));
    // The index is built once, when the 16th member arrives, and covers every member so far.
    if (obj.size() == kIndexFrom) {
      for (std::size_t i = 0; i < obj.size(); ++i) {
        f.index.emplace(
            std::hash<std::string>{}((obj.begin() + static_cast<std::ptrdiff_t>(i))->first), i);
      }
    }
    return &obj.back().second;
  }
  // Equal hashes may come from different keys, so each candidate's key is compared in full.
  std::size_t h = std::hash<std::string>{}(f.key);
  auto [lo, hi] = f.index.equal_range(h);
  for (auto it = lo; it != hi; ++it) {
    auto& member = *(obj.begin() + static_cast<std::ptrdiff_t>(it->second));
    if (member.first == f.key) {
      member.second = std::move(v);
      return &member.second;
    }
  }
  // f.key is moved from here; String clears its output before the next key is read into it.
  obj.emplace_back(std::move(f.key), std::move(v));
  f.index.emplace(h, obj.size() - 1);
  return &obj.back().second;
}

// An object key and the colon after it.
Error Parser::Key() {
  Frame& f = stack_.back();
  TALVOR_RETURN_IF_ERROR(String(f.key));
  SkipSpace();
  if (AtEnd()) return FailEnd();
  if (in_[pos_] != ':') return Fail("after object key");
  ++pos_;
  return {};
}

Error Parser::String(std::string& out) {
  out.clear();
  ++pos_;  // opening quote
  for (;;) {
    std::size_t run = pos_;
    // Plain ASCII runs are copied in one append; quotes, backslashes, control bytes and non-ASCII
    // bytes stop the run.
    while (pos_ < in_.size()) {
      auto b = static_cast<unsigned char>(in_[pos_]);
      if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
      ++pos_;
    }
    out.append(in_.data() + run, pos_ - run);
    // A string not closed before the input ends.
    if (AtEnd()) return FailEnd();
    auto b = static_cast<unsigned char>(in_[pos_]);
    if (b == '"') {
      ++pos_;
      return {};
    }
    if (b < 0x20) return Fail("in string literal");
    if (b >= 0x80) {
      Decoded d = DecodeRune(in_.substr(pos_));
      // A byte the decoder rejects becomes U+FFFD, one per byte, as the writer does.
      if (d.rune == kRuneError && d.width == 1) {
        AppendRune(out, kRuneError);
      } else {
        out.append(in_.data() + pos_, d.width);
      }
      pos_ += d.width;
      continue;
    }
    ++pos_;  // backslash
    if (AtEnd()) return Fail("in string escape code");
    char e = in_[pos_];
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
      case '/':
      case '"':
        out += e;
        break;
      case 'u': {
        ++pos_;
        char32_t r = 0;
        TALVOR_RETURN_IF_ERROR(Hex4(r));
        if (r >= 0xD800 && r < 0xE000) {
          // A surrogate counts only as the first half of a pair; anything else is U+FFFD and
          // the escape after it is read on its own.
          int low = PeekEscapeU(pos_);
          if (r < 0xDC00 && low >= 0xDC00 && low < 0xE000) {
            r = 0x10000 + ((r - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
            // Skips the six characters of the low-surrogate escape that was just used.
            pos_ += 6;
          } else {
            r = kRuneError;
          }
        }
        AppendRune(out, r);
        // Hex4 has already moved past the digits, so the ++pos_ below is skipped.
        continue;
      }
      default:
        return Fail("in string escape code");
    }
    ++pos_;
  }
}

Error Parser::Hex4(char32_t& r) {
  for (int i = 0; i < 4; ++i) {
    // At the end of input Fail gives the end-of-input form of the error.
    int h = AtEnd() ? -1 : HexValue(in_[pos_]);
    if (h < 0) return Fail("in \\u hexadecimal character escape");
    r = r * 16 + static_cast<char32_t>(h);
    ++pos_;
  }
  return {};
}

// The value of a well-formed "\uXXXX" at `at`, or -1.
int Parser::PeekEscapeU(std::size_t at) const {
  // Needs six characters, a backslash and 'u' first, and four hex digits; otherwise it returns -1
  // and the high surrogate becomes U+FFFD.
  if (at + 6 > in_.size() || in_[at] != '\\' || in_[at + 1] != 'u') return -1;
  int r = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int h = HexValue(in_[i]);
    if (h < 0) return -1;
    r = r * 16 + h;
  }
  return r;
}

Error Parser::Number(Value& out) {
  std::size_t start = pos_;
  bool is_float = false;
  auto digits = [&] {
    while (pos_ < in_.size() && IsDigit(in_[pos_])) ++pos_;
  };
  if (in_[pos_] == '-') {
    ++pos_;
    if (AtEnd() || !IsDigit(in_[pos_])) return Fail("in numeric literal");
  }
  // A leading 0 takes no further digits, so for "01" the number ends after the 0 and the caller
  // fails on the '1'.
  if (in_[pos_] == '0') {
    ++pos_;
  } else {
    digits();
  }
  if (pos_ < in_.size() && in_[pos_] == '.') {
    ++pos_;
    is_float = true;
    if (AtEnd() || !IsDigit(in_[pos_])) return Fail("after decimal point in numeric literal");
    digits();
  }
  if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
    ++pos_;
    is_float = true;
    if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
    if (AtEnd() || !IsDigit(in_[pos_])) return Fail("in exponent of numeric literal");
    digits();
  }
  std::string_view text = in_.substr(start, pos_ - start);
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (!is_float) {
    std::int64_t i = 0;
    // Integers try int64 first, then uint64 for non-negative values up to 2^64-1; larger ones, and
    // those below int64's range, fall through to double.
    if (std::from_chars(first, last, i).ec == std::errc()) {
      out = i;
      return {};
    }
    std::uint64_t u = 0;
    if (text[0] != '-' && std::from_chars(first, last, u).ec == std::errc()) {
      out = u;
      return {};
    }
  }
  double d = 0;
  // from_chars leaves d unchanged when out of range, so both branches below set it.
  if (std::from_chars(first, last, d).ec == std::errc::result_out_of_range) {
    if (Overflows(text)) {
      // Only the first out-of-range number is recorded, and the value becomes 0.
      if (!number_error_) {
        number_error_ = NewError(
            fmt::format("json: cannot unmarshal number {} into Go value of type float64", text));
      }
      d = 0;
    } else {
      // Numbers too small to represent become zero with the input's sign.
      d = text[0] == '-' ? -0.0 : 0.0;
    }
  }
  out = d;
  return {};
}

Error Parser::Literal(std::string_view word) {
  // ParseValue's switch has already matched the first letter.
  ++pos_;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (AtEnd() || in_[pos_] != word[i]) {
      return Fail(fmt::format("in literal {} (expecting '{}')", word, word[i]));
    }
    ++pos_;
  }
  return {};
}

}  // namespace

Result<Value> Parse(std::string_view text) {
  Parser parser(text, false);
  Value v;
  TALVOR_RETURN_IF_ERROR(parser.ParseValue(v));
  TALVOR_RETURN_IF_ERROR(parser.CheckTrailing());
  // Syntax errors and trailing text are reported before a number error.
  if (parser.number_error()) return parser.number_error();
  return v;
}

Result<FirstValue> DecodeFirst(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsSpace(text[start])) ++start;
  // Empty or all-blank input yields kErrEOF instead of a syntax error.
  if (start == text.size()) return kErrEOF;
  Parser parser(text, true);
  parser.set_pos(start);
  FirstValue first;
  TALVOR_RETURN_IF_ERROR(parser.ParseValue(first.value));
  if (parser.number_error()) return parser.number_error();
  // end is the offset just past the value's last byte; any text after it is left unread.
  first.end = parser.pos();
  return first;
}

}  // namespace talvor::base::json
