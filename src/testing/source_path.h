#pragma once

// Where a test's own source file lies. ccache builds with paths relative to the build directory,
// so __FILE__ may be relative to it rather than to the directory the test runs in.

#include <string>

namespace talvor::testing {

// The directory holding `file` (pass __FILE__), as an absolute path.
std::string SourceDirOf(const char* file);

// This build's directory (absolute). Only this helper's object carries it, so test objects that
// need a built file's path stay the same in every clone.
std::string BuildDir();

}  // namespace talvor::testing
