/*
 * Exports the built-in modes into config.yaml as a YAML modes list and then opens the file.
 * exportBuiltinModes hands the block from buildModesYAMLBlock to the configuration manager when
 * one is given. Otherwise it appends the block as plain text, but only after checking for a
 * top-level modes key. Both paths end either in the same notify-and-open step or, when modes
 * already exist, in an "already configured" notice and an open with nothing written. The injected
 * notifier, queue, runner or edit action replaces the default whenever it is set, and the tray
 * item reports any error as a notification.
 */
#include "ui/export_modes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/log.h"
#include "base/oserror.h"
#include "base/quote.h"
#include "base/strings.h"
#include "proc/proc.h"
#include "store/read_file.h"
#include "ui/tray.h"

namespace talvor::ui {

// Quotes only when one of the listed characters appears: "Note: draft" becomes "\"Note: draft\"",
// while "ES → EN" and the empty string pass through unchanged.
std::string yamlScalar(std::string_view s) {
  if (base::ContainsAny(s, ":#{}[]|>&!%@`,'\"")) return base::Quote(s);
  return std::string(s);
}

std::string modeYAML(const mode::Mode& m) {
  std::string out = "  - id: " + yamlScalar(m.id) + "\n";
  out += "    name: " + yamlScalar(m.name) + "\n";
  if (!m.language.empty()) out += "    language: " + m.language + "\n";
  if (m.translate) out += "    translate: true\n";
  if (!m.prompt.empty()) {
    out += "    prompt: |\n";
    // Trailing newlines are trimmed before splitting so the literal block gets no blank tail
    // lines; inner empty lines still come out as the six-space indent and a newline.
    for (std::string_view line : base::Split(base::TrimRight(m.prompt, "\n"), "\n")) {
      out += "      ";
      out += line;
      out += '\n';
    }
  }
  out += '\n';
  return out;
}

std::string buildModesYAMLBlock() {
  std::string out = "\n# Built-in modes — exported for customization.\nmodes:\n";
  for (const mode::Mode& m : mode::BuiltinModes()) out += modeYAML(m);
  return out;
}

base::Error openFile(std::string_view path, proc::Runner& runner) {
  if (base::Error err = proc::Start("open", {std::string(path)}, runner)) return base::Errorf("open file: {}", err);
  return {};
}

namespace {

void Notify(const ExportModesOptions& opts, std::string_view body) {
  // Both the notifier and the queue must be set to use them; with either one missing, the
  // process-wide notifier is used.
  if (opts.notifier != nullptr && opts.queue != nullptr) {
    notify::Show(*opts.notifier, *opts.queue, "Talvor", body);
  } else {
    notify::Show("Talvor", body);
  }
}

base::Error Open(std::string_view path, const ExportModesOptions& opts) {
  // An edit action, when set, replaces the open command, and the runner is then not used at all.
  if (opts.open_for_editing) return opts.open_for_editing();
  return openFile(path, opts.runner != nullptr ? *opts.runner : proc::SystemRunner());
}

constexpr std::string_view kAlreadyConfigured = "Modes are already configured in config.yaml — opening file";

base::Error Exported(std::string_view path, const ExportModesOptions& opts) {
  base::LogLine("export modes: built-in modes appended to config.yaml");
  Notify(opts, "Built-in modes exported to config.yaml");
  return Open(path, opts);
}

// The file as plain YAML text.
base::Error ExportPlain(std::string_view path, const ExportModesOptions& opts) {
  base::Result<std::string> text = store::ReadFile(path);
  if (!text.ok()) return base::Errorf("read config: {}", text.error());
  // Only a modes key at column zero counts, either at the start of the file or right after a
  // newline; an indented "  modes:" under another key does not stop the export.
  if (base::HasPrefix(*text, "modes:") || base::Contains(*text, "\nmodes:")) {
    Notify(opts, kAlreadyConfigured);
    return Open(path, opts);
  }
  const std::string block = buildModesYAMLBlock();
  const std::string p(path);
  // There is no O_CREAT here, and a missing file has already failed the read above, so this step
  // never creates the file.
  const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return base::Errorf("open config for writing: {}", base::PathError("open", p, errno));
  std::string_view rest = block;
  // write may take only part of the block, so the loop moves past what was written and retries on
  // EINTR; any other error closes the descriptor and returns the errno saved before close runs.
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return base::Errorf("write modes block: {}", base::PathError("write", p, e));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The open runs after the block is on disk, so an open failure is returned while the appended
  // block stays in the file.
  return Exported(path, opts);
}

}  // namespace

base::Error exportBuiltinModes(std::string_view path, const ExportModesOptions& opts) {
  if (opts.manager == nullptr) return ExportPlain(path, opts);
  // The result is false when modes already exist and nothing was written; any error from the
  // manager is returned unchanged.
  base::Result<bool> appended = opts.manager->AppendModesBlock(buildModesYAMLBlock(), mode::BuiltinModes());
  if (!appended.ok()) return appended.error();
  if (!*appended) {
    Notify(opts, kAlreadyConfigured);
    return Open(path, opts);
  }
  return Exported(path, opts);
}

std::function<void(bool)> Tray::AddExportModesItem(std::string_view config_path, ExportModesOptions opts) {
  const ItemId id = backend_.AddItem("Export Built-in Modes", "Append built-in modes to config.yaml for editing");
  // The listener returns true after both success and failure; errors go to the log and to a
  // notification instead of out of the callback.
  Listen(id, [path = std::string(config_path), opts] {
    if (base::Error err = exportBuiltinModes(path, opts)) {
      base::Logf("export modes: {}", err);
      Notify(opts, "Failed to export modes: " + err.message());
    }
    return true;
  });
  MenuBackend* backend = &backend_;
  // The returned function toggles the item's visibility through a pointer to the tray's backend,
  // so it must not be called once the tray is destroyed.
  return [backend, id](bool show) { backend->SetItemVisible(id, show); };
}

}  // namespace talvor::ui
