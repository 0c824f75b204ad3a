/*
 * Turns a test's __FILE__ into its absolute source directory, resolving a relative path against
 * the compiled-in build directory.
 */
#include "testing/source_path.h"

#include "base/filepath.h"

namespace talvor::testing {

std::string SourceDirOf(const char* file) {
  std::string path(file);
  if (!base::filepath::IsAbs(path)) path = base::filepath::Join(TALVOR_BUILD_DIR, path);
  return base::filepath::Dir(path);
}

std::string BuildDir() { return TALVOR_BUILD_DIR; }

}  // namespace talvor::testing
