// The JSON form of the settings document. One list of fields per record serves both
// directions, so the writer and the strict reader cannot drift apart.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json_decode.h"
#include "base/json_reader.h"
#include "config/rule_packages.h"
#include "config/web_config.h"
#include "mode/json.h"

namespace talvor::config {
namespace {

using base::json::ObjectReader;
using base::json::Value;

// How a field is written: a flag left out while false; a list written null, or [] when empty.
template <class T>
struct OmitFalse {
  // Holds a reference, so one wrapper serves both the writer, which gets a const record, and the
  // reader, which fills the field in place.
  T& flag;
};
template <class T>
struct NullWhenEmpty {
  T& list;
};
template <class T>
struct EmptyList {
  T& list;
};
// Deduction guides let each wrapper's type follow the field, const included, so Fields can build
// OmitFalse{p.api_key_clear} in both directions.
template <class T> OmitFalse(T&) -> OmitFalse<T>;
template <class T> NullWhenEmpty(T&) -> NullWhenEmpty<T>;
template <class T> EmptyList(T&) -> EmptyList<T>;

// The same key list drives writing (WebWriter over a const record) and reading (WebReader over a
// mutable one). The constraint selects this overload for WebMode whether it is const or not. Plain
// strings and bools are written even when empty or false.
template <class C, class F>
void Fields(C& m, F&& f) requires std::is_same_v<std::remove_const_t<C>, WebMode> {
  f("id", m.id);
  f("name", m.name);
  f("language", m.language);
  f("translate", m.translate);
  f("private", m.is_private);
  f("prompt", m.prompt);
  // vocabulary writes [] when empty, while replacements and apps write null; the reader reads all
  // three through the same List call.
  f("vocabulary", EmptyList{m.vocabulary});
  f("replacements", NullWhenEmpty{m.replacements});
  f("apps", NullWhenEmpty{m.apps});
}

template <class C, class F>
void Fields(C& w, F&& f) requires std::is_same_v<std::remove_const_t<C>, WebWatchFolder> {
  f("id", w.id);
  f("name", w.name);
  f("path", w.path);
  f("enabled", w.enabled);
  f("include_subfolders", w.include_subfolders);
  f("mode_ref", w.mode_ref);
  f("model_override", w.model_override);
  f("output_dir", w.output_dir);
  f("export_formats", NullWhenEmpty{w.export_formats});
  f("llm_cleanup", w.llm_cleanup);
}

// api_key_clear appears in the output only when true. credential_status goes both ways as a plain
// string.
template <class C, class F>
void Fields(C& p, F&& f) requires std::is_same_v<std::remove_const_t<C>, WebLLMProvider> {
  f("name", p.name);
  f("provider_id", p.provider_id);
  f("protocol", p.protocol);
  f("base_url", p.base_url);
  f("model_endpoint_path", p.model_endpoint_path);
  f("chat_endpoint_path", p.chat_endpoint_path);
  f("auth_mode", p.auth_mode);
  f("api_key", p.api_key);
  f("api_key_clear", OmitFalse{p.api_key_clear});
  f("credential_status", p.credential_status);
  f("selected_model", p.selected_model);
  f("timeout_seconds", p.timeout_seconds);
  f("max_output_tokens", p.max_output_tokens);
}

template <class C, class F>
void Fields(C& c, F&& f) requires std::is_same_v<std::remove_const_t<C>, WebConfig> {
  f("model", c.model);
  f("language", c.language);
  f("max_recording_seconds", c.max_recording_seconds);
  f("model_unload_timeout_seconds", c.model_unload_timeout_seconds);
  f("max_history_entries", c.max_history_entries);
  f("log_level", c.log_level);
  f("log_max_size_mb", c.log_max_size_mb);
  f("log_max_backups", c.log_max_backups);
  f("log_retention_days", c.log_retention_days);
  f("logs_dir", c.logs_dir);
  f("sound_enabled", c.sound_enabled);
  f("notifications_enabled", c.notifications_enabled);
  f("haptic_feedback", c.haptic_feedback);
  f("smart_paste", c.smart_paste);
  f("show_menu_bar", c.show_menu_bar);
  f("show_recording_hud", c.show_recording_hud);
  f("hud_layout", c.hud_layout);
  f("hud_style", c.hud_style);
  f("tray_style", c.tray_style);
  f("universal_clipboard", c.universal_clipboard);
  f("preserve_clipboard", c.preserve_clipboard);
  f("llm_backend", c.llm_backend);
  f("claude_api_key", c.claude_api_key);
  f("claude_api_key_clear", OmitFalse{c.claude_api_key_clear});
  f("claude_credential_status", c.claude_credential_status);
  f("claude_model", c.claude_model);
  f("claude_timeout_seconds", c.claude_timeout_seconds);
  f("claude_max_output_tokens", c.claude_max_output_tokens);
  f("ollama_model", c.ollama_model);
  f("ollama_host", c.ollama_host);
  f("ollama_timeout_seconds", c.ollama_timeout_seconds);
  f("openai_api_key", c.openai_api_key);
  f("openai_api_key_clear", OmitFalse{c.openai_api_key_clear});
  f("openai_credential_status", c.openai_credential_status);
  f("openai_model", c.openai_model);
  f("openai_timeout_seconds", c.openai_timeout_seconds);
  f("openai_max_output_tokens", c.openai_max_output_tokens);
  f("grok_api_key", c.grok_api_key);
  f("grok_api_key_clear", OmitFalse{c.grok_api_key_clear});
  f("grok_credential_status", c.grok_credential_status);
  f("grok_model", c.grok_model);
  f("grok_base_url", c.grok_base_url);
  f("grok_timeout_seconds", c.grok_timeout_seconds);
  f("grok_max_output_tokens", c.grok_max_output_tokens);
  // The lists differ: custom providers, vocabulary, modes and watch folders write [] when empty,
  // while rule packages and replacements write null.
  f("custom_llm_providers", EmptyList{c.custom_llm_providers});
  f("rule_packages", NullWhenEmpty{c.rule_packages});
  f("hotkey_toggle", c.hotkey_toggle);
  f("hotkey_push_to_talk", c.hotkey_push_to_talk);
  f("hotkey_quick_capture", c.hotkey_quick_capture);
  f("hotkey_cancel", c.hotkey_cancel);
  f("hotkey_mode", c.hotkey_mode);
  f("hotkey_settings", c.hotkey_settings);
  f("replacements", NullWhenEmpty{c.replacements});
  f("vocabulary", EmptyList{c.vocabulary});
  f("prompt", c.prompt);
  f("modes", EmptyList{c.modes});
  f("watch_folders", EmptyList{c.watch_folders});
}

// Go's type names, which the reader's error messages carry.
template <class T> constexpr std::string_view kTypeName = "";
template <> constexpr std::string_view kTypeName<mode::Replacement> = "config.Replacement";
template <> constexpr std::string_view kTypeName<mode::AppBinding> = "config.AppBinding";
template <> constexpr std::string_view kTypeName<RulePackage> = "config.RulePackage";
template <> constexpr std::string_view kTypeName<WebMode> = "config.WebMode";
template <> constexpr std::string_view kTypeName<WebWatchFolder> = "config.WebWatchFolder";
template <> constexpr std::string_view kTypeName<WebLLMProvider> = "config.WebLLMProvider";
template <> constexpr std::string_view kTypeName<WebConfig> = "config.WebConfig";

// A type counts as a record when it has a name above. Records are converted or read one at a time;
// anything else, such as strings, is handed to the JSON library whole.
template <class T>
constexpr bool kIsRecord = !kTypeName<T>.empty();

// Declared ahead so WebListJSON can reach them. For the three types with a JSON form of their own,
// the exact overloads win over the generic one.
Value WebRecordJSON(const mode::Replacement& r);
Value WebRecordJSON(const mode::AppBinding& a);
Value WebRecordJSON(const RulePackage& p);
Value WebRecordJSON(const auto& record);

// A plain vector without a rule of its own: null when empty, as Go writes a nil slice.
template <class T>
Value WebListJSON(const std::vector<T>& list, bool empty_as_list) {
  // empty_as_list chooses between [] and null; a non-empty list is written the same way either
  // way.
  if (list.empty()) return empty_as_list ? Value::array() : Value(nullptr);
  Value out = Value::array();
  for (const T& item : list) {
    if constexpr (kIsRecord<T>) {
      out.push_back(WebRecordJSON(item));
    } else {
      out.push_back(item);
    }
  }
  return out;
}

// Called once per field by Fields; `out` is the object being filled.
struct WebWriter {
  Value& out;

