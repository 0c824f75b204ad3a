/*
 * Holds the configuration document written on first run as one raw string constant and hands it
 * out unchanged through DefaultConfigDocument. WriteDefaults writes it to disk sealed by
 * WriteSecureFile. Every active value in the text matches DefaultsTemplate, and the commented-out
 * custom provider and mode blocks become valid YAML once their leading "# " is removed; tests
 * decode both. The exact bytes are also compared with a golden file, so any edit to the text needs
 * the golden file changed too. The raw literal needs no escaping of quotes or #, and it starts
 * directly with the first comment line, so the document's first byte is '#'. Its em dash and arrow
 * are multi-byte UTF-8 characters, which tests look for.
 */
#include "config/defaults_text.h"

#include "config/credentials.h"
#include "config/envelope.h"

namespace talvor::config {
namespace {

// Every active value equals the defaults template's, so a fresh install behaves as the template.
constexpr std::string_view kDefaultConfig = R"yaml(# Talvor configuration
# All hotkeys are configurable below. Changes take effect as soon as you save this file — no restart needed.

model: small  # whisper model id, e.g. small, medium, distil-large-v3.5-q5_0 (English only)
language: auto  # app-wide Primary Language: auto (detect), es, en, or any other language code
models_dir: "~/.config/talvor/models"
max_recording_seconds: 120

# Unload the model from memory after this many seconds without a recording.
# 0 means the model stays loaded for as long as Talvor runs.
model_unload_timeout_seconds: 60

# Maximum number of history entries to keep; the oldest entries are pruned on each save.
# 0 means no limit. Uncomment the line below to change the limit.
# max_history_entries: 500

log_level: info  # info, or debug for more detail when reporting a problem
# Runtime logs are written to ./logs/talvor.log under the Application Support directory.
log_max_size_mb: 10
log_max_backups: 7
log_retention_days: 14

sound_enabled: true
notifications_enabled: true
haptic_feedback: true

# Smart paste inspects the text around the cursor before pasting, so inline dictation joins the
# surrounding text naturally. Standard paste is used when the target exposes no readable text.
# smart_paste: true
# Keep the menu bar item visible. The item is always shown; the key is kept for older files.
# show_menu_bar: true
# Show the recording HUD while Talvor is listening or transcribing. Set it to false to hide it.
# show_recording_hud: true
# HUD layout: full is a larger panel with labels; compact is a smaller panel with a state glyph and context.
# hud_layout: full
# HUD animation: ribbon is a mirrored waveform, bars are equaliser bars, orbs are pulsing dots.
# hud_style: ribbon
# Menu bar style: full shows the state glyph, mode and source detail; compact shows only the state glyph.
# tray_style: full
# Leave the transcript on the clipboard instead of restoring the previous clipboard contents.
# This is needed for cross-device clipboard workflows.
# preserve_clipboard: false
# Share transcriptions with your other Apple devices through the system's Universal Clipboard.
# Off by default, so that the clipboard stays on this Mac and is restored after each paste.
# When it is on, the transcript also stays on the clipboard after pasting, as if
# preserve_clipboard were on.
# universal_clipboard: false

# Global clean-up prompt. It overrides the built-in prompt for all modes that have no prompt of their own.
# Leave it commented out to use the built-in clean-up prompt.
# prompt: "Fix punctuation and capitalisation, remove filler words, and keep the speaker's wording."

# Global vocabulary: words listed here are more likely to be recognised, which helps with names and jargon.
# Keep the list to about 150 words; the recogniser's prompt is capped in tokens and longer lists are cut.
# A mode's own vocabulary list overrides this one for that mode.
# vocabulary:
#   - Kubernetes
#   - PostgreSQL
#   - gRPC

claude:
  api_key: ""  # leave empty to use the ANTHROPIC_API_KEY environment variable
  model: "claude-haiku-4-5-20251001"
  timeout_seconds: 15  # seconds to wait for a clean-up response
  max_output_tokens: 8192  # response budget of the clean-up; raise it for long transcripts

openai:
  api_key: ""  # leave empty to use the OPENAI_API_KEY environment variable
  model: "gpt-4o-mini"
  timeout_seconds: 15
  max_output_tokens: 8192

grok:
  api_key: ""  # leave empty to use the XAI_API_KEY environment variable
  model: "grok-4.20"
  base_url: "https://api.x.ai/v1"
  timeout_seconds: 15
  max_output_tokens: 8192

ollama:
  model: ""  # the name of a model you have pulled, e.g. llama3.2
  host: "http://127.0.0.1:11434"  # the local Ollama service
  timeout_seconds: 30

# Custom providers' API keys are migrated into the Keychain and are omitted from exported settings.
# custom_llm_providers:
#   - name: "OpenRouter"
#     provider_id: "openrouter"
#     protocol: "openai_compatible"
#     base_url: "https://openrouter.ai/api"
#     model_endpoint_path: "/v1/models"
#     chat_endpoint_path: "/v1/chat/completions"
#     auth_mode: "bearer"
#     api_key: ""  # moved into the Keychain on the next load
#     selected_model: ""  # pick one from the provider's model list in Settings
#     timeout_seconds: 15
#     max_output_tokens: 8192

hotkeys:
  toggle_recording: "option+space"
  cancel_recording: "esc"
  change_mode: "option+shift+k"
  # quick_capture: ""  # e.g. "ctrl+shift+n"
  # open_settings: ""  # for example "cmd+shift+comma"

# Custom modes. Each mode may override the clean-up prompt; leaving out prompt uses the built-in
# clean-up prompt. Per-mode language values:
#   global — use the Primary Language set above
#   detect — automatic language detection for this mode only
#   a language code such as es or en — always transcribe in that language
# modes:
#   - id: standard
#     name: Standard
#     language: global
#     translate: false
#   - id: es-en
#     name: "ES → EN"
#     language: es
#     translate: true  # the recogniser's own translation to English, no LLM involved
#   - id: formal
#     name: Formal Tone
#     language: detect
#     prompt: |
#       Rewrite the transcript in a formal, professional tone. Keep the meaning and the facts.
#   - id: bullets
#     name: Bullet List
#     language: global
#     prompt: |
#       Turn the transcript into a concise bullet list, one idea per bullet.
#   - id: developer
#     name: Developer
#     language: global
#     vocabulary:
#       - TypeScript
#       - Kubernetes
#       - PostgreSQL
)yaml";

}  // namespace

// The view points at a constexpr literal with static storage, so callers may keep it for the life
// of the process. Tests pin its length at 5580 bytes and its newline count at 136.
std::string_view DefaultConfigDocument() { return kDefaultConfig; }

base::Error WriteDefaults(std::string_view path) {
  // The store is made just for this write, and the shared_ptr keeps it alive until WriteSecureFile
  // returns, which receives only the raw pointer.
  const std::shared_ptr<CredentialStore> store = NewCredentialStore();
  return WriteDefaults(path, store.get());
}

// The fixed key account and file kind tie this file to one stored key, and ReadSecureFile rejects
// an envelope whose kind differs. WriteSecureFile may create that key only when path is missing or
// not yet an envelope. Writing defaults over an existing sealed config therefore uses its stored
// key, and fails rather than making a new key if that one is gone.
base::Error WriteDefaults(std::string_view path, CredentialStore* store) {
  // Atomic: a first run cut short leaves no config file rather than half of one.
  return WriteSecureFile(path, store, kConfigKeyAccount, kConfigFileKind, kDefaultConfig,
                         /*atomic=*/true);
}

}  // namespace talvor::config
