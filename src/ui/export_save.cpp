/*
 * Finishes export routes by asking for a save path through the configured or default dialogs and
 * writing the bytes there with WriteExportFile. A cancel answers {"path":"","canceled":true},
 * other dialog errors answer 400, and write errors answer 500.
 */
#include "ui/export_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/oserror.h"
#include "store/private_files.h"
#include "ui/dialogs.h"
#include "ui/route_json.h"
#include "ui/settings_server.h"

namespace talvor::ui {

base::Error WriteExportFile(const std::string& path, std::string_view data) {
  // Mode 0644 applies only when the file is created and is reduced by the umask; the fchmod below
  // sets 0644 on existing files too.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return base::PathError("open", path, errno);
  base::Error err = store::WriteAll(fd, data, path);
  if (!err && ::fchmod(fd, 0644) != 0) err = base::PathError("chmod", path, errno);
  // close is always called, but its error is reported only if nothing failed before it.
  if (::close(fd) != 0 && !err) err = base::PathError("close", path, errno);
  return err;
}

void SaveExportToChosenFile(const SettingsServer& s, localapi::Response& w,
                            std::string_view bytes, const ExportSave& how) {
  DialogRunner* dialogs = s.options().desktop.dialogs;
  auto path = saveFilePath(how.default_name, how.prompt, dialogs ? *dialogs : DefaultDialogs());
  base::json::Value v = base::json::Value::object();
  if (!path.ok()) {
    // Only the cancel error becomes a normal JSON answer; every other dialog failure is a 400.
    if (!base::Is(path.error(), errSaveDialogCanceled)) {
      return localapi::WriteError(w, 400, path.error().message());
    }
    v["path"] = "";
    v["canceled"] = true;
    return localapi::WriteJSON(w, v);
  }
  if (base::Error err = WriteExportFile(*path, bytes)) {
    return localapi::WriteError(w, 500, std::string(how.write_error_prefix) + err.message());
  }
  v["path"] = *path;
  localapi::WriteJSON(w, v);
}

}  // namespace talvor::ui
