#pragma once

// The last steps every export-to-file route shares: ask for a path in the save dialog, write
// the bytes there, answer {"path"} or, after a cancel, {"path":"","canceled":true}.

#include <string>
#include <string_view>

#include "base/error.h"
#include "localapi/http_types.h"

namespace talvor::ui {

class SettingsServer;

struct ExportSave {
  std::string_view default_name;
  std::string_view prompt;
  std::string_view write_error_prefix;  // "write export failed: "
};

void SaveExportToChosenFile(const SettingsServer& s, localapi::Response& w,
                            std::string_view bytes, const ExportSave& how);

// Creates or truncates the file and writes the bytes, leaving it readable by all (0644): the
// user chose where the export goes.
base::Error WriteExportFile(const std::string& path, std::string_view data);

}  // namespace talvor::ui
