#pragma once

// `talvor rule-package` and `talvor mode-package`: the community packages of the data
// directory's community-assets.json — list, show, preview, import, export, enable, disable and
// remove. The package logic is the configuration's; these choose the operation and print.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "cli/common.h"
#include "config/mode_packages.h"
#include "config/settings.h"

namespace talvor::cli {

int runRulePackage(const std::vector<std::string>& args);
int runRulePackage(const std::vector<std::string>& args, IO& io);
base::Error execRulePackage(const std::vector<std::string>& args, IO& io);
int runModePackage(const std::vector<std::string>& args);
int runModePackage(const std::vector<std::string>& args, IO& io);
base::Error execModePackage(const std::vector<std::string>& args, IO& io);

// Exact id first, then a name equal without case when only one package has it.
base::Result<config::RulePackage> resolveInstalledRulePackage(const std::vector<config::RulePackage>& packages,
                                                              std::string_view ref);
// The first package whose id or name is exactly the reference.
base::Result<config::CommunityModePackageState> resolveInstalledModePackage(
    const std::vector<config::CommunityModePackageState>& states, std::string_view ref);

std::string printRulePackageDetails(const config::RulePackage& p);
std::string printModePackageDetails(const config::CommunityModePackage& p, bool shadowed,
                                    std::string_view shadow_reason);

// Trimmed, its first character upper-cased: "update" -> "Update".
std::string titleWord(std::string_view word);

}  // namespace talvor::cli
