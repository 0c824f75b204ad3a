/*
 * Holds the allow-list rules behind Validate. Validate refuses a blank command or any argument
 * with a NUL byte, picks the rules by the command's base name, and refuses unknown names. Then
 * TrustedPath checks a command given as a path against the system directories or the runner's
 * LookPath, and only then are the argument rules applied. Because of this order, an unknown name
 * or an untrusted path yields "not allowed" before any argument message.
 */
#include "proc/validate.h"

#include <array>

#include "base/filepath.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/url.h"

namespace talvor::proc {
namespace {

namespace fp = base::filepath;

// Compared with the exact directory of the cleaned command, so a subdirectory such as "/usr/bin/x"
// does not count.
constexpr std::array<std::string_view, 6> kSystemBinDirs = {
    "/usr/bin", "/bin", "/usr/local/bin", "/opt/homebrew/bin", "/usr/sbin", "/sbin"};

bool Blank(std::string_view s) { return base::TrimSpace(s).empty(); }

bool AllNonBlank(std::span<const std::string> args) {
  for (const std::string& a : args) {
    if (Blank(a)) return false;
  }
  return true;
}

// A command given as a path must be the one the search path finds, or a system binary.
bool TrustedPath(std::string_view command, const Runner& runner) {
  if (command.find('/') == std::string_view::npos) return true;
  // Cleaning is lexical: "/usr//local/bin/./claude" becomes "/usr/local/bin/claude" and passes,
  // while "/usr/bin/../../tmp/ffmpeg" becomes "/tmp/ffmpeg" and its directory fails.
  std::string cleaned = fp::Clean(command);
  std::string dir = fp::Dir(cleaned);
  for (std::string_view d : kSystemBinDirs) {
    if (dir == d) return true;
  }
  // The found path is cleaned too, so "/home/me/bin/../bin/ffmpeg" matches a lookup result of
  // "/home/me/bin/ffmpeg"; "./ffmpeg" cleans to "ffmpeg" and never equals an absolute result.
  auto found = runner.LookPath(fp::Base(cleaned));
  return found.ok() && fp::Clean(*found) == cleaned;
}

}  // namespace

bool ValidOpenTarget(std::string_view target) {
  std::string_view t = base::TrimSpace(target);
  if (t.empty()) return false;
  // Any absolute path passes without URL parsing.
  if (t[0] == '/') return true;
  auto u = base::ParseURL(t);
  if (!u.ok()) return false;
  std::string scheme = base::ToLower(u->scheme);
  return scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "x-apple.systempreferences";
}

bool ValidSystemSound(std::string_view path) {
  // Cleaning before the prefix test stops ".." from leaving the directory:
  // "/System/Library/Sounds/../../../etc/x.aiff" becomes "/etc/x.aiff".
  std::string cleaned = fp::Clean(base::TrimSpace(path));
  if (!base::HasPrefix(cleaned, "/System/Library/Sounds/")) return false;
  std::string ext = base::ToLower(fp::Ext(cleaned));
  return ext == ".aiff" || ext == ".wav" || ext == ".caf";
}

bool ValidClaudeCommand(std::span<const std::string> args) {
  if (args.size() < 3 || args[0] != "mcp") return false;
  if (args[1] == "get") return args.size() == 3 && !Blank(args[2]);
  if (args[1] == "add") {
    // Index 6 is the command and at least one argument must follow it, so the 7-item form without
    // an argument is refused.
    return args.size() >= 8 && args[2] == "--scope" && args[3] == "user" && !Blank(args[4]) &&
           args[5] == "--" && !Blank(args[6]) && AllNonBlank(args.subspan(7));
  }
  return false;
}

bool ValidZenityDialog(std::span<const std::string> args) {
  if (args.size() == 2) return args[0] == "--file-selection" && args[1] == "--directory";
  return args.size() == 4 && args[0] == "--file-selection" && args[1] == "--save" &&
         args[2] == "--confirm-overwrite" && base::HasPrefix(args[3], "--filename=");
}

base::Error Validate(std::string_view command, std::span<const std::string> args,
                     const Runner& runner) {
  if (Blank(command)) return base::NewError("proc: empty command name");
  for (const std::string& a : args) {
    // Checked before the name, so even a refused command such as "rm" reports the NUL byte.
    if (a.find('\0') != std::string::npos) {
      return base::NewError("proc: invalid NUL byte in " + base::Quote(command));
    }
  }
  // Names match case-sensitively, so "Open" is refused.
  std::string name = fp::Base(command);
  auto refuse = [&] {
    return base::NewError("proc: command " + base::Quote(command) + " is not allowed");
  };

  const char* arg_error = nullptr;
  bool args_ok = false;
  if (name == "open") {
    args_ok = args.size() == 1 && ValidOpenTarget(args[0]);
    arg_error = "proc: invalid open target";
  } else if (name == "afplay") {
    args_ok = args.size() == 1 && ValidSystemSound(args[0]);
    arg_error = "proc: invalid afplay target";
  } else if (name == "claude") {
    args_ok = ValidClaudeCommand(args);
    arg_error = "proc: invalid claude arguments";
  } else if (name == "ffmpeg") {
    args_ok = args.size() >= 2;
    arg_error = "proc: invalid ffmpeg arguments";
  } else if (name == "launchctl") {
    args_ok = !args.empty();
    arg_error = "proc: launchctl requires arguments";
  } else if (name == "osascript") {
    args_ok = args.size() == 2 && args[0] == "-e" && !Blank(args[1]);
    arg_error = "proc: invalid osascript arguments";
  } else if (name == "zenity") {
    args_ok = ValidZenityDialog(args);
    arg_error = "proc: invalid zenity arguments";
  } else {
    return refuse();
  }
  // The path check runs before the argument check, so a foreign path with bad arguments is still
  // reported as not allowed.
  if (!TrustedPath(command, runner)) return refuse();
  if (!args_ok) return base::NewError(arg_error);
  return {};
}

}  // namespace talvor::proc
