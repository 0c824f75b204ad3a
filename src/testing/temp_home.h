#pragma once

#include <string>

namespace talvor::testing {

// The temporary HOME of the running test. Created before each test and removed after it;
// XDG_* variables are unset so that nothing reaches the developer's real directories.
const std::string& TempHome();

}  // namespace talvor::testing
