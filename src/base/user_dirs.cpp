#include "base/user_dirs.h"

#include <cstdlib>

namespace talvor::base {

Result<std::string> UserHomeDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return NewError("$HOME is not defined");
  return std::string(home);
}

}  // namespace talvor::base
