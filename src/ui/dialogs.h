#pragma once

// The two native dialogs of the settings service: the save dialog of every export-to-file route
// and the watched-folder chooser. They run through a DialogRunner: the AppleScript runner where
// it exists, zenity on Linux when it is installed, otherwise an answer that says the platform
// has none. Each call blocks until the user answers.

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "proc/proc.h"
#include "proc/runner.h"

namespace talvor::ui {

// "save dialog canceled"; compared by identity, also when wrapped.
extern const base::Error errSaveDialogCanceled;

inline constexpr std::string_view kFolderPrompt = "Select a watch folder for Talvor";

class DialogRunner {
 public:
  virtual ~DialogRunner() = default;
  // The chosen path; errSaveDialogCanceled on cancel, else "save dialog failed: ..." or
  // "save dialog returned an empty path". Arguments arrive trimmed and defaulted.
  virtual base::Result<std::string> SaveFile(std::string_view default_name,
                                             std::string_view prompt) = 0;
  // The chosen folder; "folder picker failed: ..." (a cancel too) or
  // "folder picker returned an empty path".
  virtual base::Result<std::string> ChooseFolder() = 0;
};

// "POSIX path of (choose file name with prompt "<prompt>" default name "<name>")", each text
// with `"` and `\` escaped by a backslash.
std::string saveDialogScript(std::string_view default_name, std::string_view prompt);
// "POSIX path of (choose folder with prompt "Select a watch folder for Talvor")".
std::string folderDialogScript();

// osascript -e <script>, through `run` (by default the allowed-command runner collecting
// standard output and error together).
class OsascriptDialogs final : public DialogRunner {
 public:
  using RunScript = std::function<proc::Completion(const std::string& script)>;
  explicit OsascriptDialogs(RunScript run = {});
  base::Result<std::string> SaveFile(std::string_view default_name,
                                     std::string_view prompt) override;
  base::Result<std::string> ChooseFolder() override;

 private:
  RunScript run_;
};

// zenity --file-selection ...; its exit status 1 is the user's cancel.
class ZenityDialogs final : public DialogRunner {
 public:
  explicit ZenityDialogs(proc::Runner& runner = proc::SystemRunner()) : runner_(runner) {}
  base::Result<std::string> SaveFile(std::string_view default_name,
                                     std::string_view prompt) override;
  base::Result<std::string> ChooseFolder() override;

 private:
  proc::Runner& runner_;
};

// The platform's runner, chosen at each call: osascript on macOS; zenity on Linux when it is on
// PATH; otherwise "not supported on this platform".
class SystemDialogs final : public DialogRunner {
 public:
  explicit SystemDialogs(proc::Runner& runner = proc::SystemRunner()) : runner_(runner) {}
  base::Result<std::string> SaveFile(std::string_view default_name,
                                     std::string_view prompt) override;
  base::Result<std::string> ChooseFolder() override;

 private:
  proc::Runner& runner_;
};

DialogRunner& DefaultDialogs();

// Trims both texts ("Save file" and "talvor-export.txt" for blank ones) and runs the dialog.
base::Result<std::string> saveFilePath(std::string_view default_name, std::string_view prompt,
                                       DialogRunner& dialogs = DefaultDialogs());
base::Result<std::string> pickFolder(DialogRunner& dialogs = DefaultDialogs());

}  // namespace talvor::ui
