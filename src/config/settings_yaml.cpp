#include "config/settings_yaml.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace talvor::config {
namespace {

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

// Where a value sits in the document, rendered only when an error names it.
struct Path {
  const Path* parent = nullptr;
  std::string_view key;
  std::ptrdiff_t index = -1;  // list position when >= 0

  Path Child(std::string_view k) const { return Path{this, k, -1}; }
  Path Item(std::size_t i) const { return Path{this, {}, static_cast<std::ptrdiff_t>(i)}; }

  std::string String() const {
    if (parent == nullptr) return std::string(key);
    std::string out = parent->String();
    if (index >= 0) return fmt::format("{}[{}]", out, index);
    if (!out.empty()) out += '.';
    out.append(key);
    return out;
  }
};

// A scalar as the YAML core schema reads it.
enum class Kind { kNull, kBool, kInt, kFloat, kString, kOther };

struct Scalar {
  Kind kind = Kind::kString;
  std::string tag;  // as shown in messages: "!!str", "!!int", or a custom tag
  bool b = false;
  std::int64_t i = 0;
  double f = 0;
  bool uint_overflow = false;  // an integer beyond the signed range
};

// strconv.ParseInt(s, 0, 64) after the underscores are dropped, as the Go YAML reader resolves
// plain integers: an optional sign, then 0x, 0o, 0b or a leading 0 for octal.
std::optional<std::int64_t> ParseInteger(std::string_view text, bool& overflow) {
  overflow = false;
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c != '_') s.push_back(c);
  }
  std::string_view v = s;
  bool negative = false;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    negative = v[0] == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  if (v.size() > 1 && v[0] == '0') {
    const char p = static_cast<char>(v[1] | 0x20);
    if (p == 'x') {
      base = 16;
      v.remove_prefix(2);
    } else if (p == 'o') {
      base = 8;
      v.remove_prefix(2);
    } else if (p == 'b') {
      base = 2;
      v.remove_prefix(2);
    } else {
      base = 8;
      v.remove_prefix(1);
    }
  }
  if (v.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), magnitude, base);
  if (end != v.data() + v.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    overflow = true;
    return std::nullopt;
  }
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
  if (negative) {
    if (magnitude > kMaxPositive + 1) {
      overflow = true;
      return std::nullopt;
    }
    return magnitude == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive) {
    overflow = true;
    return std::nullopt;
  }
  return static_cast<std::int64_t>(magnitude);
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool IsYAMLFloat(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

std::optional<double> ParseFloat(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c != '_') s.push_back(c);
  }
  if (s == ".inf" || s == ".Inf" || s == ".INF" || s == "+.inf" || s == "+.Inf" || s == "+.INF") {
    return std::numeric_limits<double>::infinity();
  }
  if (s == "-.inf" || s == "-.Inf" || s == "-.INF") return -std::numeric_limits<double>::infinity();
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  if (!IsYAMLFloat(s)) return std::nullopt;
  return std::strtod(s.c_str(), nullptr);
}

Scalar ResolvePlain(std::string_view v) {
  Scalar s;
  if (v == "true" || v == "True" || v == "TRUE" || v == "false" || v == "False" || v == "FALSE") {
    s.kind = Kind::kBool;
    s.tag = "!!bool";
    s.b = v[0] == 't' || v[0] == 'T';
    return s;
  }
  bool overflow = false;
  if (auto i = ParseInteger(v, overflow)) {
    s.kind = Kind::kInt;
    s.tag = "!!int";
    s.i = *i;
    return s;
  }
  if (overflow) {
    s.kind = Kind::kInt;
    s.tag = "!!int";
    s.uint_overflow = true;
    return s;
  }
  if (auto f = ParseFloat(v)) {
    s.kind = Kind::kFloat;
    s.tag = "!!float";
    s.f = *f;
    return s;
  }
  s.tag = "!!str";
  return s;
}

// `key:`, `~`, `null` and an explicit !!null.
bool IsNullValue(const YAML::Node& n) {
  return n.IsNull() || (n.IsScalar() && n.Tag() == "tag:yaml.org,2002:null");
}

