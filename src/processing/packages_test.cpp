/*
 * Tests the package lookups with padded ids, names and versions to check trimming, and with
 * duplicate mode names to check precedence.
 */
#include "processing/packages.h"

#include <gtest/gtest.h>

namespace talvor::processing {
namespace {

config::CommunityModePackage Package(std::string id, std::string mode_id, std::string mode_name,
                                     bool enabled = true) {
  config::CommunityModePackage p;
  p.id = id;
  // The name and version are padded with spaces, so the expected references show that trimming
  // happens.
  p.name = " " + id + " package ";
  p.version = " 1.0 ";
  p.enabled = enabled;
  p.mode.id = std::move(mode_id);
  p.mode.name = std::move(mode_name);
  return p;
}

TEST(CommunityModePackageRefTest, Table) {
  // "coder" is disabled yet still found, and "other" shares the mode name "Writer" with the
  // earlier "writer" package.
  const std::vector<config::CommunityModePackage> packages = {
      Package("writer", "community-writer", "Writer"),
      Package("coder", " community-coder ", "Code Review", false),
      Package("other", "community-other", "Writer"),
  };
  struct Case {
    const char* name;
    std::string mode_id;
    std::string mode_name;
    std::optional<history::PackageRef> want;
  } cases[] = {
      {"by mode id, display name differs", "community-coder", "My renamed mode",
       history::PackageRef{"coder", "coder package", "1.0"}},
      {"by name ignoring case for a local mode", "local-1", " WRITER ",
       history::PackageRef{"writer", "writer package", "1.0"}},
      {"id wins over an earlier name match", " community-other ", "Writer",
       history::PackageRef{"other", "other package", "1.0"}},
      {"none", "local-2", "Meeting", std::nullopt},
      {"blank id and name", " ", "", std::nullopt},
  };
  for (const auto& c : cases) {
    mode::Mode m;
    m.id = c.mode_id;
    m.name = c.mode_name;
    EXPECT_EQ(CommunityModePackageRef(packages, m), c.want) << c.name;
  }
}

TEST(CommunityRulePackageRefsTest, EnabledOnlyTrimmedInOrder) {
  std::vector<config::RulePackage> packages(3);
  // A version of "" stays "" after trimming, so an empty version is recorded as it is.
  packages[0] = {.id = " b ", .name = " Second ", .version = "", .enabled = true};
  packages[1] = {.id = "off", .name = "Off", .version = "1", .enabled = false};
  packages[2] = {.id = "a", .name = "First", .version = " 2.0 ", .enabled = true};
  EXPECT_EQ(CommunityRulePackageRefs(packages),
            (std::vector<history::PackageRef>{{"b", "Second", ""}, {"a", "First", "2.0"}}));
  // An empty input gives an empty result.
  EXPECT_TRUE(CommunityRulePackageRefs({}).empty());
}

}  // namespace
}  // namespace talvor::processing
