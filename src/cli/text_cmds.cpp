/*
 * Implements the process and import-text commands. Both parse the same flags and read their text
 * through ParseAndRead, which picks standard input, inline words or a file. ParseAndRead stops
 * early with an exit status on a flag error, an input conflict, a read failure or blank text.
 * runProcess then loads the configuration, runs the text through processTextInputWithOptions and
 * prints the result. runImportText also opens the history before any processing and stores the
 * entry through importProcessedText. A failed LLM cleanup only adds a warning, and the pre-LLM
 * text is used with status 0.
 */
#include "cli/text_cmds.h"

#include <cerrno>
#include <memory>

#include <fmt/format.h>

#include "base/oserror.h"
#include "base/strings.h"
#include "cli/flags.h"
#include "history/source.h"
#include "store/read_file.h"

namespace talvor::cli {
namespace {

// Reads in 64 KiB chunks until a short read, which fread returns both at end of file and on an
// error; ferror then tells the two apart. The error is reported against /dev/stdin whatever stream
// was passed, and any text read before the error is dropped.
base::Result<std::string> ReadStream(std::FILE* in) {
  std::string text;
  char buf[65536];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, in);
    text.append(buf, n);
    // A full buffer loops again, so a stream of exactly 65536 bytes costs one more fread that
    // returns 0 and then breaks.
    if (n < sizeof buf) break;
  }
  if (std::ferror(in)) return base::PathError("read", "/dev/stdin", errno);
  return text;
}

// What the two commands share: their flags, the input choice and the read.
struct TextCommand {
  std::string_view name;   // "process" or "import-text"
  std::string_view usage;  // the first usage line
  std::string_view llm_help;
  std::string_view read_error;   // "error: read process text"
  std::string_view empty_error;  // "error: process text is empty"
  // Only import-text registers --source; for process, ParsedText::source stays empty.
  bool with_source;
};

constexpr TextCommand kProcess{
    "process",
    "usage: talvor process [text] [--mode <name|id>] [--llm <on|off>] [--stdin | --file <path>] [--config <path>]\n",
    "LLM cleanup mode for this processing run: on or off",
    "error: read process text",
    "error: process text is empty",
    false,
};

constexpr TextCommand kImportText{
    "import-text",
    "usage: talvor import-text [text] [--mode <name|id>] [--llm <on|off>] [--source <source>] "
    "[--stdin | --file <path>] [--config <path>]\n",
    "LLM cleanup mode for this import: on or off",
    "error: read import text",
    "error: imported text is empty",
    true,
};

// While status is -1 the caller goes on; any value of 0 or more is the exit status to return at
// once, with the message already written to io.err.
struct ParsedText {
  int status = -1;  // set when the command is over
  std::string text;
  std::string mode, llm, source, config;
};

// Flag values live in storage owned by fs, so they are copied into ParsedText before fs goes out
// of scope at the end of this call.
ParsedText ParseAndRead(const TextCommand& cmd, const std::vector<std::string>& args, IO& io) {
  ParsedText p;
  FlagSet fs(std::string(cmd.name), ErrorHandling::kStopOnError);
  fs.SetOutput([&io](std::string_view s) { Write(io.err, s); });
  std::string* mode = fs.String("mode", "", "mode to use (default: last active mode)");
  std::string* llm = fs.String("llm", "", std::string(cmd.llm_help));
  std::string* source = nullptr;
  if (cmd.with_source) {
    source = fs.String("source", "text", "entry source label (voice, text, transcribe, or quick_capture)");
  }
  bool* use_stdin = fs.Bool("stdin", false, "read text from stdin");
  std::string* file = fs.String("file", "", "read text from a file");
  std::string* config_path = fs.String("config", "", std::string(kConfigHelp));
  fs.SetUsage([&] { Write(io.err, std::string(cmd.usage) + fs.FlagUsages()); });

  // StatusFor maps the parse result to the exit status; the tests expect 2 for an unknown flag and
  // 0 for --help.
  if (base::Error err = fs.Parse(args)) {
    p.status = FlagSet::StatusFor(err);
    return p;
  }
  // A conflict or no input at all shows the usage, not the reason.
  auto from_stdin = resolveCLITextInputUseStdin(*use_stdin, *file, fs.Args());
  if (!from_stdin) {
    fs.Usage();
    p.status = 1;
    return p;
  }
  // readImportText is only reached once the resolver has settled the source, so it never sees
  // conflicting choices.
  auto text = readImportText(io, *from_stdin, *file, fs.Args());
  if (!text) {
    Write(io.err, fmt::format("{}: {}\n", cmd.read_error, text.error()));
    p.status = 1;
    return p;
  }
  // Whitespace-only text such as "  \n\t " is refused here, before mustLoadConfig, so blank input
  // never touches the configuration; the text that goes on is not trimmed.
  if (base::TrimSpace(*text).empty()) {
    Write(io.err, std::string(cmd.empty_error) + "\n");
    p.status = 1;
    return p;
  }
  p.text = std::move(*text);
  p.mode = *mode;
  p.llm = *llm;
  if (source) p.source = *source;
  p.config = *config_path;
  return p;
}

