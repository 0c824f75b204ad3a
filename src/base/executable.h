#pragma once

// The running executable's own path (Go's os.Executable), from /proc/self/exe.

#include <string>

#include "base/result.h"

namespace talvor::base {

Result<std::string> Executable();

}  // namespace talvor::base
