/*
 * Checks that OpString names bits in a fixed order whatever order they are combined in, and that a
 * value with no known bit yields "[no events]".
 */
#include "fswatch/event.h"

#include <gtest/gtest.h>

namespace talvor::fswatch {
namespace {

TEST(OpString, NamesInFsnotifyOrder) {
  const struct {
    uint32_t ops;
    const char* want;
  } cases[] = {
      {0, "[no events]"},
      {kCreate, "CREATE"},
      {kWrite | kCreate, "CREATE|WRITE"},
      {kChmod | kRename | kWrite | kRemove | kCreate, "CREATE|REMOVE|WRITE|RENAME|CHMOD"},
      {kRename | kRemove, "REMOVE|RENAME"},
      {1u << 20, "[no events]"},  // unknown bits are not named
  };
  for (const auto& c : cases) EXPECT_EQ(OpString(c.ops), c.want) << c.ops;
}

}  // namespace
}  // namespace talvor::fswatch
