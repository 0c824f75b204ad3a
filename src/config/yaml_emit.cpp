#include "config/yaml_emit.h"

#include <array>
#include <utility>

#include "base/utf8.h"

namespace talvor::config {

YamlNode::YamlNode() : YamlNode(Kind::kScalar, "null", Style::kAuto, true) {}

YamlNode::YamlNode(Kind kind, std::string text, Style style, bool verbatim)
    : kind_(kind), text_(std::move(text)), style_(style), verbatim_(verbatim) {}

namespace {

std::string ValidText(std::string_view s) {
  return base::ValidUTF8(s) ? std::string(s) : base::ReplaceInvalidUTF8(s);
}

}  // namespace

YamlNode YamlNode::Null() { return YamlNode(); }

YamlNode YamlNode::Bool(bool value) {
  return YamlNode(Kind::kScalar, value ? "true" : "false", Style::kAuto, true);
}

YamlNode YamlNode::Int(std::int64_t value) {
  return YamlNode(Kind::kScalar, std::to_string(value), Style::kAuto, true);
}

YamlNode YamlNode::Text(std::string_view text, Style style) {
  return YamlNode(Kind::kScalar, ValidText(text), style, false);
}

// Out of line: a YamlNode returned in the class body would need Entry complete there.
YamlNode YamlNode::Literal(std::string_view text) { return Text(text, Style::kLiteral); }

YamlNode YamlNode::LiteralString(std::string_view text) {
  YamlNode node = Text(text, Style::kLiteral);
  if (!node.text_.empty() && node.text_.back() != '\n') node.text_ += '\n';
  return node;
}

YamlNode YamlNode::Sequence() { return YamlNode(Kind::kSequence, {}, Style::kAuto, false); }

YamlNode YamlNode::Mapping() { return YamlNode(Kind::kMapping, {}, Style::kAuto, false); }

YamlNode& YamlNode::Add(std::string_view key, YamlNode value, std::string_view head_comment) {
  entries_.push_back(Entry{ValidText(key), std::move(value), ValidText(head_comment)});
  return *this;
}

YamlNode& YamlNode::Append(YamlNode value) {
  items_.push_back(std::move(value));
  return *this;
}

YamlNode* YamlNode::Find(std::string_view key) {
  for (Entry& e : entries_) {
    if (e.key == key) return &e.value;
  }
  return nullptr;
}

const YamlNode* YamlNode::Find(std::string_view key) const {
  return const_cast<YamlNode*>(this)->Find(key);
}

namespace {

using base::Rune;

constexpr int kIndent = 4;

// Runes that only an escape in double quotes carries through a reader unchanged: control
// characters other than tab and newline, DEL, the C1 controls (NEL among them), the line and
// paragraph separators (line breaks to YAML 1.1 readers), the byte-order mark and the two
// non-characters YAML leaves out of its character set.
bool Special(Rune r) {
  if (r == '\t' || r == '\n') return false;
  return r < 0x20 || (r >= 0x7F && r <= 0x9F) || r == 0x2028 || r == 0x2029 || r == 0xFEFF ||
         r == 0xFFFE || r == 0xFFFF;
}

bool IsBlank(Rune r) { return r == ' ' || r == '\t' || r == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Which forms can carry a text, in block context (the analysis of libyaml's emitter).
struct Analysis {
  bool multiline = false;
  bool plain = true;
  bool single = true;
  bool block = true;  // a literal block
};

Analysis Analyze(std::string_view s) {
  Analysis a;
  if (s.empty()) {
    a.block = false;
    return a;
  }
  bool indicators = s.starts_with("---") || s.starts_with("...");
  bool breaks = false, special = false, tabs = false;
  bool leading_space = false, leading_break = false, trailing_space = false,
       trailing_break = false, break_space = false, space_break = false;
  bool previous_space = false, previous_break = false, preceded_by_blank = true;
  for (std::size_t i = 0; i < s.size();) {
    const base::Decoded d = base::DecodeRune(s.substr(i));
    const Rune r = d.rune;
    const std::size_t next = i + d.width;
    const bool followed_by_blank = next >= s.size() || IsBlank(static_cast<Rune>(s[next]));
    if (i == 0) {
      switch (r) {
        case '#': case ',': case '[': case ']': case '{': case '}': case '&': case '*':
        case '!': case '|': case '>': case '\'': case '"': case '%': case '@': case '`':
          indicators = true;
          break;
        case '?': case ':': case '-':
          indicators = indicators || followed_by_blank;
          break;
        default:
          break;
      }
    } else if ((r == ':' && followed_by_blank) || (r == '#' && preceded_by_blank)) {
      indicators = true;
    }
    if (r == '\t') {
      tabs = true;
    } else if (Special(r)) {
      special = true;
    }
    if (r == ' ') {
      leading_space = leading_space || i == 0;
      trailing_space = next == s.size();
      break_space = break_space || previous_break;
      previous_space = true;
      previous_break = false;
    } else if (r == '\n') {
      breaks = true;
      leading_break = leading_break || i == 0;
      trailing_break = next == s.size();
      space_break = space_break || previous_space;
      previous_space = false;
      previous_break = true;
    } else {
      previous_space = previous_break = false;
    }
    preceded_by_blank = IsBlank(r);
    i = next;
  }
  a.multiline = breaks;
  if (leading_space || leading_break || trailing_space || trailing_break || breaks || indicators ||
      break_space || space_break || tabs || special) {
    a.plain = false;
  }
  // Single quotes are kept to one line; texts with breaks go to a block or double quotes.
  if (breaks || tabs || special) a.single = false;
  // Blanks at the end of a line would be invisible in a block (and lost to editors).
  if (trailing_space || space_break || special) a.block = false;
  return a;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool IsFloatSyntax(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t int_start = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  const bool int_digits = i > int_start;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t frac_start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (!int_digits && i == frac_start) return false;
  } else if (!int_digits) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exp_start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == exp_start) return false;
  }
  return i == s.size();
}

// [-+]?0[xXoObB]<digits of that base>; decimal integers are float syntax too.
bool IsPrefixedInt(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (s.size() < 3 || s[0] != '0') return false;
  auto all = [&](auto ok) {
    for (char c : s.substr(2)) {
      if (!ok(c)) return false;
    }
    return true;
  };
  switch (s[1]) {
    case 'x': case 'X':
      return all([](char c) {
        return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      });
    case 'o': case 'O':
      return all([](char c) { return c >= '0' && c <= '7'; });
    case 'b': case 'B':
      return all([](char c) { return c == '0' || c == '1'; });
    default:
      return false;
  }
}

// YAML 1.1 sexagesimal numbers: [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\.[0-9_]*)?
bool IsBase60(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i >= s.size() || !IsDigit(s[i])) return false;
  while (i < s.size() && (IsDigit(s[i]) || s[i] == '_')) ++i;
  int groups = 0;
  while (i < s.size() && s[i] == ':') {
    ++i;
    const std::size_t start = i;
    while (i < s.size() && IsDigit(s[i]) && i - start < 2) ++i;
    const std::size_t n = i - start;
    if (n == 0 || (n == 2 && s[start] > '5')) return false;
    ++groups;
  }
  if (groups == 0) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && (IsDigit(s[i]) || s[i] == '_')) ++i;
  }
  return i == s.size();
}

