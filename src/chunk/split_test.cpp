/*
 * Checks Split's window bounds at sizes on and just past the window and step boundaries, that each
 * window views the input at its start, and the spacing across a ten-minute recording.
 */
#include "chunk/split.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace talvor::chunk {
namespace {

using Bounds = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(Split, WindowBounds) {
  struct Case {
    std::size_t n;
    Bounds bounds;  // [start, end)
  } cases[] = {
      {0, {{0, 0}}},
      {1, {{0, 1}}},
      {400'000, {{0, 400'000}}},
      {400'001, {{0, 400'000}, {320'000, 400'001}}},
      {720'000, {{0, 400'000}, {320'000, 720'000}}},
      {720'001, {{0, 400'000}, {320'000, 720'000}, {640'000, 720'001}}},
      {1'040'000, {{0, 400'000}, {320'000, 720'000}, {640'000, 1'040'000}}},
  };
  for (const auto& c : cases) {
    std::vector<float> s(c.n);
    std::vector<Window> w = Split(s);
    ASSERT_EQ(w.size(), c.bounds.size()) << c.n;
    for (std::size_t i = 0; i < w.size(); ++i) {
      EXPECT_EQ(w[i].start, c.bounds[i].first) << c.n << " window " << i;
      EXPECT_EQ(w[i].end, c.bounds[i].second) << c.n << " window " << i;
      // Comparing data pointers confirms each window is a view into s, not a copy.
      EXPECT_EQ(w[i].samples.data(), s.data() + w[i].start) << c.n << " window " << i;
      EXPECT_EQ(w[i].samples.size(), w[i].end - w[i].start) << c.n << " window " << i;
    }
  }
}

TEST(Split, TenMinutes) {
  const std::size_t n = 10 * 60 * 16'000;
  std::vector<float> s(n);
  std::vector<Window> w = Split(s);
  ASSERT_EQ(w.size(), 30u);  // 1 + ceil((9,600,000 - 400,000) / 320,000)
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    EXPECT_EQ(w[i].samples.size(), kWindowSamples);
    EXPECT_EQ(w[i + 1].start, w[i].start + kStepSamples);
    // The last window is left out of this loop because it can be shorter; here it runs from
    // 9,280,000 to 9,600,000, 320,000 samples.
    EXPECT_EQ(w[i].end - w[i + 1].start, 80'000u);  // 5 s shared
  }
  EXPECT_EQ(w.back().end, n);
}

}  // namespace
}  // namespace talvor::chunk