Scalar Resolve(const YAML::Node& n) {
  if (IsNullValue(n)) return Scalar{.kind = Kind::kNull, .tag = "!!null"};
  const std::string& tag = n.Tag();
  const std::string& value = n.Scalar();
  if (tag == "?") return ResolvePlain(value);
  if (tag == "!") return Scalar{.kind = Kind::kString, .tag = "!!str"};
  if (base::HasPrefix(tag, kTagPrefix)) {
    const std::string_view name = std::string_view(tag).substr(kTagPrefix.size());
    const std::string shown = "!!" + std::string(name);
    if (name == "str") return Scalar{.kind = Kind::kString, .tag = shown};
    Scalar s = ResolvePlain(value);
    const bool matches = (name == "bool" && s.kind == Kind::kBool) ||
                         (name == "int" && s.kind == Kind::kInt) ||
                         (name == "float" && (s.kind == Kind::kFloat || s.kind == Kind::kInt));
    if (!matches) return Scalar{.kind = Kind::kOther, .tag = shown};
    if (name == "float" && s.kind == Kind::kInt) {
      s.kind = Kind::kFloat;
      s.f = static_cast<double>(s.i);
    }
    s.tag = shown;
    return s;
  }
  return Scalar{.kind = Kind::kOther, .tag = tag};
}

// The value as a message shows it: long texts are shortened.
std::string Shown(const std::string& value) {
  if (value.size() <= 10) return fmt::format(" `{}`", value);
  std::size_t cut = 0;
  while (cut < value.size()) {
    const std::size_t width = base::DecodeRune(std::string_view(value).substr(cut)).width;
    if (cut + width > 7) break;
    cut += width;
  }
  return fmt::format(" `{}...`", value.substr(0, cut));
}

class Decoder {
 public:
  // The errors, in document order, or nil.
  base::Error Result() const {
    if (errors_.empty()) return {};
    return base::Error::New("yaml: unmarshal errors:\n  " + base::Join(errors_, "\n  "));
  }

  void Mismatch(const YAML::Node& n, const Path& path, std::string_view into) {
    std::string what;
    if (n.IsMap()) {
      what = "!!map";
    } else if (n.IsSequence()) {
      what = "!!seq";
    } else {
      what = Resolve(n).tag + Shown(n.Scalar());
    }
    const std::string key = path.String();
    if (key.empty()) {
      errors_.push_back(fmt::format("line {}: cannot unmarshal {} into {}", Line(n), what, into));
      return;
    }
    errors_.push_back(fmt::format("line {}: key {}: cannot unmarshal {} into {}", Line(n),
                                  base::Quote(key), what, into));
  }

  void Text(const YAML::Node& n, std::string& out, const Path& path) {
    if (IsNullValue(n)) return;
    if (!n.IsScalar()) return Mismatch(n, path, "text");
    out = n.Scalar();
  }

  void Int(const YAML::Node& n, std::int64_t& out, const Path& path) {
    if (IsNullValue(n)) return;
    if (!n.IsScalar()) return Mismatch(n, path, "an integer");
    const Scalar s = Resolve(n);
    if (s.kind == Kind::kInt && !s.uint_overflow) {
      out = s.i;
      return;
    }
    // A float is taken only when it is a whole number within range.
    if (s.kind == Kind::kFloat && std::isfinite(s.f) && std::trunc(s.f) == s.f &&
        s.f >= -9223372036854775808.0 && s.f < 9223372036854775808.0) {
      out = static_cast<std::int64_t>(s.f);
      return;
    }
    Mismatch(n, path, "an integer");
  }

  // Returns false (and reports) when n is neither null nor a boolean.
  bool BoolValue(const YAML::Node& n, bool& out, const Path& path) {
    if (!n.IsScalar()) {
      Mismatch(n, path, "a boolean");
      return false;
    }
    const Scalar s = Resolve(n);
    if (s.kind == Kind::kBool) {
      out = s.b;
      return true;
    }
    if (s.kind == Kind::kString) {
      // The YAML 1.1 words, accepted for boolean keys only.
      static const std::map<std::string_view, bool> kWords = {
          {"y", true},   {"Y", true},   {"yes", true},  {"Yes", true},  {"YES", true},
          {"on", true},  {"On", true},  {"ON", true},   {"n", false},   {"N", false},
          {"no", false}, {"No", false}, {"NO", false},  {"off", false}, {"Off", false},
          {"OFF", false}};
      if (auto it = kWords.find(n.Scalar()); it != kWords.end()) {
        out = it->second;
        return true;
      }
    }
    Mismatch(n, path, "a boolean");
    return false;
  }