// A date or date and time as YAML 1.1 timestamps start ("2001-12-14", "2001-12-14t21:59:43Z"):
// four digits and a hyphen, then only characters a timestamp holds. Wider than the grammar on
// purpose: quoting a text that is not one costs nothing.
bool LooksLikeTimestamp(std::string_view s) {
  if (s.size() < 5 || s[4] != '-') return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!IsDigit(s[i])) return false;
  }
  for (char c : s.substr(5)) {
    if (!IsDigit(c) && std::string_view("-:.tTzZ+ ").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Whether a plain scalar with this text reads as something other than a string: null, a boolean
// (YAML 1.1's yes/no/on/off and y/n too), a number in YAML 1.1 or 1.2 syntax (underscores between
// digits allowed), a timestamp, the merge key "<<" or YAML 1.1's value key "=".
bool ResolvesAsNonText(std::string_view s) {
  static constexpr std::array<std::string_view, 41> kWords = {
      "~",     "null",  "Null",  "NULL",   "true",   "True",   "TRUE",  "false", "False",
      "FALSE", "y",     "Y",     "yes",    "Yes",    "YES",    "n",     "N",     "no",
      "No",    "NO",    "on",    "On",     "ON",     "off",    "Off",   "OFF",   "<<",
      ".inf",  ".Inf",  ".INF",  "+.inf",  "+.Inf",  "+.INF",  "-.inf", "-.Inf", "-.INF",
      ".nan",  ".NaN",  ".NAN",  "=",      "",
  };
  for (std::string_view w : kWords) {
    if (s == w) return true;
  }
  const char c = s[0];
  if (c == '.') return IsFloatSyntax(s);
  if (!IsDigit(c) && c != '+' && c != '-') return false;
  if (IsBase60(s) || LooksLikeTimestamp(s)) return true;
  std::string digits;
  digits.reserve(s.size());
  for (char ch : s) {
    if (ch != '_') digits += ch;
  }
  return IsPrefixedInt(digits) || IsFloatSyntax(digits);
}

enum class Form { kPlain, kSingle, kDouble, kLiteral };

Form ChooseForm(std::string_view text, YamlNode::Style style, bool key) {
  if (style == YamlNode::Style::kQuoted) return Form::kDouble;
  const Analysis a = Analyze(text);
  if (style == YamlNode::Style::kLiteral || a.multiline) {
    return !key && a.block ? Form::kLiteral : Form::kDouble;
  }
  if (ResolvesAsNonText(text)) return Form::kDouble;
  if (a.plain) return Form::kPlain;
  if (a.single) return Form::kSingle;
  return Form::kDouble;
}

void AppendHex(std::string& out, char prefix, Rune r, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '\\';
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
}

void AppendDoubleQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const base::Decoded d = base::DecodeRune(s.substr(i));
    const Rune r = d.rune;
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x00: out += "\\0"; break;
      case 0x07: out += "\\a"; break;
      case 0x08: out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case 0x0B: out += "\\v"; break;
      case 0x0C: out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case 0x1B: out += "\\e"; break;
      case 0x2028: out += "\\L"; break;
      case 0x2029: out += "\\P"; break;
      // NEL as \x85, not \N: yaml-cpp turns \N into a lone 0x85 byte.
      default:
        if (!Special(r)) {
          out.append(s.substr(i, d.width));
        } else if (r <= 0xFF) {
          AppendHex(out, 'x', r, 2);
        } else {
          AppendHex(out, 'u', r, 4);  // every special rune above 0xFF is in the BMP
        }
    }
    i += d.width;
  }
  out += '"';
}

