/*
 * Builds the native save and folder dialogs from external commands: AppleScript through osascript,
 * or zenity on Linux. Each runner issues one command and then turns its Completion into a path or
 * an error: the output is trimmed and a blank path is an error. For the save dialog a cancel maps
 * to errSaveDialogCanceled, while the folder chooser reports every failure the same way.
 * SystemDialogs picks the backend at each call and builds a short-lived runner over its own
 * proc::Runner, and saveFilePath applies its defaults before any runner sees the texts.
 */
#include "ui/dialogs.h"

#include "base/strings.h"
#include "proc/proc.h"

namespace talvor::ui {

// One shared object, so callers can match it with base::Is even after it has been wrapped.
const base::Error errSaveDialogCanceled = base::NewError("save dialog canceled");

namespace {

// An AppleScript string literal.
std::string ScriptLiteral(std::string_view s) {
  // Escapes only quotes and backslashes; for example C:\x becomes "C:\\x", surrounded by quotes.
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// What a failed run said: its trimmed output, else its own error text.
std::string FailureText(const proc::Completion& done) {
  // Prefers the command's own words, e.g. "no permission" from the output "  no permission  ";
  // with no output it falls back to the error, such as "exit status 2".
  std::string text(base::TrimSpace(done.output));
  return text.empty() ? done.err.message() : text;
}

// Called only after a successful run; a path made only of whitespace counts as empty.
base::Result<std::string> SavePathFrom(const proc::Completion& done) {
  std::string path(base::TrimSpace(done.output));
  if (path.empty()) return base::NewError("save dialog returned an empty path");
  return path;
}

base::Result<std::string> FolderPathFrom(const proc::Completion& done) {
  // The error is checked before the output, so any failure, a cancel included, becomes "folder
  // picker failed: ...".
  if (done.err) return base::Errorf("folder picker failed: {}", FailureText(done));
  std::string path(base::TrimSpace(done.output));
  if (path.empty()) return base::NewError("folder picker returned an empty path");
  return path;
}

// Whether the process ran and ended with this exit status.
bool ExitedWith(const base::Error& err, int code) {
  // Only a proc::ExitError carries an exit code, so any other error, such as a failure to start,
  // never matches.
  const auto* exit = base::As<proc::ExitError>(err);
  return exit && exit->exit_code == code;
}

}  // namespace

std::string saveDialogScript(std::string_view default_name, std::string_view prompt) {
  return "POSIX path of (choose file name with prompt " + ScriptLiteral(prompt) +
         " default name " + ScriptLiteral(default_name) + ")";
}

std::string folderDialogScript() {
  // The prompt is a fixed constant, so it is inserted without ScriptLiteral.
  return "POSIX path of (choose folder with prompt \"" + std::string(kFolderPrompt) + "\")";
}

OsascriptDialogs::OsascriptDialogs(RunScript run) : run_(std::move(run)) {
  // An empty callback falls back to running osascript directly, with the script as its single -e
  // argument.
  if (!run_) {
    run_ = [](const std::string& script) {
      return proc::CombinedOutput("osascript", {"-e", script});
    };
  }
}

base::Result<std::string> OsascriptDialogs::SaveFile(std::string_view default_name,
                                                     std::string_view prompt) {
  const proc::Completion done = run_(saveDialogScript(default_name, prompt));
  if (done.err) {
    const std::string text = FailureText(done);
    // A cancel is recognised by "user canceled" in any letter case or by the -128 code; any other
    // text is a failure.
    if (base::Contains(base::ToLower(text), "user canceled") || base::Contains(text, "(-128)")) {
      return errSaveDialogCanceled;
    }
    return base::Errorf("save dialog failed: {}", text);
  }
  return SavePathFrom(done);
}

base::Result<std::string> OsascriptDialogs::ChooseFolder() {
  return FolderPathFrom(run_(folderDialogScript()));
}

base::Result<std::string> ZenityDialogs::SaveFile(std::string_view default_name,
                                                  std::string_view) {
  const proc::Completion done = proc::CombinedOutput(
      "zenity",
      {"--file-selection", "--save", "--confirm-overwrite",
       "--filename=" + std::string(default_name)},
      runner_);
  if (done.err) {
    // Exit status 1 is zenity's cancel; other statuses and start failures are reported as
    // failures.
    if (ExitedWith(done.err, 1)) return errSaveDialogCanceled;
    return base::Errorf("save dialog failed: {}", FailureText(done));
  }
  return SavePathFrom(done);
}

base::Result<std::string> ZenityDialogs::ChooseFolder() {
  // A cancel is not told apart from other failures, as with the AppleScript chooser.
  return FolderPathFrom(
      proc::CombinedOutput("zenity", {"--file-selection", "--directory"}, runner_));
}

namespace {
constexpr std::string_view kUnsupported = "not supported on this platform";
}

base::Result<std::string> SystemDialogs::SaveFile(std::string_view default_name,
                                                  std::string_view prompt) {
#if defined(__APPLE__)
  // A temporary OsascriptDialogs sends its scripts through this object's runner rather than the
  // direct default.
  return OsascriptDialogs([this](const std::string& script) {
           return proc::CombinedOutput("osascript", {"-e", script}, runner_);
         }).SaveFile(default_name, prompt);
#else
  // zenity is looked up at each call, so a change to PATH takes effect at the next dialog.
  if (runner_.LookPath("zenity").ok()) return ZenityDialogs(runner_).SaveFile(default_name, prompt);
  return base::Errorf("save dialog failed: {}", kUnsupported);
#endif
}

base::Result<std::string> SystemDialogs::ChooseFolder() {
#if defined(__APPLE__)
  return OsascriptDialogs([this](const std::string& script) {
           return proc::CombinedOutput("osascript", {"-e", script}, runner_);
         }).ChooseFolder();
#else
  if (runner_.LookPath("zenity").ok()) return ZenityDialogs(runner_).ChooseFolder();
  return base::Errorf("folder picker failed: {}", kUnsupported);
#endif
}

DialogRunner& DefaultDialogs() {
  // A function-local static, built on first use and shared by every later caller.
  static SystemDialogs dialogs;
  return dialogs;
}

base::Result<std::string> saveFilePath(std::string_view default_name, std::string_view prompt,
                                       DialogRunner& dialogs) {
  std::string_view p = base::TrimSpace(prompt);
  std::string_view name = base::TrimSpace(default_name);
  // Defaults replace texts that are blank after trimming, so a prompt made of spaces becomes "Save
  // file".
  return dialogs.SaveFile(name.empty() ? "talvor-export.txt" : name, p.empty() ? "Save file" : p);
}

base::Result<std::string> pickFolder(DialogRunner& dialogs) { return dialogs.ChooseFolder(); }

}  // namespace talvor::ui
