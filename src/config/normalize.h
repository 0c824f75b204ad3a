#pragma once

// The two lists of config.yaml that the rest of the system addresses by id, modes and watched
// folders: normalisation trims values and gives every entry a unique kebab-case id; validation
// refuses a list that is still inconsistent, naming the entries involved. The first error ends
// the operation. Inputs are left unchanged.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "config/settings.h"
#include "mode/mode.h"

namespace talvor::config {

// The name trimmed and lower-cased; letters and digits kept (not only ASCII), each run of white
// space, punctuation and symbols one "-", other characters dropped, no "-" at either end.
// 'Formal Email' gives 'formal-email'; '!!!' gives "".
std::string ModeIDFromName(std::string_view name);

// Ids from the entry, else from the name, else "mode-<n>"; repeats of a base id get "-2", "-3",
// ... App bindings are normalised. Fails when a generated id collides with another entry's.
base::Result<std::vector<ModeRaw>> NormalizeModeRaws(const std::vector<ModeRaw>& modes);

// The same scheme for watched folders ("watch-folder-<n>"), with the texts trimmed and the
// export formats normalised.
base::Result<std::vector<WatchFolderRaw>> NormalizeWatchFolderRaws(
    const std::vector<WatchFolderRaw>& folders);

// Every entry split at ",", each piece trimmed and lower-cased; blanks and repeats dropped.
std::vector<std::string> NormalizeExportFormats(const std::vector<std::string>& formats);

// Texts trimmed and URL patterns normalised; a binding needs a bundle id, a valid pattern and a
// (bundle id, pattern) pair not already in the list.
base::Result<std::vector<mode::AppBinding>> NormalizeAppBindings(
    const std::vector<mode::AppBinding>& apps);

// The first replacement whose from is blank: "<label> replacement #<n> has empty from value".
base::Error ValidateReplacements(std::string_view label,
                                 const std::vector<mode::Replacement>& replacements);

// Names, ids, replacements and app bindings of normalised mode entries; one application (or one
// application and address pattern) may belong to one mode only.
base::Error ValidateNormalizedModeRaws(const std::vector<ModeRaw>& modes);

// Names, ids, paths (two entries may not watch the same folder) and export formats of
// normalised watched-folder entries.
base::Error ValidateNormalizedWatchFolderRaws(const std::vector<WatchFolderRaw>& folders);

}  // namespace talvor::config
