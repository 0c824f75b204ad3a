#pragma once

// The user's directories, as Go's os package finds them.

#include <string>

#include "base/result.h"

namespace talvor::base {

// os.UserHomeDir: $HOME, or the error "$HOME is not defined" when it is unset or empty.
Result<std::string> UserHomeDir();

}  // namespace talvor::base
