// The portable settings file: its JSON form in both directions, the export, the strict reading
// of an uploaded file and the preview shown before an import.

#include "config/portable.h"

#include <string>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "base/json_decode.h"
#include "base/json_reader.h"
#include "base/strings.h"
#include "config/llm_config.h"
#include "config/package_json.h"

namespace talvor::config {
namespace {

using base::json::ObjectReader;
using base::json::Value;

// One list of keys per record serves the writer and the strict reader.
template <class C, class F>
void Fields(C& p, F&& f) requires std::is_same_v<std::remove_const_t<C>, PortableLLMProvider> {
  // Each key here is written by RecordJSON through Writer and read by ReadProvider through Reader,
  // so adding or renaming one changes the file format in both directions at once. A WebLLMProvider
  // field missing from this list, such as its credential status, never reaches the file.
  f("name", p.name);
  f("provider_id", p.provider_id);
  f("protocol", p.protocol);
  f("base_url", p.base_url);
  f("model_endpoint_path", p.model_endpoint_path);
  f("chat_endpoint_path", p.chat_endpoint_path);
  f("auth_mode", p.auth_mode);
  f("selected_model", p.selected_model);
  f("timeout_seconds", p.timeout_seconds);
  f("max_output_tokens", p.max_output_tokens);
}

// The config's keys, shared by export and import like the provider list above. C may be const or
// not, so one list serves the writer over a const record and the reader over a mutable one; the
// requires clause picks this overload only for PortableConfig. A field left out here is neither
// written nor read.
template <class C, class F>
void Fields(C& c, F&& f) requires std::is_same_v<std::remove_const_t<C>, PortableConfig> {
  f("model", c.model);
  f("language", c.language);
  f("max_recording_seconds", c.max_recording_seconds);
  f("model_unload_timeout_seconds", c.model_unload_timeout_seconds);
  f("max_history_entries", c.max_history_entries);
  f("log_level", c.log_level);
  f("log_max_size_mb", c.log_max_size_mb);
  f("log_max_backups", c.log_max_backups);
  f("log_retention_days", c.log_retention_days);
  f("sound_enabled", c.sound_enabled);
  f("notifications_enabled", c.notifications_enabled);
  f("haptic_feedback", c.haptic_feedback);
  // smart_paste is an optional<bool>: Writer leaves the key out when it is empty, and
  // PortableConfigFromWebConfig fills it only when smart paste is off, so a file with smart paste
  // on carries no such key.
  f("smart_paste", c.smart_paste);
  f("show_menu_bar", c.show_menu_bar);
  f("show_recording_hud", c.show_recording_hud);
  f("hud_layout", c.hud_layout);
  f("hud_style", c.hud_style);
  f("tray_style", c.tray_style);
  f("universal_clipboard", c.universal_clipboard);
  f("preserve_clipboard", c.preserve_clipboard);
  f("llm_backend", c.llm_backend);
  f("claude_model", c.claude_model);
  f("claude_timeout_seconds", c.claude_timeout_seconds);
  f("claude_max_output_tokens", c.claude_max_output_tokens);
  f("ollama_model", c.ollama_model);
  f("ollama_host", c.ollama_host);
  f("ollama_timeout_seconds", c.ollama_timeout_seconds);
  f("openai_model", c.openai_model);
  f("openai_timeout_seconds", c.openai_timeout_seconds);
  f("openai_max_output_tokens", c.openai_max_output_tokens);
  f("grok_model", c.grok_model);
  f("grok_base_url", c.grok_base_url);
  f("grok_timeout_seconds", c.grok_timeout_seconds);
  f("grok_max_output_tokens", c.grok_max_output_tokens);
  f("custom_llm_providers", c.custom_llm_providers);
  f("hotkey_toggle", c.hotkey_toggle);
  f("hotkey_push_to_talk", c.hotkey_push_to_talk);
  f("hotkey_quick_capture", c.hotkey_quick_capture);
  f("hotkey_cancel", c.hotkey_cancel);
  f("hotkey_mode", c.hotkey_mode);
  f("hotkey_settings", c.hotkey_settings);
  // Reader ignores this key for replacements because ReadReplacements always reads "replacements",
  // so renaming the key here would change what is written but not what is read.
  f("replacements", c.replacements);
  f("vocabulary", c.vocabulary);
  f("prompt", c.prompt);
  // Modes are written with their "private" flag and read with ReadPackageWebMode, the same form
  // the package files use.
  f("modes", c.modes);
}

// Declared ahead because Writer names it in a list branch before RecordJSON, which it calls, is
// defined.
Value ProviderJSON(const PortableLLMProvider& p);

// Null for an empty list, as an absent list is written.
template <class T, class F>
Value ListJSON(const std::vector<T>& list, F&& item) {
  if (list.empty()) return nullptr;
  Value out = Value::array();
  for (const T& x : list) out.push_back(item(x));
  return out;
}

// The callback Fields calls when writing: it stores each value under its key in the object that
// out refers to, choosing the JSON form by the value's C++ type at compile time. Types with no
// branch below, such as strings, integers and plain bools, are assigned as they are.
struct Writer {
  Value& out;