  void Bool(const YAML::Node& n, bool& out, const Path& path) {
    if (IsNullValue(n)) return;
    BoolValue(n, out, path);
  }

  void OptBool(const YAML::Node& n, std::optional<bool>& out, const Path& path) {
    if (IsNullValue(n)) {
      out.reset();
      return;
    }
    bool v = false;
    if (BoolValue(n, v, path)) out = v;
  }

  // A list is replaced as a whole; a null value clears it and null entries are dropped.
  template <class T, class F>
  void List(const YAML::Node& n, std::vector<T>& out, const Path& path, F&& item) {
    if (IsNullValue(n)) {
      out.clear();
      return;
    }
    if (!n.IsSequence()) return Mismatch(n, path, "a list");
    std::vector<T> items;
    items.reserve(n.size());
    for (std::size_t i = 0; i < n.size(); ++i) {
      const YAML::Node e = n[i];
      if (IsNullValue(e)) continue;
      T value{};
      const std::size_t before = errors_.size();
      item(e, value, path.Item(i));
      if (errors_.size() == before) items.push_back(std::move(value));
    }
    out = std::move(items);
  }

  void TextList(const YAML::Node& n, std::vector<std::string>& out, const Path& path) {
    List(n, out, path, [this](const YAML::Node& e, std::string& v, const Path& p) { Text(e, v, p); });
  }

  // Calls field(key, value, path) for each entry of a mapping after checking that no key is
  // given twice. A null value leaves the record as it is.
  template <class F>
  void Record(const YAML::Node& n, const Path& path, std::string_view what, F&& field) {
    if (IsNullValue(n)) return;
    if (!n.IsMap()) return Mismatch(n, path, what);
    merging_.push_back(n);
    Entries(n, path, field, {});
    merging_.pop_back();
  }

  void Parse(const YAML::Node& root, Raw& cfg);

 private:
  static int Line(const YAML::Node& n) { return n.Mark().line + 1; }

  static bool IsMergeKey(const YAML::Node& key) {
    return key.Tag() == "?" && key.Scalar() == "<<";
  }

  // The entries of one mapping. A merge key ("<<: *base" or "<<: [*a, *b]") brings in the
  // entries of the mappings it names, except keys that this mapping (or one that merges it)
  // gives itself.
  template <class F>
  void Entries(const YAML::Node& n, const Path& path, F& field,
               const std::set<std::string, std::less<>>& skip) {
    std::map<std::string, int, std::less<>> seen;
    std::set<std::string, std::less<>> own = skip;
    for (auto it = n.begin(); it != n.end(); ++it) {
      const YAML::Node key = it->first;
      if (!key.IsScalar()) {
        Mismatch(key, path, "a key");
        continue;
      }
      const std::string& name = key.Scalar();
      if (auto [pos, fresh] = seen.emplace(name, Line(key)); !fresh) {
        errors_.push_back(fmt::format("line {}: mapping key {} already defined at line {}",
                                      Line(key), base::Quote(name), pos->second));
      }
      if (!IsMergeKey(key)) own.insert(name);
    }
    seen.clear();
    for (auto it = n.begin(); it != n.end(); ++it) {
      const YAML::Node key = it->first;
      if (!key.IsScalar()) continue;
      const std::string& name = key.Scalar();
      if (!seen.emplace(name, 0).second) continue;
      if (IsMergeKey(key)) {
        Merge(it->second, path, field, own);
      } else if (!skip.contains(name)) {
        field(std::string_view(name), it->second, path.Child(name));
      }
    }
  }

