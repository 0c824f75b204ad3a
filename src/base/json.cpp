/*
 * Writes nlohmann ordered_json values as JSON text, with the escaping and number forms given in
 * the header. A Writer walks the value without recursion and appends straight to the caller's
 * string. AppendWith notes the string's length first and cuts back to it on error, so the Append
 * forms leave out unchanged when they fail. The Marshal forms build on them and wrap the result.
 * AppendString and AppendFloat encode scalars and are also used alone, while SortedObject and
 * SortKeys put object members in bytewise order before writing.
 */
#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace talvor::base::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool NeedsEscape(unsigned char b, bool escape_html) {
  if (b < 0x20 || b == '"' || b == '\\') return true;
  return escape_html && (b == '<' || b == '>' || b == '&');
}

template <class Int>
void AppendInt(std::string& out, Int v) {
  // 24 bytes are enough for any 64-bit integer in decimal, sign included.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

class Writer {
 public:
  Writer(std::string& out, const MarshalOptions& opt, std::string_view prefix,
         std::string_view indent, bool indented)
      : out_(out),
        escape_html_(opt.escape_html),
        prefix_(prefix),
        indent_(indent),
        indented_(indented) {}

  // Walks the value with an explicit stack, so any nesting depth is safe.
  Error Write(const Value& root) {
    // One frame per open, non-empty container, with the index of the child to write next.
    struct Frame {
      const Value* container;
      std::size_t next;
    };
    std::vector<Frame> stack;
    const Value* cur = &root;
    while (cur != nullptr) {
      if (cur->is_object() || cur->is_array()) {
        bool object = cur->is_object();
        // Empty containers close at once with no newline inside, so indented output keeps "{}" and
        // "[]".
        if (cur->empty()) {
          out_ += object ? "{}" : "[]";
        } else {
          out_ += object ? '{' : '[';
          stack.push_back({cur, 0});
        }
      } else {
        // A failing scalar returns with partial output already written; AppendWith trims it.
        TALVOR_RETURN_IF_ERROR(Scalar(*cur));
      }
      cur = nullptr;
      // After each value, climbs the stack until some container still has a child to write.
      while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.container->size()) {
          if (f.next > 0) out_ += ',';
          // A child is indented by the number of open containers, so the first element of a
          // top-level array gets one indent.
          if (indented_) Newline(stack.size());
          if (f.container->is_object()) {
            // object_t keeps members in insertion order with positional access, so begin() + next
            // gives the next member.
            const auto& member = *(f.container->get_ref<const Value::object_t&>().begin() +
                                   static_cast<std::ptrdiff_t>(f.next));
            AppendString(out_, member.first, escape_html_);
            out_ += indented_ ? ": " : ":";
            cur = &member.second;
          } else {
            cur = &f.container->get_ref<const Value::array_t&>()[f.next];
          }
          ++f.next;
          break;
        }
        // The closing bracket goes on its own line, one level shallower than the children.
        if (indented_) Newline(stack.size() - 1);
        out_ += f.container->is_object() ? '}' : ']';
        stack.pop_back();
      }
    }
    return {};
  }

 private:
  // Only runs before children and closers, so the first line of output never starts with the
  // prefix.
  void Newline(std::size_t depth) {
    out_ += '\n';
    out_ += prefix_;
    for (std::size_t i = 0; i < depth; ++i) out_ += indent_;
  }

  Error Scalar(const Value& v) {
    switch (v.type()) {
      case Value::value_t::null:
        out_ += "null";
        return {};
      case Value::value_t::boolean:
        out_ += v.get<bool>() ? "true" : "false";
        return {};
      case Value::value_t::number_integer:
        AppendInt(out_, v.get<std::int64_t>());
        return {};
      case Value::value_t::number_unsigned:
        AppendInt(out_, v.get<std::uint64_t>());
        return {};
      case Value::value_t::number_float: {
        double f = v.get<double>();
        // Non-finite numbers have no JSON form, so the whole write fails.
        if (std::isnan(f)) return NewError("json: unsupported value: NaN");
        if (std::isinf(f))
          return NewError(f > 0 ? "json: unsupported value: +Inf"
                                : "json: unsupported value: -Inf");
        AppendFloat(out_, f);
        return {};
      }
      case Value::value_t::string:
        AppendString(out_, v.get_ref<const std::string&>(), escape_html_);
        return {};
      case Value::value_t::binary:
        return NewError("json: unsupported type: binary");
      default:
        return NewError("json: unsupported value: discarded");
    }
  }

  std::string& out_;
  bool escape_html_;
  std::string_view prefix_;
  std::string_view indent_;
  bool indented_;
};

Error AppendWith(std::string& out, const Value& v, const MarshalOptions& opt,
                 std::string_view prefix, std::string_view indent, bool indented) {
  std::size_t mark = out.size();
  Error err = Writer(out, opt, prefix, indent, indented).Write(v);
  // On error the string is cut back to its earlier length, so the caller's earlier content
  // survives.
  if (err) out.resize(mark);
  return err;
}

Result<std::string> Finish(std::string out, Error err) {
  if (err) return err;
  return out;
}

}  // namespace