  template <class T>
  void operator()(std::string_view key, const T& value) const {
    std::string k(key);
    if constexpr (std::is_same_v<T, std::optional<bool>>) {
      // An empty optional writes no key at all rather than null; a set one writes the bool.
      if (value) out[std::move(k)] = *value;
    } else if constexpr (std::is_same_v<T, std::vector<mode::Replacement>>) {
      out[std::move(k)] = ReplacementsJSON(value);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      // Vocabulary becomes an array of strings, or null when empty.
      out[std::move(k)] = ListJSON(value, [](const std::string& s) { return Value(s); });
    } else if constexpr (std::is_same_v<T, std::vector<WebMode>>) {
      out[std::move(k)] = ListJSON(
          value, [](const WebMode& m) { return PackageWebModeJSON(m, /*with_private=*/true); });
    } else if constexpr (std::is_same_v<T, std::vector<PortableLLMProvider>>) {
      out[std::move(k)] = ListJSON(value, ProviderJSON);
    } else {
      out[std::move(k)] = value;
    }
  }
};

// Builds an object for either record type. Fields picks its key list by R, so the provider objects
// and the config object come from one template.
template <class R>
Value RecordJSON(const R& record) {
  Value v = Value::object();
  Fields(record, Writer{v});
  return v;
}

Value ProviderJSON(const PortableLLMProvider& p) { return RecordJSON(p); }

// Declared ahead for Reader's provider branch, and defined after Reader because it needs Reader
// itself.
void ReadProvider(ObjectReader& r, PortableLLMProvider& p);

// The callback Fields calls when reading: each value is taken from the ObjectReader r, and lists
// of records go through Records with the record's type name. Unlike Writer, it has no branch for
// optional<bool> or string lists; those go to ObjectReader::Field like any plain value.
struct Reader {
  ObjectReader& r;