  template <class T>
  void operator()(std::string_view key, const T& value) const {
    // Strings, bools and 64-bit ints are assigned as they are, false and "" included. Any other
    // field type is treated as a list and written as null when empty.
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                  std::is_same_v<T, std::int64_t>) {
      out[std::string(key)] = value;
    } else {
      out[std::string(key)] = WebListJSON(value, false);
    }
  }
  template <class T>
  void operator()(std::string_view key, OmitFalse<T> f) const {
    // false writes no key at all.
    if (f.flag) out[std::string(key)] = true;
  }
  template <class T>
  void operator()(std::string_view key, NullWhenEmpty<T> f) const {
    out[std::string(key)] = WebListJSON(f.list, false);
  }
  template <class T>
  void operator()(std::string_view key, EmptyList<T> f) const {
    out[std::string(key)] = WebListJSON(f.list, true);
  }
};

// Replacements, bindings and rule packages have their JSON forms where they are defined.
Value WebRecordJSON(const mode::Replacement& r) { return mode::ToJSON(r); }
Value WebRecordJSON(const mode::AppBinding& a) { return mode::ToJSON(a); }
Value WebRecordJSON(const RulePackage& p) { return ToJSON(p); }
// Any other record becomes an object built field by field from its Fields list, with nested
// records recursing through WebListJSON.
Value WebRecordJSON(const auto& record) {
  Value v = Value::object();
  Fields(record, WebWriter{v});
  return v;
}

// Declared before WebReader so List can read nested records of any kind.
template <class T>
void ReadWebRecord(ObjectReader& r, T& record);

// The reading side of Fields; `r` is the reader for the object being filled.
struct WebReader {
  ObjectReader& r;