// The pipeline reports a failed LLM call in cleanup_error instead of failing; the caller still
// exits 0 and prints the pre-cleanup text.
void WarnCleanupFailed(IO& io, const processing::Result& result) {
  if (!result.cleanup_error.empty()) {
    Write(io.err, fmt::format("warning: cleanup failed, using pre-LLM text: {}\n", result.cleanup_error));
  }
}

}  // namespace

// Precedence is use_stdin first, then any inline words joined by single spaces ("remember", "the",
// "milk" gives "remember the milk"), and only then the file path.
base::Result<std::string> readImportText(IO& io, bool use_stdin, std::string_view file,
                                         const std::vector<std::string>& words) {
  if (use_stdin) return ReadStream(io.in);
  if (!words.empty()) return base::Join(words, " ");
  return store::ReadFile(file);
}

// The mode is resolved before the cleanup switch, so a bad --mode is reported even when --llm is
// also wrong. The options are kept beside the result because BuildHistoryEntry needs both.
base::Result<ProcessedText> processTextInputWithOptions(const config::Manager& cfg, std::string_view text,
                                                        std::string_view mode_ref, std::string_view llm) {
  auto m = resolveCLIMode(cfg, mode_ref);
  if (!m) return m.error();
  auto enabled = resolveCLICleanupEnabled(cfg, llm);
  if (!enabled) return enabled.error();
  ProcessedText out;
  out.options = buildCLIProcessingOptions(cfg, *enabled, *m);
  out.result = processing::ProcessText(text, out.options);
  return out;
}

base::Result<ImportedText> importProcessedText(const config::Manager& cfg, history::Log& log, std::string_view text,
                                               std::string_view mode_ref, std::string_view llm,
                                               std::string_view source, const base::Time& now) {
  auto processed = processTextInputWithOptions(cfg, text, mode_ref, llm);
  if (!processed) return processed.error();
  // The duration is passed as 0 because text input has no audio; the tests read it back as
  // duration_ms 0.
  const history::Entry entry = processing::BuildHistoryEntry(now, source, 0, processed->result, processed->options);
  // A quick capture goes to the inbox as the tray's captures do.
  const int max_entries = static_cast<int>(cfg.MaxHistoryEntries());
  // Only a source that canonicalises to quick_capture goes to the inbox. Anything else, including
  // a label that does not canonicalise, goes to AddEntry, where the tests show "email" failing as
  // a history write.
  auto canonical = history::CanonicalSourceValue(source, true);
  auto id = canonical && *canonical == history::kSourceQuickCapture ? log.AddEntryToInbox(entry, max_entries)
                                                                    : log.AddEntry(entry, max_entries);
  if (!id) return base::Wrap(id.error(), "history write failed");
  return ImportedText{*id, std::move(processed->result)};
}

void printImportTextResult(std::FILE* out, std::int64_t id, std::string_view processed_text) {
  // An id below 1 prints no number: both 0 and -1 give "Imported text.", while 7 gives "Imported
  // as transcript #7.".
  std::string text = id < 1 ? std::string("Imported text.\n") : fmt::format("Imported as transcript #{}.\n", id);
  text.append(processed_text);
  text += '\n';
  Write(out, text);
}

int runProcess(const std::vector<std::string>& args) {
  IO io;
  return runProcess(args, io);
}

int runProcess(const std::vector<std::string>& args, IO& io) {
  ParsedText p = ParseAndRead(kProcess, args, io);
  // A status of 0 or more means ParseAndRead already finished the command, for --help as well as
  // for errors.
  if (p.status >= 0) return p.status;
  std::unique_ptr<config::Manager> cfg = mustLoadConfig(io, p.config);
  if (!cfg) return 1;
  warnIfConfigFallback(io, *cfg);

  auto processed = processTextInputWithOptions(*cfg, p.text, p.mode, p.llm);
  if (!processed) {
    Write(io.err, fmt::format("error: {}\n", processed.error()));
    return 1;
  }
  WarnCleanupFailed(io, processed->result);
  Write(io.out, processed->result.processed_text + "\n");
  return 0;
}

int runImportText(const std::vector<std::string>& args) {
  IO io;
  return runImportText(args, io);
}

int runImportText(const std::vector<std::string>& args, IO& io) {
  ParsedText p = ParseAndRead(kImportText, args, io);
  if (p.status >= 0) return p.status;
  std::unique_ptr<config::Manager> cfg = mustLoadConfig(io, p.config);
  if (!cfg) return 1;
  warnIfConfigFallback(io, *cfg);

  // Before any processing, so a history that does not open costs no LLM request.
  auto opened = history::Open(cfg->Dir());
  if (!opened) return fatalHistoryOpen(io, "error: open history", opened.error());
  std::unique_ptr<history::Log> log = std::move(*opened);

  auto imported = importProcessedText(*cfg, *log, p.text, p.mode, p.llm, p.source, base::Now());
  if (!imported) {
    Write(io.err, fmt::format("error: {}\n", imported.error()));
    return 1;
  }
  WarnCleanupFailed(io, imported->result);
  printImportTextResult(io.out, imported->id, imported->result.processed_text);
  return 0;
}

}  // namespace talvor::cli