void AppendSingleQuoted(std::string& out, std::string_view s) {
  out += '\'';
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

// The header ("|", an indentation indicator when the first line starts with a blank or is empty,
// the chomping indicator) and the lines of a literal block. The indicator is counted from the
// indentation of the parent collection, as readers count it.
void AppendLiteral(std::string& out, std::string_view s, int parent_indent, int content_indent) {
  out += '|';
  if (s.front() == ' ' || s.front() == '\n') {
    out += static_cast<char>('0' + (content_indent - parent_indent));
  }
  if (s.back() != '\n') {
    out += '-';
  } else if (s.size() == 1 || s[s.size() - 2] == '\n') {
    out += '+';
  }
  out += '\n';
  bool line_start = true;
  for (char c : s) {
    if (c == '\n') {
      out += '\n';
      line_start = true;
      continue;
    }
    if (line_start) out.append(static_cast<std::size_t>(content_indent), ' ');
    line_start = false;
    out += c;
  }
  if (!line_start) out += '\n';
}

bool IsEmptyCollection(const YamlNode& n) {
  return (n.kind() == YamlNode::Kind::kMapping && n.entries().empty()) ||
         (n.kind() == YamlNode::Kind::kSequence && n.items().empty());
}

class Emitter {
 public:
  explicit Emitter(const YamlEmitOptions& options) : options_(options) {}

  std::string Take(const YamlNode& root) {
    if (root.kind() == YamlNode::Kind::kMapping && !root.entries().empty()) {
      Mapping(root, 0, false);
    } else if (root.kind() == YamlNode::Kind::kSequence && !root.items().empty()) {
      Sequence(root, 0, false);
    } else {
      Inline(root, 0, kIndent);
    }
    return std::move(out_);
  }

 private:
  // Keys at `indent`; after a "-" the first key goes on the dash's line.
  void Mapping(const YamlNode& m, int indent, bool after_dash) {
    bool on_dash_line = after_dash;
    for (const YamlNode::Entry& e : m.entries()) {
      if (!e.head_comment.empty()) {
        if (on_dash_line) {
          out_ += '\n';
          on_dash_line = false;
        } else if (options_.blank_line_before_comments && !out_.empty() && !out_.ends_with("\n\n")) {
          // After a kept literal block the blank line is there already; another would join it.
          out_ += '\n';
        }
        Comment(e.head_comment, indent);
      }
      if (on_dash_line) {
        out_ += ' ';
        on_dash_line = false;
      } else {
        Pad(indent);
      }
      Key(e.key);
      out_ += ':';
      const int child = (indent / kIndent + 1) * kIndent;
      const YamlNode& v = e.value;
      if (v.kind() == YamlNode::Kind::kScalar || IsEmptyCollection(v)) {
        out_ += ' ';
        Inline(v, indent, child);
      } else {
        out_ += '\n';
        if (v.kind() == YamlNode::Kind::kMapping) {
          Mapping(v, child, false);
        } else {
          Sequence(v, child, false);
        }
      }
    }
  }

  // Dashes at `indent`; after a "-" the first item goes on the dash's line.
  void Sequence(const YamlNode& s, int indent, bool after_dash) {
    bool on_dash_line = after_dash;
    for (const YamlNode& v : s.items()) {
      if (on_dash_line) {
        out_ += ' ';
        on_dash_line = false;
      } else {
        Pad(indent);
      }
      out_ += '-';
      if (v.kind() == YamlNode::Kind::kScalar || IsEmptyCollection(v)) {
        out_ += ' ';
        Inline(v, indent, indent + 2);
      } else if (v.kind() == YamlNode::Kind::kMapping) {
        Mapping(v, indent + 2, true);
      } else {
        Sequence(v, indent + 2, true);
      }
    }
  }

  // A scalar or an empty collection where the current line continues, ending the line; a literal
  // block's lines follow at content_indent.
  void Inline(const YamlNode& v, int parent_indent, int content_indent) {
    if (v.kind() == YamlNode::Kind::kMapping) {
      out_ += "{}\n";
      return;
    }
    if (v.kind() == YamlNode::Kind::kSequence) {
      out_ += "[]\n";
      return;
    }
    if (v.verbatim()) {
      out_ += v.text();
      out_ += '\n';
      return;
    }
    switch (ChooseForm(v.text(), v.style(), false)) {
      case Form::kLiteral:
        AppendLiteral(out_, v.text(), parent_indent, content_indent);
        return;
      case Form::kPlain: out_ += v.text(); break;
      case Form::kSingle: AppendSingleQuoted(out_, v.text()); break;
      case Form::kDouble: AppendDoubleQuoted(out_, v.text()); break;
    }
    out_ += '\n';
  }

  void Key(std::string_view key) {
    switch (ChooseForm(key, YamlNode::Style::kAuto, true)) {
      case Form::kPlain: out_ += key; break;
      case Form::kSingle: AppendSingleQuoted(out_, key); break;
      case Form::kDouble:
      case Form::kLiteral: AppendDoubleQuoted(out_, key); break;
    }
  }

  // One "#" line per line of the comment. Every line break a reader knows splits it, so no
  // comment text can end up outside a comment; special runes become U+FFFD.
  void Comment(std::string_view text, int indent) {
    std::string line;
    auto flush = [&] {
      Pad(indent);
      if (line.empty()) {
        out_ += '#';
      } else if (line.front() != '#') {
        out_ += "# ";
      }
      out_ += line;
      out_ += '\n';
      line.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
      const base::Decoded d = base::DecodeRune(text.substr(i));
      const Rune r = d.rune;
      if (r == '\n' || r == '\r' || r == 0x85 || r == 0x2028 || r == 0x2029) {
        flush();
        if (r == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else if (Special(r)) {
        base::AppendRune(line, base::kRuneError);
      } else {
        line.append(text.substr(i, d.width));
      }
      i += d.width;
    }
    if (!line.empty()) flush();
  }

  void Pad(int n) { out_.append(static_cast<std::size_t>(n), ' '); }

  const YamlEmitOptions& options_;
  std::string out_;
};

}  // namespace

std::string EmitYaml(const YamlNode& root, const YamlEmitOptions& options) {
  return Emitter(options).Take(root);
}

}  // namespace talvor::config
