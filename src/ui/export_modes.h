#pragma once

// "Export Built-in Modes": appends the built-in modes to config.yaml as a modes list, as a
// starting point for the user's own, and opens the file for editing. With the configuration
// manager the block goes into the YAML document inside the file's envelope and is checked to
// load before anything is written; without one the file is treated as plain YAML text.

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/main_queue.h"
#include "config/manager.h"
#include "mode/mode.h"
#include "notify/notify.h"
#include "proc/runner.h"

namespace talvor::ui {

// The text as written, or double-quoted with escapes when it holds one of the characters that
// YAML reads as syntax.
std::string yamlScalar(std::string_view s);
// One mode's lines of the block (id, name, language, translate, prompt, then an empty line).
std::string modeYAML(const mode::Mode& m);
// The empty line, the comment, "modes:" and every built-in mode.
std::string buildModesYAMLBlock();

// Starts the system's open command on the path without waiting ("open file: ...").
base::Error openFile(std::string_view path, proc::Runner& runner = proc::SystemRunner());

struct ExportModesOptions {
  config::Manager* manager = nullptr;          // the envelope's reader and writer; none: plain text
  std::function<base::Error()> open_for_editing;  // none: open the file itself
  notify::Notifier* notifier = nullptr;        // none: the process's notifier on the main queue
  base::MainQueue* queue = nullptr;
  proc::Runner* runner = nullptr;
};

base::Error exportBuiltinModes(std::string_view path, const ExportModesOptions& opts);

}  // namespace talvor::ui
