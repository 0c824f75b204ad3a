#pragma once

// What a user names for a batch (files and folders, in any order, possibly repeated) becomes
// the sorted list of supported media files, each once.

#include <string>
#include <vector>

#include "base/result.h"

namespace talvor::filebatch {

struct ExpandedInput {
  std::string Path;          // absolute
  std::string RelativePath;  // below the folder argument it was found in, "/"-separated; for a
                             // file named directly, its base name
  friend bool operator==(const ExpandedInput&, const ExpandedInput&) = default;
};

// Blank arguments are skipped; others are used as given. Folders are walked in lexical order
// (symbolic links to folders not entered). A file found again keeps its first RelativePath.
// Sorted by Path bytes. The first error of making a path absolute, reading its information or
// walking a folder ends the expansion. Whether ffmpeg is available is looked up once.
base::Result<std::vector<ExpandedInput>> ExpandInputSpecs(const std::vector<std::string>& args);
// With the ffmpeg answer given.
base::Result<std::vector<ExpandedInput>> ExpandInputSpecs(const std::vector<std::string>& args,
                                                          bool ffmpeg_available);

// The paths of ExpandInputSpecs, in its order.
base::Result<std::vector<std::string>> ExpandInputs(const std::vector<std::string>& args);

}  // namespace talvor::filebatch