  template <class T>
  void operator()(std::string_view key, T& value) const {
    if constexpr (std::is_same_v<T, std::vector<mode::Replacement>>) {
      ReadReplacements(r, value);
    } else if constexpr (std::is_same_v<T, std::vector<WebMode>>) {
      r.Records(key, "config.WebMode", value, ReadPackageWebMode);
    } else if constexpr (std::is_same_v<T, std::vector<PortableLLMProvider>>) {
      r.Records(key, "config.PortableLLMProvider", value, ReadProvider);
    } else {
      r.Field(key, value);
    }
  }
};

void ReadProvider(ObjectReader& r, PortableLLMProvider& p) { Fields(p, Reader{r}); }

// The file's four top-level keys. "app" holds only the name, and "config" comes from the shared
// key list.
Value ExportJSON(const PortableExport& e) {
  Value v = Value::object();
  v["version"] = e.version;
  v["exported_at"] = e.exported_at;
  v["app"] = Value::object({{"name", e.app.name}});
  v["config"] = RecordJSON(e.config);
  return v;
}

// Field errors are not checked one by one. Every key is read through the reader objects, and only
// the top-level reader's Finish result is returned.
base::Error ReadExport(const Value& v, PortableExport& out) {
  ObjectReader r(v, "config.PortableExport");
  r.Field("version", out.version);
  r.Field("exported_at", out.exported_at);
  ObjectReader app = r.Object("app", "config.PortableExportApp");
  app.Field("name", out.app.name);
  ObjectReader cfg = r.Object("config", "config.PortableConfig");
  Fields(out.config, Reader{cfg});
  return r.Finish();
}

// The settings service's collections export is the file most easily picked by mistake: when the
// file is that one object, it is named as such, whatever else is wrong with it.
bool IsCollectionsExport(std::string_view bytes,
                         const base::Result<base::json::FirstValue>& first) {
  // True only when the first value decoded, is an object with an "export_version" key and is
  // followed by nothing but space, tab, CR or LF. A collections object followed by a second value
  // is therefore not named and goes on to the strict read.
  return first.ok() && first->value.is_object() && first->value.contains("export_version") &&
         bytes.find_first_not_of(" \t\r\n", first->end) == std::string_view::npos;
}

// Suffix for counts: 0 gives "s", 1 gives "" and 2 gives "s", as in "0 modes", "1 mode" and "2
// modes".
std::string_view Plural(std::size_t n) { return n == 1 ? "" : "s"; }

// Returns the trimmed text, or fallback when nothing is left: " en " gives "en", and "  " gives
// fallback.
std::string_view OrDefault(std::string_view s, std::string_view fallback) {
  const std::string_view t = base::TrimSpace(s);
  return t.empty() ? fallback : t;
}

// At most one id: the trimmed general model, or an empty list when it is blank, which the preview
// writes as null.
std::vector<std::string> ReferencedModelIDs(const PortableConfig& cfg) {
  const std::string_view model = base::TrimSpace(cfg.model);
  if (model.empty()) return {};
  return {std::string(model)};
}

}  // namespace

base::Result<std::string> PortableExport::JSON() const {
  return base::json::MarshalIndent(ExportJSON(*this), "", "  ");
}

Value ToJSON(const PortableCredentialFollowup& f) {
  Value v = Value::object();
  v["required"] = f.required;
  v["backend"] = f.backend;
  if (!f.provider_id.empty()) v["provider_id"] = f.provider_id;
  if (!f.message.empty()) v["message"] = f.message;
  return v;
}

Value ToJSON(const PortablePreview& p) {
  Value v = Value::object();
  v["version"] = p.version;
  v["exported_at"] = p.exported_at;
  v["app"] = Value::object({{"name", p.app.name}});
  v["config"] = ToJSON(p.config);
  // sections is always an array, even when empty, whereas an empty referenced_model_ids list below
  // is written as null.
  Value& sections = v["sections"] = Value::array();
  for (const PortableSectionSummary& s : p.sections) {
    sections.push_back(Value::object({{"key", s.key}, {"label", s.label}, {"summary", s.summary}}));
  }
  v["referenced_model_ids"] =
      p.referenced_model_ids.empty() ? Value(nullptr) : Value(p.referenced_model_ids);
  v["credential_followup"] = ToJSON(p.credential_followup);
  return v;
}

PortableConfig PortableConfigFromWebConfig(const WebConfig& c) {
  // Copies each portable field by name, and the designated initializers must follow
  // PortableConfig's declaration order. smart_paste is stored inverted in an optional: on becomes
  // empty, so the file carries no key, and off becomes false. Custom providers start empty and are
  // filled by the loop below.
  PortableConfig p{
      .model = c.model,
      .language = c.language,
      .max_recording_seconds = c.max_recording_seconds,
      .model_unload_timeout_seconds = c.model_unload_timeout_seconds,
      .max_history_entries = c.max_history_entries,
      .log_level = c.log_level,
      .log_max_size_mb = c.log_max_size_mb,
      .log_max_backups = c.log_max_backups,
      .log_retention_days = c.log_retention_days,
      .sound_enabled = c.sound_enabled,
      .notifications_enabled = c.notifications_enabled,
      .haptic_feedback = c.haptic_feedback,
      .smart_paste = c.smart_paste ? std::nullopt : std::optional<bool>(false),
      .show_menu_bar = c.show_menu_bar,
      .show_recording_hud = c.show_recording_hud,
      .hud_layout = c.hud_layout,
      .hud_style = c.hud_style,
      .tray_style = c.tray_style,
      .universal_clipboard = c.universal_clipboard,
      .preserve_clipboard = c.preserve_clipboard,
      .llm_backend = c.llm_backend,
      .claude_model = c.claude_model,
      .claude_timeout_seconds = c.claude_timeout_seconds,
      .claude_max_output_tokens = c.claude_max_output_tokens,
      .ollama_model = c.ollama_model,
      .ollama_host = c.ollama_host,
      .ollama_timeout_seconds = c.ollama_timeout_seconds,
      .openai_model = c.openai_model,
      .openai_timeout_seconds = c.openai_timeout_seconds,
      .openai_max_output_tokens = c.openai_max_output_tokens,
      .grok_model = c.grok_model,
      .grok_base_url = c.grok_base_url,
      .grok_timeout_seconds = c.grok_timeout_seconds,
      .grok_max_output_tokens = c.grok_max_output_tokens,
      .custom_llm_providers = {},
      .hotkey_toggle = c.hotkey_toggle,
      .hotkey_push_to_talk = c.hotkey_push_to_talk,
      .hotkey_quick_capture = c.hotkey_quick_capture,
      .hotkey_cancel = c.hotkey_cancel,
      .hotkey_mode = c.hotkey_mode,
      .hotkey_settings = c.hotkey_settings,
      .replacements = c.replacements,
      .vocabulary = c.vocabulary,
      .prompt = c.prompt,
      .modes = c.modes,
  };
  p.custom_llm_providers.reserve(c.custom_llm_providers.size());
  for (const WebLLMProvider& w : c.custom_llm_providers) {
    // Only the fields PortableLLMProvider declares are copied, so any other WebLLMProvider field,
    // such as credential_status, stays behind.
    p.custom_llm_providers.push_back({.name = w.name,
                                      .provider_id = w.provider_id,
                                      .protocol = w.protocol,
                                      .base_url = w.base_url,
                                      .model_endpoint_path = w.model_endpoint_path,
                                      .chat_endpoint_path = w.chat_endpoint_path,
                                      .auth_mode = w.auth_mode,
                                      .selected_model = w.selected_model,
                                      .timeout_seconds = w.timeout_seconds,
                                      .max_output_tokens = w.max_output_tokens});
  }
  return p;
}

// Builds a fresh WebConfig, so any field the file does not carry keeps WebConfig's default value.
WebConfig WebConfigFromPortableConfig(const PortableConfig& p) {
  const std::string not_configured(kCredentialNotConfigured);
  WebConfig c;
  c.model = p.model;
  c.language = p.language;
  c.max_recording_seconds = p.max_recording_seconds;
  c.model_unload_timeout_seconds = p.model_unload_timeout_seconds;
  c.max_history_entries = p.max_history_entries;
  c.log_level = p.log_level;
  c.log_max_size_mb = p.log_max_size_mb;
  c.log_max_backups = p.log_max_backups;
  c.log_retention_days = p.log_retention_days;
  c.sound_enabled = p.sound_enabled;
  c.notifications_enabled = p.notifications_enabled;
  c.haptic_feedback = p.haptic_feedback;
  // An absent smart_paste key imports as on, which undoes the inversion in
  // PortableConfigFromWebConfig.
  c.smart_paste = p.smart_paste.value_or(true);
  c.show_menu_bar = p.show_menu_bar;
  c.show_recording_hud = p.show_recording_hud;
  c.hud_layout = p.hud_layout;
  c.hud_style = p.hud_style;
  c.tray_style = p.tray_style;
  c.universal_clipboard = p.universal_clipboard;
  c.preserve_clipboard = p.preserve_clipboard;
  c.llm_backend = p.llm_backend;
  // Credential statuses never come from the file. Each backend's status, here and below, and each
  // custom provider's status are set to kCredentialNotConfigured.
  c.claude_credential_status = not_configured;
  c.claude_model = p.claude_model;
  c.claude_timeout_seconds = p.claude_timeout_seconds;
  c.claude_max_output_tokens = p.claude_max_output_tokens;
  c.ollama_model = p.ollama_model;
  c.ollama_host = p.ollama_host;
  c.ollama_timeout_seconds = p.ollama_timeout_seconds;
  c.openai_credential_status = not_configured;
  c.openai_model = p.openai_model;
  c.openai_timeout_seconds = p.openai_timeout_seconds;
  c.openai_max_output_tokens = p.openai_max_output_tokens;
  c.grok_credential_status = not_configured;
  c.grok_model = p.grok_model;
  c.grok_base_url = p.grok_base_url;
  c.grok_timeout_seconds = p.grok_timeout_seconds;
  c.grok_max_output_tokens = p.grok_max_output_tokens;
  c.custom_llm_providers.reserve(p.custom_llm_providers.size());
  for (const PortableLLMProvider& q : p.custom_llm_providers) {
    c.custom_llm_providers.push_back({.name = q.name,
                                      .provider_id = q.provider_id,
                                      .protocol = q.protocol,
                                      .base_url = q.base_url,
                                      .model_endpoint_path = q.model_endpoint_path,
                                      .chat_endpoint_path = q.chat_endpoint_path,
                                      .auth_mode = q.auth_mode,
                                      .credential_status = not_configured,
                                      .selected_model = q.selected_model,
                                      .timeout_seconds = q.timeout_seconds,
                                      .max_output_tokens = q.max_output_tokens});
  }
  c.hotkey_toggle = p.hotkey_toggle;
  c.hotkey_push_to_talk = p.hotkey_push_to_talk;
  c.hotkey_quick_capture = p.hotkey_quick_capture;
  c.hotkey_cancel = p.hotkey_cancel;
  c.hotkey_mode = p.hotkey_mode;
  c.hotkey_settings = p.hotkey_settings;
  c.replacements = p.replacements;
  c.vocabulary = p.vocabulary;
  c.prompt = p.prompt;
  c.modes = p.modes;
  return c;
}

PortableExport BuildPortableExport(const WebConfig& cfg, base::Time at) {
  // A default-constructed Time falls back to base::Now(). Either way, the stamp is formatted in
  // UTC with kRFC3339.
  const base::Time t = at.IsZero() ? base::Now() : at;
  return {.version = kPortableExportVersion,
          .exported_at = t.UTC().Format(base::kRFC3339),
          .app = {.name = std::string(kPortableAppName)},
          .config = PortableConfigFromWebConfig(cfg)};
}

base::Result<PortableExport> DecodePortableExport(std::string_view bytes) {
  // One parse serves both the check and the strict read.
  const base::Result<base::json::FirstValue> first = base::json::DecodeFirst(bytes);
  // Runs before the strict read, so a collections file gets this message instead of whatever
  // decode error it would otherwise raise.
  if (IsCollectionsExport(bytes, first)) {
    return base::NewError(
        "this file is a collections export, not a settings export. Use Import Settings with an "
        "Talvor settings export file");
  }
  PortableExport out;
  // Decode failures are prefixed "invalid portable config JSON: ", while a second value after the
  // object gives the single-object message alone.
  TALVOR_RETURN_IF_ERROR(DecodeSingleObject(bytes, first, "invalid portable config JSON",
                                            "portable config must contain a single JSON object",
                                            [&](const Value& v) { return ReadExport(v, out); }));
  // Checked only after the strict read succeeds, so a file with version 2 and an unknown key
  // reports the decode error, not the version.
  if (out.version != kPortableExportVersion) {
    return base::Errorf("unsupported portable config version {}", out.version);
  }
  return out;
}

std::vector<PortableSectionSummary> PortableSectionSummaries(const PortableConfig& c) {
  const std::string_view hotkeys[] = {c.hotkey_toggle, c.hotkey_push_to_talk,
                                      c.hotkey_quick_capture, c.hotkey_cancel,
                                      c.hotkey_mode, c.hotkey_settings};
  // Counts the hotkeys whose text is not blank after trimming. With two of the six set, the
  // summary reads "2 shortcuts configured".
  std::size_t bound = 0;
  for (std::string_view h : hotkeys) bound += base::TrimSpace(h).empty() ? 0 : 1;
  const std::size_t providers = c.custom_llm_providers.size();
  const std::size_t words = c.vocabulary.size();
  const std::size_t replacements = c.replacements.size();
  const std::size_t modes = c.modes.size();

  // One summary per section key, in the fixed section order. A blank model, language or backend
  // falls back to "unset", "auto" or "none", so a config with all three blank shows "Model unset,
  // language auto" and "Backend none, 0 custom providers". The prompt is tested with empty() and
  // is not trimmed, so a prompt of spaces counts as set.
  return {
      {std::string(kPortableSectionGeneral), "General",
       fmt::format("Model {}, language {}", OrDefault(c.model, "unset"),
                   OrDefault(c.language, "auto"))},
      {std::string(kPortableSectionHotkeys), "Hotkeys",
       fmt::format("{} shortcut{} configured", bound, Plural(bound))},
      {std::string(kPortableSectionLLM), "LLM Cleanup",
       fmt::format("Backend {}, {} custom provider{}", OrDefault(c.llm_backend, "none"), providers,
                   Plural(providers))},
      {std::string(kPortableSectionGlobalText), "Global Cleanup",
       fmt::format("{} vocabulary item{}, {} replacement{}, prompt {}", words, Plural(words),
                   replacements, Plural(replacements), c.prompt.empty() ? "not set" : "set")},
      {std::string(kPortableSectionModes), "Modes", fmt::format("{} mode{}", modes, Plural(modes))},
  };
}

// Decodes strictly, then builds the preview. config goes through WebConfigFromPortableConfig and
// SanitizeImportedWebConfig, while sections and model ids come from the file's PortableConfig as
// written. Designated initializers run in order and only exported_at and app are moved from, so
// the later uses of file.config see it intact. credential_followup stays empty for the caller to
// fill.
base::Result<PortablePreview> PreviewPortableImport(std::string_view bytes) {
  TALVOR_ASSIGN_OR_RETURN(PortableExport file, DecodePortableExport(bytes));
  return PortablePreview{
      .version = file.version,
      .exported_at = std::move(file.exported_at),
      .app = std::move(file.app),
      .config = SanitizeImportedWebConfig(WebConfigFromPortableConfig(file.config)),
      .sections = PortableSectionSummaries(file.config),
      .referenced_model_ids = ReferencedModelIDs(file.config),
      .credential_followup = {},
  };
}

}  // namespace talvor::config
