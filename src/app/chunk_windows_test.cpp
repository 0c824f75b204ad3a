/*
 * Checks the window bounds ChunkWindows gives for lengths at and just past the window and step
 * edges. Each bound is measured as an offset from the recording's own data pointer, which only
 * works if the windows are views into it.
 */
#include "app/chunk_windows.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace talvor::app {
namespace {

using Bounds = std::vector<std::pair<size_t, size_t>>;

TEST(ChunkWindowsTest, BoundsByLength) {
  // 720,000 ends exactly where the second window ends, so it needs two windows. One more sample
  // needs a third, which starts at 640,000.
  const struct {
    size_t n;
    Bounds want;
  } cases[] = {
      {0, {{0, 0}}},
      {1, {{0, 1}}},
      {400'000, {{0, 400'000}}},
      {400'001, {{0, 400'000}, {320'000, 400'001}}},
      {720'000, {{0, 400'000}, {320'000, 720'000}}},
      {720'001, {{0, 400'000}, {320'000, 720'000}, {640'000, 720'001}}},
      {960'000, {{0, 400'000}, {320'000, 720'000}, {640'000, 960'000}}},
  };
  for (const auto& c : cases) {
    const std::vector<float> samples(c.n);
    const auto windows = ChunkWindows(samples);
    Bounds got;
    for (const auto& w : windows) {
      // A view into the recording itself, not a copy.
      got.emplace_back(static_cast<size_t>(w.data() - samples.data()),
                       static_cast<size_t>(w.data() - samples.data()) + w.size());
    }
    EXPECT_EQ(got, c.want) << c.n << " samples";
  }
}

}  // namespace
}  // namespace talvor::app