  template <class T>
  void List(std::string_view key, std::vector<T>& list) const {
    if constexpr (kIsRecord<T>) {
      // Record lists are read item by item, each with its own ObjectReader and the record's type
      // name for its messages; plain lists are passed to Field whole.
      r.Records(key, kTypeName<T>, list, [](ObjectReader& item, T& x) { ReadWebRecord(item, x); });
    } else {
      r.Field(key, list);
    }
  }
  template <class T>
  void operator()(std::string_view key, T& value) const {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                  std::is_same_v<T, std::int64_t>) {
      r.Field(key, value);
    } else {
      List(key, value);
    }
  }
  template <class T>
  void operator()(std::string_view key, OmitFalse<T> f) const {
    // The flag is read like any bool; the wrapper matters only when writing.
    r.Field(key, f.flag);
  }
  template <class T>
  void operator()(std::string_view key, NullWhenEmpty<T> f) const {
    List(key, f.list);
  }
  template <class T>
  void operator()(std::string_view key, EmptyList<T> f) const {
    List(key, f.list);
  }
};

// The generic read walks Fields. The three specializations below hand their types to the readers
// defined alongside those types.
template <class T>
void ReadWebRecord(ObjectReader& r, T& record) {
  Fields(record, WebReader{r});
}
template <>
void ReadWebRecord(ObjectReader& r, mode::Replacement& record) {
  mode::ReadReplacement(r, record);
}
template <>
void ReadWebRecord(ObjectReader& r, mode::AppBinding& record) {
  mode::ReadAppBinding(r, record);
}
template <>
void ReadWebRecord(ObjectReader& r, RulePackage& record) {
  ReadRulePackage(r, record);
}

}  // namespace

Value ToJSON(const WebConfig& cfg) { return WebRecordJSON(cfg); }

void ReadWebConfig(ObjectReader& r, WebConfig& cfg) { ReadWebRecord(r, cfg); }

// Once every field in Fields has been read, any error from Finish is returned instead of the
// record.
base::Result<WebConfig> WebConfigFromJSON(const Value& v) {
  WebConfig cfg;
  ObjectReader r(v, kTypeName<WebConfig>);
  ReadWebRecord(r, cfg);
  TALVOR_RETURN_IF_ERROR(r.Finish());
  return cfg;
}

// A parse error is returned as it is; a parsed value is read as above.
base::Result<WebConfig> DecodeWebConfigJSON(std::string_view text) {
  TALVOR_ASSIGN_OR_RETURN(const Value v, base::json::Parse(text));
  return WebConfigFromJSON(v);
}

}  // namespace talvor::config
