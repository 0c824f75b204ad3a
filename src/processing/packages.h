#pragma once

// Which community packages a mode and the rules came from, as recorded with an entry.

#include <optional>
#include <vector>

#include "config/mode_packages.h"
#include "config/settings.h"
#include "history/entry.h"
#include "mode/mode.h"

namespace talvor::processing {

// The package whose mode has the mode's id (trimmed, exactly), else the first whose mode name
// equals the mode's name ignoring case; a local mode named like a package's mode counts as that
// package's. The packages' enabled flags are not looked at.
std::optional<history::PackageRef> CommunityModePackageRef(
    const std::vector<config::CommunityModePackage>& packages, const mode::Mode& m);

// The package's trimmed id, name and version.
history::PackageRef packageRefFromCommunityModePackage(const config::CommunityModePackage& p);

// One reference per enabled rule package, in order.
std::vector<history::PackageRef> CommunityRulePackageRefs(
    const std::vector<config::RulePackage>& packages);

}  // namespace talvor::processing
