/*
 * Builds the program's help text from a fixed, ordered table. Each entry is a command line, an
 * indented option of the command above it, a continuation line, or the single download-model line
 * whose description is built at run time. helpText walks the table once and lets AppendEntry pad
 * each usage out to a description column. Continuation lines reuse the column of the most recent
 * command, so their text lines up under that command's description. A short global options section
 * ends the text.
 */
#include "cli/help.h"

#include <string_view>

#include "base/strings.h"
#include "models/catalog.h"

namespace talvor::cli {
namespace {

// How helpText lays out an entry: indent, column, and whether usage or description holds the
// printed text.
enum LineKind { kCommand, kOption, kContinuation, kDownloadModel };

// Both views refer to string literals in kEntries, so they stay valid for the whole program and
// the table can be constexpr.
struct Entry {
  LineKind kind;
  std::string_view usage;
  std::string_view description;
};

// Descriptions of commands start in column 41, of options two columns further right.
constexpr std::size_t kCommandColumn = 40;
// Options are indented 4 instead of 2. Their descriptions move two columns right as well, keeping
// the same gap after the indent as commands have.
constexpr std::size_t kOptionColumn = 42;

// Order is the layout: each option or continuation belongs to the nearest command above it, so
// options repeated under several commands are listed once per command. In a kContinuation entry
// the text sits in usage and description is empty; helpText prints it as the description. The
// kDownloadModel entry leaves description empty because helpText builds it.
constexpr Entry kEntries[] = {
    {kCommand, "talvor", "launch the menubar app"},
    {kCommand, "talvor transcribe <file>", "transcribe an audio or video file"},
    {kOption, "--mode <name>", "mode to use (default: current active mode)"},
    {kOption, "--model <model-id>", "override the default model for this transcription only"},
    {kOption, "--out-dir <path>", "write exports to this folder (default: beside source file)"},
    {kOption, "--format <fmt>", "export format(s): srt, vtt, json, md"},
    {kOption, "--llm <on|off>", "control LLM cleanup for this batch (JSON/Markdown exports only)"},
    {kOption, "--no-history", "do not save this batch to history"},
    {kOption, "--no-llm", "skip LLM cleanup (JSON/Markdown exports only), output raw text"},
    {kCommand, "talvor reprocess <id|latest>", "reprocess an existing transcript with LLM cleanup"},
    {kOption, "--mode <name|id>", "explicit target mode"},
    {kOption, "--mode-source <source>", "original | current (default: original)"},
    {kOption, "--replacement-source <source>", "original | current (default: original)"},
    {kOption, "--llm <mode>", "original | on | off (default: original)"},
    {kDownloadModel, "talvor download-model [model-id]", ""},
    {kContinuation, "recommended multilingual: small", ""},
    {kContinuation, "best multilingual accuracy: medium", ""},
    {kContinuation, "advanced multilingual: large-v3", ""},
    {kContinuation, "english-only: distil-large-v3.5-q4_0 | distil-large-v3.5-q5_0 | distil-large-v3.5-q8_0", ""},
    {kCommand, "talvor model list", "list currently installed Whisper models"},
    {kCommand, "talvor model remove <id>", "delete one installed Whisper model"},
    {kCommand, "talvor history [n]", "print recent transcriptions with optional search/filters"},
    {kOption, "--mode <name>", "filter by mode name"},
    {kOption, "--q <text>", "full-text search query"},
    {kOption, "--source <source>", "filter by source (voice, text, transcribe, or quick_capture)"},
    {kOption, "--range <range>", "today, this_week, or YYYY-MM-DD/YYYY-MM-DD"},
    {kCommand, "talvor history delete <id|latest>", "delete one saved transcript"},
    {kCommand, "talvor import-text [text]", "process external text and save it to history"},
    {kOption, "\"some quick note\"", "process inline text directly"},
    {kOption, "--stdin", "read text from stdin"},
    {kOption, "--file <path>", "read text from a file"},
    {kOption, "--mode <name|id>", "mode to use (default: last active mode)"},
    {kOption, "--llm <on|off>", "override cleanup for this import"},
    {kOption, "--source <source>", "source label (default: text; voice|text|transcribe|quick_capture)"},
    {kCommand, "talvor process [text]", "process text without writing to history"},
    {kOption, "--stdin", "read text from stdin"},
    {kOption, "--file <path>", "read text from a file"},
    {kOption, "--mode <name|id>", "mode to use (default: last active mode)"},
    {kOption, "--llm <on|off>", "override cleanup for this processing run"},
    {kCommand, "talvor cleanup status", "show global LLM cleanup state"},
    {kCommand, "talvor cleanup on|off", "enable or disable global LLM cleanup"},
    {kCommand, "talvor cleanup toggle", "toggle global LLM cleanup"},
    {kContinuation, "syncs the running app when available", ""},
    {kCommand, "talvor dictation start", "start live dictation in the running app"},
    {kOption, "--mode <name|id>", "one-shot mode override for the next dictation only"},
    {kOption, "--llm <on|off>", "one-shot cleanup override for the next dictation only"},
    {kCommand, "talvor dictation stop", "stop live dictation in the running app"},
    {kCommand, "talvor dictation status", "show live dictation state from the running app"},
    {kCommand, "talvor quick-capture start", "start recording a thought or idea for history"},
    {kOption, "--mode <name|id>", "one-shot mode override for the next capture only"},
    {kOption, "--llm <on|off>", "one-shot cleanup override for the next capture only"},
    {kCommand, "talvor quick-capture stop", "stop and save the capture to history"},
    {kCommand, "talvor quick-capture status", "show live recording state from the running app"},
    {kCommand, "talvor semantic status", "show optional local semantic index status"},
    {kCommand, "talvor semantic rebuild", "rebuild local semantic history and collection profiles"},
    {kOption, "--limit <n>", "optionally index only the newest n history items"},
    {kCommand, "talvor semantic search <query>", "search history with local semantic similarity"},
    {kOption, "--limit <n>", "number of results to return (default: 10)"},
    {kCommand, "talvor migrate status", "show embedded history migration status"},
    {kCommand, "talvor migrate up", "apply pending embedded history migrations"},
    {kCommand, "talvor migrate create <name>", "create a new sequential history SQL migration"},
    {kCommand, "talvor replacement list", "list deterministic replacements"},
    {kOption, "--global", "only show global replacements"},
    {kOption, "--mode <name|id>", "only show replacements for one mode"},
    {kCommand, "talvor replacement add", "add a deterministic replacement"},
    {kOption, "--global", "target the global replacement list"},
    {kOption, "--mode <name|id>", "target one mode's replacement list"},
    {kOption, "--from <text>", "text to match"},
    {kOption, "--to <text>", "literal replacement text"},
    {kCommand, "talvor replacement remove", "remove a deterministic replacement"},
    {kOption, "--global", "target the global replacement list"},
    {kOption, "--mode <name|id>", "target one mode's replacement list"},
    {kOption, "--from <text>", "text to match"},
    {kOption, "--to <text>", "optional replacement text to disambiguate"},
    {kCommand, "talvor rule-package list", "list installed community rule packages"},
    {kCommand, "talvor rule-package show <id>", "inspect one installed rule package"},
    {kCommand, "talvor rule-package preview <file>", "inspect a package JSON before import"},
    {kCommand, "talvor rule-package import <file>", "install or update a package from JSON"},
    {kCommand, "talvor rule-package export", "export current direct global rules as a shareable package"},
    {kOption, "--name <name>", "package name"},
    {kOption, "--id <id>", "optional kebab-case package id"},
    {kOption, "--author <name>", "optional author label"},
    {kOption, "--description <text>", "optional description"},
    {kOption, "--version <semver>", "optional package version"},
    {kOption, "--out <path>", "optional output file (default: stdout)"},
    {kCommand, "talvor rule-package enable <id>", "enable an installed package"},
    {kCommand, "talvor rule-package disable <id>", "disable an installed package"},
    {kCommand, "talvor rule-package remove <id>", "remove an installed package"},
    {kCommand, "talvor mode-package list", "list installed community mode packages"},
    {kCommand, "talvor mode-package show <id>", "inspect one installed community mode package"},
    {kCommand, "talvor mode-package preview <file>", "inspect a mode package JSON before import"},
    {kCommand, "talvor mode-package import <file>", "install or update a mode package from JSON"},
    {kCommand, "talvor mode-package export", "export one local mode as a shareable package"},
    {kOption, "--mode <name|id>", "local mode to export"},
    {kOption, "--name <name>", "package name"},
    {kOption, "--id <id>", "optional kebab-case package id"},
    {kOption, "--author <name>", "optional author label"},
    {kOption, "--description <text>", "optional description"},
    {kOption, "--version <semver>", "optional package version"},
    {kOption, "--out <path>", "optional output file (default: stdout)"},
    {kCommand, "talvor mode-package enable <id>", "enable an installed mode package"},
    {kCommand, "talvor mode-package disable <id>", "disable an installed mode package"},
    {kCommand, "talvor mode-package remove <id>", "remove an installed mode package"},
    {kCommand, "talvor mode list", "list current modes"},
    {kCommand, "talvor mode show <name|id>", "show one current mode"},
    {kCommand, "talvor mode current", "show the current active manual mode"},
    {kCommand, "talvor mode set <name|id>", "change the active manual mode"},
    {kCommand, "talvor watch list", "list configured watch folders"},
    {kCommand, "talvor watch add <path>", "add a watch folder"},
    {kOption, "--output-dir <path>", "optional export folder for watched outputs"},
    {kOption, "--format <fmt>", "export format(s): srt, vtt, json, md"},
    {kOption, "--llm <on|off>", "control watched-folder LLM cleanup (JSON/Markdown exports only)"},
    {kCommand, "talvor watch remove <name|id>", "remove a watch folder"},
    {kCommand, "talvor watch enable <name|id>", "enable a watch folder"},
    {kCommand, "talvor watch disable <name|id>", "disable a watch folder"},
    {kCommand, "talvor watch set <name|id>", "update watch folder mode or model"},
    {kCommand, "talvor watch scan [name|id]", "scan one watch folder or all enabled folders now"},
    {kCommand, "talvor watch reset <name|id>", "re-transcribe source media previously seen for a watch folder"},
    {kContinuation, "automatic background watching requires the app to be open", ""},
    {kCommand, "talvor mcp", "start the MCP stdio server"},
    {kCommand, "talvor mcp --install [client...]", "install Talvor into supported MCP clients"},
    {kContinuation, "supported: claude, claude-code, cursor, windsurf, codex, all", ""},
    {kCommand, "talvor config repair", "back up a broken config and restore a repaired one"},
    {kCommand, "talvor version", "show the app version"},
    {kCommand, "talvor help", "show this help"},
};

// Pads indent plus usage with spaces up to column, then appends the description and a newline. For
// example, "talvor" at indent 2 makes 8 characters, so 32 spaces follow and the description starts
// in column 41. A usage that already reaches or passes the column gets a single space instead, so
// the description is pushed right rather than touching the usage.
void AppendEntry(std::string& out, std::size_t indent, std::string_view usage, std::size_t column,
                 std::string_view description) {
  std::string line(indent, ' ');
  line += usage;
  // A line exactly column long takes the else branch, so one space still separates it from the
  // description.
  if (line.size() < column) line.append(column - line.size(), ' ');
  else line += ' ';
  out += line;
  out += description;
  out += '\n';
}

}  // namespace

// Returns the full help text; each call rebuilds it, including the model list from the catalog.
std::string helpText() {
  std::string out = "Talvor \u2014 local voice transcription for macOS\n\nUsage:\n";
  // Column used by continuation lines. Commands and the download-model line reset it; options
  // leave it alone, so a continuation after options still aligns with its command.
  std::size_t column = kCommandColumn;
  for (const Entry& e : kEntries) {
    switch (e.kind) {
      case kCommand:
        column = kCommandColumn;
        AppendEntry(out, 2, e.usage, column, e.description);
        break;
      case kOption:
        AppendEntry(out, 4, e.usage, kOptionColumn, e.description);
        break;
      case kContinuation:
        // With indent 0 and no usage, the line is 40 spaces, so the text starts where command
        // descriptions start.
        AppendEntry(out, 0, "", column, e.usage);
        break;
      case kDownloadModel:
        column = kCommandColumn;
        // The description is a temporary string that outlives the call, because the string_view
        // parameter only needs it until the end of the full expression. The model IDs are joined
        // with "|" into the text.
        AppendEntry(out, 2, e.usage, column,
                    "download a Whisper model (" + base::Join(models::IDs(), "|") + ", default: small)");
        break;
    }
  }
  // Global options come after every subcommand entry.
  out += "\nOptions:\n";
  out += "  -config <path>   path to config.yaml (default: ~/Library/Application Support/Talvor/config.yaml)\n";
  return out;
}

}  // namespace talvor::cli