void AppendString(std::string& out, std::string_view s, bool escape_html) {
  out += '"';
  std::size_t start = 0;
  std::size_t i = 0;
  // flush copies the plain run s[start, i) in one append.
  auto flush = [&] { out.append(s.data() + start, i - start); };
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (!NeedsEscape(b, escape_html)) {
        ++i;
        continue;
      }
      flush();
      switch (b) {
        case '\\':
        case '"':
          out += '\\';
          out += static_cast<char>(b);
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
      }
      start = ++i;
      continue;
    }
    Decoded d = DecodeRune(s.substr(i));
    if (d.rune == kRuneError && d.width == 1) {
      flush();
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    if (d.rune == 0x2028 || d.rune == 0x2029) {
      flush();
      out += "\\u202";
      out += kHex[d.rune & 0xF];
      i += d.width;
      start = i;
      continue;
    }
    // A valid multi-byte sequence is copied as is, including a literal U+FFFD of width 3.
    i += d.width;
  }
  flush();
  out += '"';
}

void AppendFloat(std::string& out, double f) {
  double abs = std::fabs(f);
  char buf[40];
  // The shortest digits that read back as f, in scientific form ("-1.25e-07").
  auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  // Example: 1.25e-07 gives sci "1.25e-07", and since abs < 1e-6 the '0' of the exponent is
  // dropped, giving "1.25e-7". 1e21 gives "1e+21" unchanged.
  if (abs != 0 && (abs < 1e-6 || abs >= 1e21)) {
    // Go's clean-up: "e-07" becomes "e-7"; positive exponents are at least 21.
    std::size_t n = sci.size();
    if (n >= 4 && sci[n - 4] == 'e' && sci[n - 3] == '-' && sci[n - 2] == '0') {
      out.append(sci.data(), n - 2);
      out += sci[n - 1];
    } else {
      out.append(sci);
    }
    return;
  }
  // %f with the shortest digits: integer part padded with zeros, fraction only as long as the
  // digits need.
  std::size_t p = 0;
  // Example 123.45: sci "1.2345e+02", digits "12345", exp 2, dp 3, so the output is "123" then
  // ".45". For 1e20, dp is 21, so "1" is followed by twenty zeros.
  if (sci[p] == '-') {
    out += '-';
    ++p;
  }
  std::size_t e = sci.find('e');
  char digits[24];
  int nd = 0;
  for (std::size_t i = p; i < e; ++i) {
    if (sci[i] != '.') digits[nd++] = sci[i];
  }
  int exp = 0;
  // from_chars does not take a leading '+', so it is skipped; a '-' is read as part of the number.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  int dp = exp + 1;  // position of the decimal point after the first digit
  if (dp > 0) {
    int m = std::min(nd, dp);
    out.append(digits, static_cast<std::size_t>(m));
    for (; m < dp; ++m) out += '0';
  } else {
    out += '0';
  }
  // Example 0.001: sci "1e-03", nd 1, dp -2, integer part "0", prec 3, and j runs -2, -1, 0,
  // giving ".001".
  int prec = std::max(nd - dp, 0);
  if (prec > 0) {
    out += '.';
    for (int i = 1; i <= prec; ++i) {
      int j = dp + i - 1;
      out += (j >= 0 && j < nd) ? digits[j] : '0';
    }
  }
}

Error AppendMarshal(std::string& out, const Value& v, const MarshalOptions& opt) {
  return AppendWith(out, v, opt, {}, {}, false);
}

Error AppendMarshalIndent(std::string& out, const Value& v, std::string_view prefix,
                          std::string_view indent, const MarshalOptions& opt) {
  return AppendWith(out, v, opt, prefix, indent, true);
}

Result<std::string> Marshal(const Value& v, const MarshalOptions& opt) {
  std::string out;
  Error err = AppendMarshal(out, v, opt);
  return Finish(std::move(out), std::move(err));
}

Result<std::string> MarshalIndent(const Value& v, std::string_view prefix, std::string_view indent,
                                  const MarshalOptions& opt) {
  std::string out;
  Error err = AppendMarshalIndent(out, v, prefix, indent, opt);
  return Finish(std::move(out), std::move(err));
}

Result<std::string> MarshalLine(const Value& v, const MarshalOptions& opt) {
  std::string out;
  Error err = AppendMarshal(out, v, opt);
  // The newline is added even on error, but Finish then returns only the error.
  out += '\n';
  return Finish(std::move(out), std::move(err));
}

Result<std::string> MarshalIndentLine(const Value& v, std::string_view prefix,
                                      std::string_view indent, const MarshalOptions& opt) {
  std::string out;
  Error err = AppendMarshalIndent(out, v, prefix, indent, opt);
  out += '\n';
  return Finish(std::move(out), std::move(err));
}

Value SortedObject(std::map<std::string, Value> entries) {
  Value out = Value::object();
  auto& obj = out.get_ref<Value::object_t&>();
  obj.reserve(entries.size());
  // std::map orders std::string keys by unsigned bytes, as Go sorts map keys.
  while (!entries.empty()) {
    // extract hands over the key from the map node, so neither key nor value is copied; std::map
    // yields keys in ascending order.
    auto node = entries.extract(entries.begin());
    obj.emplace_back(std::move(node.key()), std::move(node.mapped()));
  }
  return out;
}

void SortKeys(Value& object) {
  if (!object.is_object()) return;
  auto& obj = object.get_ref<Value::object_t&>();
  std::vector<std::pair<std::string, Value>> items;
  items.reserve(obj.size());
  // Members are moved out, sorted by std::string's <, and moved back; the values inside are not
  // reordered.
  for (auto& member : obj) items.emplace_back(member.first, std::move(member.second));
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  obj.clear();
  for (auto& item : items) obj.emplace_back(std::move(item.first), std::move(item.second));
}

}  // namespace talvor::base::json
