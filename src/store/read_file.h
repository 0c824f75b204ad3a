#pragma once

// Reads a whole file (os.ReadFile). Errors are the system's, in Go's form; a missing file is
// recognised with base::IsNotExist.

#include <string>
#include <string_view>

#include "base/result.h"

namespace talvor::store {

base::Result<std::string> ReadFile(std::string_view path);

}  // namespace talvor::store