  template <class F>
  void Merge(const YAML::Node& value, const Path& path, F& field,
             const std::set<std::string, std::less<>>& skip) {
    std::vector<YAML::Node> sources;
    if (value.IsMap()) {
      sources.push_back(value);
    } else if (value.IsSequence()) {
      for (std::size_t i = 0; i < value.size(); ++i) sources.push_back(value[i]);
    }
    if (sources.empty()) sources.push_back(value);
    for (const YAML::Node& source : sources) {
      if (!source.IsMap()) {
        errors_.push_back(fmt::format(
            "line {}: map merge requires map or sequence of maps as the value", Line(source)));
        return;
      }
      // Aliases may point back at a mapping being merged, or multiply one another.
      for (const YAML::Node& open : merging_) {
        if (open.is(source)) {
          errors_.push_back(fmt::format("line {}: anchor value contains itself", Line(source)));
          return;
        }
      }
      if (++merges_ > kMaxMerges) {
        if (merges_ == kMaxMerges + 1) {
          errors_.push_back("document contains excessive aliasing");
        }
        return;
      }
      merging_.push_back(source);
      Entries(source, path, field, skip);
      merging_.pop_back();
    }
  }

  static constexpr int kMaxMerges = 10000;
  std::vector<YAML::Node> merging_;
  int merges_ = 0;


  void Replacement(const YAML::Node& n, mode::Replacement& r, const Path& path);
  void AppBinding(const YAML::Node& n, mode::AppBinding& a, const Path& path);
  void Hosted(const YAML::Node& n, HostedLLMRaw& s, const Path& path);
  void Grok(const YAML::Node& n, GrokRaw& s, const Path& path);
  void Ollama(const YAML::Node& n, OllamaRaw& s, const Path& path);
  void Provider(const YAML::Node& n, LLMProviderRaw& p, const Path& path);
  void RulePackageEntry(const YAML::Node& n, RulePackage& r, const Path& path);
  void Hotkeys(const YAML::Node& n, HotkeysRaw& h, const Path& path);
  void Mode(const YAML::Node& n, ModeRaw& m, const Path& path);
  void WatchFolder(const YAML::Node& n, WatchFolderRaw& w, const Path& path);

  void Replacements(const YAML::Node& n, std::vector<mode::Replacement>& out, const Path& path) {
    List(n, out, path, [this](const YAML::Node& e, mode::Replacement& r, const Path& p) {
      Replacement(e, r, p);
    });
  }

  std::vector<std::string> errors_;
};

void Decoder::Replacement(const YAML::Node& n, mode::Replacement& r, const Path& path) {
  Record(n, path, "a replacement", [&](std::string_view k, const YAML::Node& v, const Path& p) {
    if (k == "from") Text(v, r.from, p);
    else if (k == "to") Text(v, r.to, p);
    else if (k == "disabled") Bool(v, r.disabled, p);
  });
}

void Decoder::AppBinding(const YAML::Node& n, mode::AppBinding& a, const Path& path) {
  Record(n, path, "an app binding", [&](std::string_view k, const YAML::Node& v, const Path& p) {
    if (k == "bundle_id") Text(v, a.bundle_id, p);
    else if (k == "name") Text(v, a.name, p);
    else if (k == "path") Text(v, a.path, p);
    else if (k == "url_pattern") Text(v, a.url_pattern, p);
  });
}

void Decoder::Hosted(const YAML::Node& n, HostedLLMRaw& s, const Path& path) {
  Record(n, path, "a record", [&](std::string_view k, const YAML::Node& v, const Path& p) {
    if (k == "api_key") Text(v, s.api_key, p);
    else if (k == "model") Text(v, s.model, p);
    else if (k == "timeout_seconds") Int(v, s.timeout_seconds, p);
    else if (k == "max_output_tokens") Int(v, s.max_output_tokens, p);
  });
}

void Decoder::Grok(const YAML::Node& n, GrokRaw& s, const Path& path) {
  Record(n, path, "a record", [&](std::string_view k, const YAML::Node& v, const Path& p) {
    if (k == "api_key") Text(v, s.api_key, p);
    else if (k == "model") Text(v, s.model, p);
    else if (k == "base_url") Text(v, s.base_url, p);
    else if (k == "timeout_seconds") Int(v, s.timeout_seconds, p);
    else if (k == "max_output_tokens") Int(v, s.max_output_tokens, p);
  });
}

