#pragma once

// Where a test's own source file lies. ccache builds with paths relative to the build directory,
// so __FILE__ may be relative to it rather than to the directory the test runs in.

#include <string>

namespace talvor::testing {

// The directory holding `file` (pass __FILE__), as an absolute path.
std::string SourceDirOf(const char* file);

}  // namespace talvor::testing
