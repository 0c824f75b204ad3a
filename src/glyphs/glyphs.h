#pragma once

// The state glyphs of the tray and the HUD: three monochrome SVG drawings (idle, recording,
// processing) compiled into the program, meant as template images (only shape and opacity
// matter). Bytes gives a drawing; Path writes it once per process into a shared folder under
// the temporary directory and returns the file.

#include <string>
#include <string_view>

#include "base/result.h"

namespace talvor::glyphs {

// "idle", "loading", "recording" or "processing"; anything else reads as idle.
using State = std::string_view;

// "idle", "recording" or "processing" (loading shares the processing drawing). Exact and
// case-sensitive.
std::string_view Normalize(State state);

// "glyph-<normalised state>.svg".
std::string FileName(State state);

// A fresh copy of the drawing's bytes.
base::Result<std::string> Bytes(State state);

// "<TMPDIR or /tmp>/talvor-state-glyphs/<file>", written once per process. The folder is
// created 0755; an existing one must be a real directory owned by this user and not writable by
// others. The file is written under a temporary name (exclusive, never through a symlink), set
// to 0644 and renamed into place. A file deleted later is not written again.
base::Result<std::string> Path(State state);

// The pieces of Path, for tests: the temporary directory (TMPDIR, or /tmp when it is empty),
// and one uncached write of the state's copy under `temp_dir`.
std::string TempDir();
base::Result<std::string> WriteCopy(std::string_view temp_dir, State state);
// Forgets the written paths, so that a test starts as a new process would.
void ResetPathCacheForTest();

}  // namespace talvor::glyphs
