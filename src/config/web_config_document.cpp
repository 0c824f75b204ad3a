/*
 * Writes the settings file from the settings page's record. SettingsToWrite merges the record, the
 * normalized custom providers and what must come from the current file (models_dir, unset logging,
 * legacy rule packages) into a Raw. SettingsDocument turns that Raw into a YAML mapping in a fixed
 * key order and leaves out empty, zero and unset values except where a key must stay.
 * WithSectionComments puts head comments on the top-level sections. EncodeSettingsDocument runs
 * the last two, decodes the text, emits it again, and returns the text only when both emits match.
 */
#include "config/web_config_document.h"

#include <optional>
#include <string>
#include <utility>

#include "base/strings.h"
#include "config/settings_yaml.h"

namespace talvor::config {
namespace {

// Switches that are on unless the file says otherwise: written only when off.
std::optional<bool> OffOnly(bool on) { return on ? std::nullopt : std::optional<bool>(false); }

using N = YamlNode;

// Adds key: value unless the value is empty.
void AddText(N& m, std::string_view key, const std::string& value) {
  if (!value.empty()) m.Add(key, N::Text(value));
}
// Zero is left out, so log_max_backups 0 writes no key at all.
void AddInt(N& m, std::string_view key, std::int64_t value) {
  if (value != 0) m.Add(key, N::Int(value));
}
// Only true is written; false appears in the file as a missing key.
void AddTrue(N& m, std::string_view key, bool value) {
  if (value) m.Add(key, N::Bool(true));
}
// Unlike AddTrue, both values are written and only nullopt is left out. Through OffOnly, on gives
// nullopt and no key, while off gives smart_paste: false.
void AddOptional(N& m, std::string_view key, const std::optional<bool>& value) {
  if (value) m.Add(key, N::Bool(*value));
}
// Prompts go out as literal blocks so their line breaks stay as written; an empty prompt is left
// out.
void AddPrompt(N& m, std::string_view key, const std::string& prompt) {
  if (!prompt.empty()) m.Add(key, N::LiteralString(prompt));
}

// Every string becomes one item, empty ones included, so the list keeps its length and order.
N TextList(const std::vector<std::string>& list) {
  N seq = N::Sequence();
  for (const std::string& s : list) seq.Append(N::Text(s));
  return seq;
}
void AddTextList(N& m, std::string_view key, const std::vector<std::string>& list) {
  if (!list.empty()) m.Add(key, TextList(list));
}

// from and to are written even when empty; disabled is written only when true.
N ReplacementNode(const mode::Replacement& r) {
  N m = N::Mapping();
  m.Add("from", N::Text(r.from)).Add("to", N::Text(r.to));
  AddTrue(m, "disabled", r.disabled);
  return m;
}

// An empty list writes no key at all. Otherwise `node` maps each item, in order, to its own node.
template <class T, class F>
void AddList(N& m, std::string_view key, const std::vector<T>& list, F node) {
  if (list.empty()) return;
  N seq = N::Sequence();
  for (const T& item : list) seq.Append(node(item));
  m.Add(key, std::move(seq));
}

// bundle_id is always written; name, path and url_pattern only when set.
N AppNode(const mode::AppBinding& a) {
  N m = N::Mapping();
  m.Add("bundle_id", N::Text(a.bundle_id));
  AddText(m, "name", a.name);
  AddText(m, "path", a.path);
  AddText(m, "url_pattern", a.url_pattern);
  return m;
}

// Shared by claude and openai. api_key is written even when empty, and SettingsToWrite blanks it,
// so the file always shows api_key: "".
N HostedNode(const HostedLLMRaw& s) {
  N m = N::Mapping();
  m.Add("api_key", N::Text(s.api_key))
      .Add("model", N::Text(s.model))
      .Add("timeout_seconds", N::Int(s.timeout_seconds))
      .Add("max_output_tokens", N::Int(s.max_output_tokens));
  return m;
}

// Unlike HostedNode, base_url is written only when set. SettingsToWrite sets it to "", so a
// base_url from the page never reaches the file.
N GrokNode(const GrokRaw& s) {
  N m = N::Mapping();
  m.Add("api_key", N::Text(s.api_key)).Add("model", N::Text(s.model));
  AddText(m, "base_url", s.base_url);
  m.Add("timeout_seconds", N::Int(s.timeout_seconds))
      .Add("max_output_tokens", N::Int(s.max_output_tokens));
  return m;
}

// model and host are written even when empty, as in the defaults' model: "".
N OllamaNode(const OllamaRaw& s) {
  N m = N::Mapping();
  m.Add("model", N::Text(s.model))
      .Add("host", N::Text(s.host))
      .Add("timeout_seconds", N::Int(s.timeout_seconds));
  return m;
}

// Every field except api_key is written even when empty; api_key only when set.
N ProviderNode(const LLMProviderRaw& p) {
  N m = N::Mapping();
  m.Add("name", N::Text(p.name))
      .Add("provider_id", N::Text(p.provider_id))
      .Add("protocol", N::Text(p.protocol))
      .Add("base_url", N::Text(p.base_url))
      .Add("model_endpoint_path", N::Text(p.model_endpoint_path))
      .Add("chat_endpoint_path", N::Text(p.chat_endpoint_path))
      .Add("auth_mode", N::Text(p.auth_mode));
  AddText(m, "api_key", p.api_key);
  m.Add("selected_model", N::Text(p.selected_model))
      .Add("timeout_seconds", N::Int(p.timeout_seconds))
      .Add("max_output_tokens", N::Int(p.max_output_tokens));
  return m;
}

// enabled is written whether true or false. author, description, version, vocabulary and
// replacements are written only when set.
N RulePackageNode(const RulePackage& p) {
  N m = N::Mapping();
  m.Add("id", N::Text(p.id)).Add("name", N::Text(p.name));
  AddText(m, "author", p.author);
  AddText(m, "description", p.description);
  AddText(m, "version", p.version);
  m.Add("enabled", N::Bool(p.enabled));
  AddTextList(m, "vocabulary", p.vocabulary);
  AddList(m, "replacements", p.replacements, ReplacementNode);
  return m;
}

// toggle_recording, cancel_recording and change_mode are always written, so an empty toggle reads
// back as an empty binding rather than a missing key. The other three appear only when set.
N HotkeysNode(const HotkeysRaw& h) {
  N m = N::Mapping();
  m.Add("toggle_recording", N::Text(h.toggle_recording));
  AddText(m, "push_to_talk", h.push_to_talk);
  AddText(m, "quick_capture", h.quick_capture);
  m.Add("cancel_recording", N::Text(h.cancel_recording))
      .Add("change_mode", N::Text(h.change_mode));
  AddText(m, "open_settings", h.open_settings);
  return m;
}

// id and name are always written, translate and private only when true, and the prompt as a
// literal block.
N ModeNode(const ModeRaw& mode) {
  N m = N::Mapping();
  m.Add("id", N::Text(mode.id)).Add("name", N::Text(mode.name));
  AddText(m, "language", mode.language);
  AddTrue(m, "translate", mode.translate);
  AddTrue(m, "private", mode.is_private);
  AddPrompt(m, "prompt", mode.prompt);
  AddTextList(m, "vocabulary", mode.vocabulary);
  AddList(m, "replacements", mode.replacements, ReplacementNode);
  AddList(m, "apps", mode.apps, AppNode);
  return m;
}

// enabled and include_subfolders are written both ways; llm_cleanup only when it holds a value.
N WatchFolderNode(const WatchFolderRaw& f) {
  N m = N::Mapping();
  m.Add("id", N::Text(f.id))
      .Add("name", N::Text(f.name))
      .Add("path", N::Text(f.path))
      .Add("enabled", N::Bool(f.enabled))
      .Add("include_subfolders", N::Bool(f.include_subfolders))
      .Add("mode_ref", N::Text(f.mode_ref));
  AddText(m, "model_override", f.model_override);
  AddText(m, "output_dir", f.output_dir);
  AddTextList(m, "export_formats", f.export_formats);
  AddOptional(m, "llm_cleanup", f.llm_cleanup);
  return m;
}

}  // namespace

// Copying from `cfg` field by field is the rule. `current` supplies only models_dir, the fallback
// logging values and, with keep_legacy_rule_packages, the rule packages. Normalizers run here, so
// the returned Raw is already in written form.
Raw SettingsToWrite(const WebConfig& cfg, const Raw& current,
                    const std::vector<WebProviderEntry>& providers,
                    bool keep_legacy_rule_packages) {
  Raw out;
  out.model = cfg.model;
  out.language = cfg.language;
  out.models_dir = current.models_dir;
  out.max_recording_seconds = cfg.max_recording_seconds;
  out.model_unload_timeout_seconds = cfg.model_unload_timeout_seconds;
  out.max_history_entries = cfg.max_history_entries;

  // A record that leaves logging unset keeps the file's values.
  out.log_level = base::ToLower(base::TrimSpace(cfg.log_level));
  out.log_max_size_mb = cfg.log_max_size_mb;
  out.log_max_backups = cfg.log_max_backups;
  out.log_retention_days = cfg.log_retention_days;
  // Only a record with all four logging values unset takes the file's values. Setting just one
  // keeps the others as given: level debug with size, backups and retention all 0 gets size 10
  // from the default below and leaves backups and retention at 0.
  if (out.log_level.empty() && out.log_max_size_mb == 0 && out.log_max_backups == 0 &&
      out.log_retention_days == 0) {
    out.log_level = current.log_level;
    out.log_max_size_mb = current.log_max_size_mb;
    out.log_max_backups = current.log_max_backups;
    out.log_retention_days = current.log_retention_days;
  }
  // Defaults apply after the fallback, so an empty file with an unset record still gets a level
  // and a size. Backups and retention have no default and stay 0.
  if (out.log_level.empty()) out.log_level = kDefaultLogLevel;
  if (out.log_max_size_mb <= 0) out.log_max_size_mb = kDefaultLogMaxSizeMB;

  out.sound_enabled = cfg.sound_enabled;
  out.notifications_enabled = cfg.notifications_enabled;
  out.haptic_feedback = cfg.haptic_feedback;
  // On is the unset state for these two switches, so only off reaches the file.
  out.smart_paste = OffOnly(cfg.smart_paste);
  out.show_recording_hud = OffOnly(cfg.show_recording_hud);
  out.hud_layout = NormalizeHUDLayout(cfg.hud_layout);
  out.hud_style = NormalizeHUDStyle(cfg.hud_style);
  out.tray_style = NormalizeTrayStyle(cfg.tray_style);
  out.universal_clipboard = cfg.universal_clipboard;
  // Universal clipboard implies preserve_clipboard: universal true writes both as true even when
  // preserve was off.
  out.preserve_clipboard = cfg.preserve_clipboard || cfg.universal_clipboard;
  // BackendForWrittenProviders is given both the record's provider list and the entries that will
  // actually be written, not the record's backend alone.
  out.llm_backend = BackendForWrittenProviders(cfg.llm_backend, cfg.custom_llm_providers, providers);

  // All three api_keys are blank whatever the record holds. Grok's base_url is also dropped, even
  // when the file had one.
  out.claude = {.api_key = "",
                .model = cfg.claude_model,
                .timeout_seconds = cfg.claude_timeout_seconds,
                .max_output_tokens = cfg.claude_max_output_tokens};
  out.ollama = {.model = cfg.ollama_model,
                .host = cfg.ollama_host,
                .timeout_seconds = cfg.ollama_timeout_seconds};
  out.openai = {.api_key = "",
                .model = cfg.openai_model,
                .timeout_seconds = cfg.openai_timeout_seconds,
                .max_output_tokens = cfg.openai_max_output_tokens};
  out.grok = {.api_key = "",
              .model = cfg.grok_model,
              .base_url = "",
              .timeout_seconds = cfg.grok_timeout_seconds,
              .max_output_tokens = cfg.grok_max_output_tokens};
  // The entries keep the ids that normalization gave them; the record's own provider list is not
  // written.
  out.custom_llm_providers.reserve(providers.size());
  for (const WebProviderEntry& p : providers) out.custom_llm_providers.push_back(p.entry);
  // The record's rule packages are never written. Only the file's are, and only while the caller
  // keeps them.
  if (keep_legacy_rule_packages) out.rule_packages = current.rule_packages;

  // push_to_talk, quick_capture and open_settings are trimmed, so blank values become unset and
  // drop out. The three keys that are always written keep their values exactly as given.
  out.hotkeys = {.toggle_recording = cfg.hotkey_toggle,
                 .push_to_talk = base::Trimmed(cfg.hotkey_push_to_talk),
                 .quick_capture = base::Trimmed(cfg.hotkey_quick_capture),
                 .cancel_recording = cfg.hotkey_cancel,
                 .change_mode = cfg.hotkey_mode,
                 .open_settings = base::Trimmed(cfg.hotkey_settings)};
  out.replacements = cfg.replacements;
  out.modes = WebModesToRaws(cfg.modes);
  out.watch_folders = NormalizeWebWatchFolders(cfg.watch_folders);
  out.prompt = cfg.prompt;
  out.vocabulary = cfg.vocabulary;
  return out;
}

// The order of the Add calls below is the key order of the written file.
YamlNode SettingsDocument(const Raw& out) {
  N doc = N::Mapping();
  doc.Add("model", N::Text(out.model)).Add("language", N::Text(out.language));
  AddText(doc, "models_dir", out.models_dir);
  doc.Add("max_recording_seconds", N::Int(out.max_recording_seconds))
      .Add("model_unload_timeout_seconds", N::Int(out.model_unload_timeout_seconds))
      .Add("max_history_entries", N::Int(out.max_history_entries));
  AddText(doc, "log_level", out.log_level);
  AddInt(doc, "log_max_size_mb", out.log_max_size_mb);
  AddInt(doc, "log_max_backups", out.log_max_backups);
  AddInt(doc, "log_retention_days", out.log_retention_days);
  AddOptional(doc, "sound_enabled", out.sound_enabled);
  AddOptional(doc, "notifications_enabled", out.notifications_enabled);
  AddOptional(doc, "haptic_feedback", out.haptic_feedback);
  AddOptional(doc, "smart_paste", out.smart_paste);
  AddOptional(doc, "show_menu_bar", out.show_menu_bar);
  AddOptional(doc, "show_recording_hud", out.show_recording_hud);
  AddText(doc, "hud_layout", out.hud_layout);
  AddText(doc, "hud_style", out.hud_style);
  AddText(doc, "tray_style", out.tray_style);
  AddTrue(doc, "universal_clipboard", out.universal_clipboard);
  AddTrue(doc, "preserve_clipboard", out.preserve_clipboard);
  AddText(doc, "llm_backend", out.llm_backend);
  // These four blocks are written whatever they hold, even when every value inside is empty.
  doc.Add("claude", HostedNode(out.claude))
      .Add("ollama", OllamaNode(out.ollama))
      .Add("openai", HostedNode(out.openai))
      .Add("grok", GrokNode(out.grok));
  // An empty list leaves no key, so a file with no modes has no modes: line.
  AddList(doc, "custom_llm_providers", out.custom_llm_providers, ProviderNode);
  AddList(doc, "rule_packages", out.rule_packages, RulePackageNode);
  doc.Add("hotkeys", HotkeysNode(out.hotkeys));
  AddList(doc, "replacements", out.replacements, ReplacementNode);
  AddList(doc, "modes", out.modes, ModeNode);
  AddList(doc, "watch_folders", out.watch_folders, WatchFolderNode);
  AddPrompt(doc, "prompt", out.prompt);
  AddTextList(doc, "vocabulary", out.vocabulary);
  return doc;
}

// Walks the root's entries once, in order. General, Hotkeys and Modes go on their fixed keys. The
// LLM comment goes on the first of llm_backend, claude, openai, grok or custom_llm_providers
// found, and the cleanup comment on the first of prompt or vocabulary; the two flags stop a second
// one. With no llm_backend key, claude gets # LLM Cleanup.
void WithSectionComments(YamlNode& root) {
  if (root.kind() != YamlNode::Kind::kMapping) return;
  bool llm_done = false;
  bool cleanup_done = false;
  for (YamlNode::Entry& e : root.entries()) {
    const std::string_view k = e.key;
    if (k == "model") {
      e.head_comment = "# General";
    } else if (!llm_done && (k == "llm_backend" || k == "claude" || k == "openai" ||
                             k == "grok" || k == "custom_llm_providers")) {
      e.head_comment = "# LLM Cleanup";
      llm_done = true;
    } else if (k == "hotkeys") {
      e.head_comment = "# Hotkeys";
    } else if (k == "modes") {
      e.head_comment = "# Modes";
    } else if (!cleanup_done && (k == "prompt" || k == "vocabulary")) {
      e.head_comment = "# Global Cleanup";
      cleanup_done = true;
    }
  }
}

namespace {

// Shared by the first encode and the read-back check, so both texts are built the same way.
std::string EmitCommented(const Raw& out) {
  YamlNode doc = SettingsDocument(out);
  WithSectionComments(doc);
  return EmitYaml(doc);
}

}  // namespace

// The read-back guards the user's file: a document the loader would take differently is never
// written over it.
base::Result<std::string> EncodeSettingsDocument(const Raw& out) {
  std::string text = EmitCommented(out);
  Raw back;
  // When the decoder rejects the text, the decoder's error is returned, wrapped.
  if (base::Error err = DecodeSettingsYAML(text, back)) {
    return base::Errorf("config: marshal for WriteWebConfig: {}", err);
  }
  // Emitting the decoded Raw again and comparing the text catches any value that reads back
  // changed, in type or in text. The caller then gets an error instead of the text.
  if (EmitCommented(back) != text) {
    return base::NewError(
        "config: marshal for WriteWebConfig: the document does not read back as written");
  }
  return text;
}

}  // namespace talvor::config