void Decoder::Ollama(const YAML::Node& n, OllamaRaw& s, const Path& path) {
  Record(n, path, "a record", [&](std::string_view k, const YAML::Node& v, const Path& p) {
    if (k == "model") Text(v, s.model, p);
    else if (k == "host") Text(v, s.host, p);
    else if (k == "timeout_seconds") Int(v, s.timeout_seconds, p);
  });
}

void Decoder::Provider(const YAML::Node& n, LLMProviderRaw& e, const Path& path) {
  Record(n, path, "a provider entry", [&](std::string_view k, const YAML::Node& v, const Path& p) {
    if (k == "name") Text(v, e.name, p);
    else if (k == "provider_id") Text(v, e.provider_id, p);
    else if (k == "protocol") Text(v, e.protocol, p);
    else if (k == "base_url") Text(v, e.base_url, p);
    else if (k == "model_endpoint_path") Text(v, e.model_endpoint_path, p);
    else if (k == "chat_endpoint_path") Text(v, e.chat_endpoint_path, p);
    else if (k == "auth_mode") Text(v, e.auth_mode, p);
    else if (k == "api_key") Text(v, e.api_key, p);
    else if (k == "selected_model") Text(v, e.selected_model, p);
    else if (k == "timeout_seconds") Int(v, e.timeout_seconds, p);
    else if (k == "max_output_tokens") Int(v, e.max_output_tokens, p);
  });
}

void Decoder::RulePackageEntry(const YAML::Node& n, RulePackage& r, const Path& path) {
  Record(n, path, "a rule package", [&](std::string_view k, const YAML::Node& v, const Path& p) {
    if (k == "id") Text(v, r.id, p);
    else if (k == "name") Text(v, r.name, p);
    else if (k == "author") Text(v, r.author, p);
    else if (k == "description") Text(v, r.description, p);
    else if (k == "version") Text(v, r.version, p);
    else if (k == "enabled") Bool(v, r.enabled, p);
    else if (k == "vocabulary") TextList(v, r.vocabulary, p);
    else if (k == "replacements") Replacements(v, r.replacements, p);
  });
}

void Decoder::Hotkeys(const YAML::Node& n, HotkeysRaw& h, const Path& path) {
  Record(n, path, "a record", [&](std::string_view k, const YAML::Node& v, const Path& p) {
    if (k == "toggle_recording") Text(v, h.toggle_recording, p);
    else if (k == "push_to_talk") Text(v, h.push_to_talk, p);
    else if (k == "quick_capture") Text(v, h.quick_capture, p);
    else if (k == "cancel_recording") Text(v, h.cancel_recording, p);
    else if (k == "change_mode") Text(v, h.change_mode, p);
    else if (k == "open_settings") Text(v, h.open_settings, p);
  });
}

void Decoder::Mode(const YAML::Node& n, ModeRaw& m, const Path& path) {
  Record(n, path, "a mode entry", [&](std::string_view k, const YAML::Node& v, const Path& p) {
    if (k == "id") Text(v, m.id, p);
    else if (k == "name") Text(v, m.name, p);
    else if (k == "language") Text(v, m.language, p);
    else if (k == "translate") Bool(v, m.translate, p);
    else if (k == "private") Bool(v, m.is_private, p);
    else if (k == "prompt") Text(v, m.prompt, p);
    else if (k == "vocabulary") TextList(v, m.vocabulary, p);
    else if (k == "replacements") Replacements(v, m.replacements, p);
    else if (k == "apps") {
      List(v, m.apps, p, [this](const YAML::Node& e, mode::AppBinding& a, const Path& ip) {
        AppBinding(e, a, ip);
      });
    }
  });
}

void Decoder::WatchFolder(const YAML::Node& n, WatchFolderRaw& w, const Path& path) {
  Record(n, path, "a watch folder entry",
         [&](std::string_view k, const YAML::Node& v, const Path& p) {
           if (k == "id") Text(v, w.id, p);
           else if (k == "name") Text(v, w.name, p);
           else if (k == "path") Text(v, w.path, p);
           else if (k == "enabled") Bool(v, w.enabled, p);
           else if (k == "include_subfolders") Bool(v, w.include_subfolders, p);
           else if (k == "mode_ref") Text(v, w.mode_ref, p);
           else if (k == "model_override") Text(v, w.model_override, p);
           else if (k == "output_dir") Text(v, w.output_dir, p);
           else if (k == "export_formats") TextList(v, w.export_formats, p);
           else if (k == "llm_cleanup") OptBool(v, w.llm_cleanup, p);
         });
}

