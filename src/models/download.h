#pragma once

// Downloading a catalog model into a models directory. At most one transfer runs per
// destination file in this process: a caller that arrives while one runs waits for it and gets
// its result, its listener seeing the progress from then on. The file is written to its path
// plus ".tmp" (locked while it grows, so other processes see a live transfer) and renamed to
// its name only once verified, by SHA-256 where the catalog has a digest and by size
// otherwise. Progress lines go to standard output.

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/error.h"
#include "models/catalog.h"
#include "models/inflight.h"

namespace talvor::models {

inline constexpr std::chrono::milliseconds kDownloadTimeout = std::chrono::minutes(30);

// Blocks until the model is in place or the attempt failed; an unknown id gives ValidIDsError.
// The listener (may be empty) is called with fractions from 0 to 1 on the thread that runs the
// transfer, never under the registry's lock.
base::Error DownloadWithProgress(std::string_view id, std::string_view models_dir,
                                 ProgressFunc listener);
base::Error Download(std::string_view id, std::string_view models_dir);

// Where DownloadWithProgress takes catalog files from instead of their own addresses:
// `base` + "/" + the file name. Empty (the default) keeps the catalog's. Test builds point it
// at a local server; set it before any download starts.
void SetDownloadBaseURL(std::string base);

struct DownloadOptions {
  std::FILE* console = stdout;  // the progress lines; nullptr prints nothing
  std::chrono::milliseconds timeout = kDownloadTimeout;  // the whole exchange, body included
  std::string ca_file = {};  // trusted certificates in place of the system's (a mirror's own CA)
};

// DownloadWithProgress for a given row, which may be one of the caller's own (a mirror, or a
// local server in tests), with the console and deadline of `options`.
base::Error DownloadDefinitionWithProgress(const Definition& def, std::string_view models_dir,
                                           ProgressFunc listener,
                                           const DownloadOptions& options = {});

}  // namespace talvor::models
