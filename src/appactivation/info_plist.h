#pragma once

// Reading an application bundle's Contents/Info.plist: the string values of its top-level
// dictionary. Only the XML form is read; a binary property list counts as no record here.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace talvor::appactivation {

// The string values of the top-level <dict> of an XML property list. Other values (numbers,
// arrays, nested dictionaries) are skipped.
base::Result<std::map<std::string, std::string>> ReadPlistStrings(std::string_view xml);

// The string values of <bundle>/Contents/Info.plist; none when it is missing, unreadable,
// binary or malformed.
std::optional<std::map<std::string, std::string>> ReadBundleInfo(const std::string& bundle_path);

}  // namespace talvor::appactivation
