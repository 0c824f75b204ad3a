/*
 * Turns configured community packages into the references stored with a history entry, with every
 * field trimmed. A mode is matched to its package by trimmed id first and by case-insensitive name
 * second. Rule packages are filtered only by their enabled flag.
 */
#include "processing/packages.h"

#include <string>

#include "base/strings.h"

namespace talvor::processing {

history::PackageRef packageRefFromCommunityModePackage(const config::CommunityModePackage& p) {
  return history::PackageRef{std::string(base::TrimSpace(p.id)),
                             std::string(base::TrimSpace(p.name)),
                             std::string(base::TrimSpace(p.version))};
}

std::optional<history::PackageRef> CommunityModePackageRef(
    const std::vector<config::CommunityModePackage>& packages, const mode::Mode& m) {
  const std::string_view id = base::TrimSpace(m.id);
  const std::string_view name = base::TrimSpace(m.name);
  // A blank id skips the id pass, so only the name can match, and when both are blank the result
  // is none.
  if (!id.empty()) {
    for (const auto& p : packages) {
      if (base::TrimSpace(p.mode.id) == id) return packageRefFromCommunityModePackage(p);
    }
  }
  if (!name.empty()) {
    for (const auto& p : packages) {
      // The first package whose mode name matches wins, so packages listed earlier take
      // precedence.
      if (base::EqualFold(base::TrimSpace(p.mode.name), name)) {
        return packageRefFromCommunityModePackage(p);
      }
    }
  }
  return std::nullopt;
}

std::vector<history::PackageRef> CommunityRulePackageRefs(
    const std::vector<config::RulePackage>& packages) {
  std::vector<history::PackageRef> out;
  for (const auto& p : packages) {
    // A disabled rule package is left out, while the order of the enabled ones is kept.
    if (!p.enabled) continue;
    out.push_back(history::PackageRef{std::string(base::TrimSpace(p.id)),
                                      std::string(base::TrimSpace(p.name)),
                                      std::string(base::TrimSpace(p.version))});
  }
  return out;
}

}  // namespace talvor::processing
