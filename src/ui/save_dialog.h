#pragma once

// The native save dialog as the export routes see it: a default file name and a prompt in, the
// chosen path out. The desktop layer provides the real one; tests script it.

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace talvor::ui {

// The user cancelled; compared by identity, also when wrapped.
extern const base::Error errSaveDialogCanceled;  // "save dialog canceled"

using SaveFilePathFunc = std::function<base::Result<std::string>(std::string_view default_name,
                                                                 std::string_view prompt)>;

}  // namespace talvor::ui
