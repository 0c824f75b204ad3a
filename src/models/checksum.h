#pragma once

#include <string>

#include "base/result.h"

namespace talvor::models {

// The SHA-256 of the file's bytes as 64 lower-case hexadecimal digits; open and read errors
// are returned as the system gives them ("open <path>: ...", "read <path>: ...").
base::Result<std::string> Sha256File(const std::string& path);

}  // namespace talvor::models