void Decoder::Parse(const YAML::Node& root, Raw& c) {
  const Path top;
  Record(root, top, "the settings", [&](std::string_view k, const YAML::Node& v, const Path& p) {
    if (k == "model") Text(v, c.model, p);
    else if (k == "language") Text(v, c.language, p);
    else if (k == "models_dir") Text(v, c.models_dir, p);
    else if (k == "max_recording_seconds") Int(v, c.max_recording_seconds, p);
    else if (k == "model_unload_timeout_seconds") Int(v, c.model_unload_timeout_seconds, p);
    else if (k == "max_history_entries") Int(v, c.max_history_entries, p);
    else if (k == "log_level") Text(v, c.log_level, p);
    else if (k == "log_max_size_mb") Int(v, c.log_max_size_mb, p);
    else if (k == "log_max_backups") Int(v, c.log_max_backups, p);
    else if (k == "log_retention_days") Int(v, c.log_retention_days, p);
    else if (k == "sound_enabled") OptBool(v, c.sound_enabled, p);
    else if (k == "notifications_enabled") OptBool(v, c.notifications_enabled, p);
    else if (k == "haptic_feedback") OptBool(v, c.haptic_feedback, p);
    else if (k == "smart_paste") OptBool(v, c.smart_paste, p);
    else if (k == "show_menu_bar") OptBool(v, c.show_menu_bar, p);
    else if (k == "show_recording_hud") OptBool(v, c.show_recording_hud, p);
    else if (k == "hud_layout") Text(v, c.hud_layout, p);
    else if (k == "hud_style") Text(v, c.hud_style, p);
    else if (k == "tray_style") Text(v, c.tray_style, p);
    else if (k == "universal_clipboard") Bool(v, c.universal_clipboard, p);
    else if (k == "preserve_clipboard") Bool(v, c.preserve_clipboard, p);
    else if (k == "llm_backend") Text(v, c.llm_backend, p);
    else if (k == "claude") Hosted(v, c.claude, p);
    else if (k == "ollama") Ollama(v, c.ollama, p);
    else if (k == "openai") Hosted(v, c.openai, p);
    else if (k == "grok") Grok(v, c.grok, p);
    else if (k == "custom_llm_providers") {
      List(v, c.custom_llm_providers, p,
           [this](const YAML::Node& e, LLMProviderRaw& x, const Path& ip) { Provider(e, x, ip); });
    } else if (k == "rule_packages") {
      List(v, c.rule_packages, p, [this](const YAML::Node& e, RulePackage& x, const Path& ip) {
        RulePackageEntry(e, x, ip);
      });
    } else if (k == "hotkeys") Hotkeys(v, c.hotkeys, p);
    else if (k == "replacements") Replacements(v, c.replacements, p);
    else if (k == "modes") {
      List(v, c.modes, p,
           [this](const YAML::Node& e, ModeRaw& x, const Path& ip) { Mode(e, x, ip); });
    } else if (k == "watch_folders") {
      List(v, c.watch_folders, p, [this](const YAML::Node& e, WatchFolderRaw& x, const Path& ip) {
        WatchFolder(e, x, ip);
      });
    } else if (k == "prompt") Text(v, c.prompt, p);
    else if (k == "vocabulary") TextList(v, c.vocabulary, p);
  });
}

}  // namespace

base::Error DecodeSettingsYAML(std::string_view text, Raw& cfg) {
  try {
    const YAML::Node root = YAML::Load(std::string(text));
    Decoder d;
    d.Parse(root, cfg);
    return d.Result();
  } catch (const YAML::Exception& e) {
    if (e.mark.is_null()) return base::Errorf("yaml: {}", e.msg);
    return base::Errorf("yaml: line {}: {}", e.mark.line + 1, e.msg);
  } catch (const std::exception& e) {
    return base::Errorf("yaml: {}", e.what());
  }
}

}  // namespace talvor::config
