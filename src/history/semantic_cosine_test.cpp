#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "history/semantic_docs.h"

namespace talvor::history {
namespace {

// Every count around the block size, a vector of another length (kept as zeros) and negative
// cosines (raised to 0): each result equals the plain slot-order sum bit for bit.
TEST(SemanticCosinesTest, EqualsThePlainSumForEveryBlockShape) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> value(-1, 1);
  std::vector<double> query(kSemanticDimensions);
  for (double& q : query) q = value(rng);
  for (std::size_t count : {0u, 1u, 7u, 8u, 9u, 16u, 21u}) {
    SemanticDocs docs;
    std::vector<std::vector<double>> plain;
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<double> v(i == 4 ? 95 : kSemanticDimensions);
      for (double& x : v) x = value(rng);
      docs.Add(static_cast<std::int64_t>(i + 1), v);
      plain.push_back(v);
    }
    std::vector<double> out(count, -1);
    SemanticCosines(query.data(), docs, out.data());
    bool some_negative = false;
    for (std::size_t i = 0; i < count; ++i) {
      double want = 0;
      if (plain[i].size() == query.size()) {
        for (std::size_t k = 0; k < query.size(); ++k) want += query[k] * plain[i][k];
      }
      some_negative = some_negative || want < 0;
      if (want < 0) want = 0;
      EXPECT_EQ(out[i], want) << count << " #" << i;
      for (std::size_t k = 0; k < kSemanticDimensions; ++k) {
        EXPECT_EQ(docs.Slot(i, k), plain[i].size() == kSemanticDimensions ? plain[i][k] : 0.0);
      }
    }
    if (count >= 16) {
      EXPECT_TRUE(some_negative);
    }
  }
}

}  // namespace
}  // namespace talvor::history
