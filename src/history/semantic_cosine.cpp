// Cosines of one query against many stored vectors, and the scoring pass built on them. Each sum
// runs in slot order with no fused multiply-add (this file is built with -ffp-contract=off), so it
// equals a plain loop bit for bit; the speed comes from a block of eight documents sharing each
// pass, two at a time in packed registers.

#include "history/semantic_docs.h"

#include <algorithm>

namespace talvor::history {

namespace {

constexpr std::size_t kDim = kSemanticDimensions;
constexpr std::size_t kBlockValues = kSemanticBlock * kDim;

// Two documents' running sums side by side (SSE2 on x86-64); lanes never mix.
typedef double Pair __attribute__((vector_size(16)));

double Positive(double s) { return s > 0 ? s : 0; }

}  // namespace

void SemanticDocs::Add(std::int64_t id, const std::vector<double>& vector) {
  const std::size_t doc = ids.size();
  ids.push_back(id);
  if (doc % kSemanticBlock == 0) vectors.resize(vectors.size() + kBlockValues, 0.0);
  if (vector.size() != kDim) return;
  double* block = vectors.data() + (doc / kSemanticBlock) * kBlockValues + doc % kSemanticBlock;
  for (std::size_t k = 0; k < kDim; ++k) block[k * kSemanticBlock] = vector[k];
}

void SemanticCosines(const double* query, const SemanticDocs& docs, double* out) {
  static_assert(kSemanticBlock == 8, "four pairs of sums per block");
  const std::size_t count = docs.size();
  const double* v = docs.vectors.data();
  for (std::size_t first = 0; first < count; first += kSemanticBlock, v += kBlockValues) {
    Pair s0 = {0, 0}, s1 = {0, 0}, s2 = {0, 0}, s3 = {0, 0};
    for (std::size_t k = 0; k < kDim; ++k) {
      const Pair q = {query[k], query[k]};
      Pair a, b, c, d;
      const double* row = v + k * kSemanticBlock;
      __builtin_memcpy(&a, row, sizeof a);
      __builtin_memcpy(&b, row + 2, sizeof b);
      __builtin_memcpy(&c, row + 4, sizeof c);
      __builtin_memcpy(&d, row + 6, sizeof d);
      s0 += q * a;
      s1 += q * b;
      s2 += q * c;
      s3 += q * d;
    }
    const double sums[kSemanticBlock] = {s0[0], s0[1], s1[0], s1[1], s2[0], s2[1], s3[0], s3[1]};
    const std::size_t n = std::min(kSemanticBlock, count - first);
    for (std::size_t j = 0; j < n; ++j) out[first + j] = Positive(sums[j]);
  }
}

std::vector<SemanticScored> ScoreSemanticDocuments(
    const SemanticDocs& docs, const std::vector<double>& query,
    const std::map<std::int64_t, double>& text_scores, double embedding_weight,
    double text_weight, std::int64_t exclude_id) {
  std::vector<double> cosines(docs.size());
  if (query.size() == kSemanticDimensions) {
    SemanticCosines(query.data(), docs, cosines.data());
  }
  std::vector<SemanticScored> out;
  out.reserve(docs.size());
  // Ids are ascending, so the text scores are merged in one pass.
  auto text_it = text_scores.begin();
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const std::int64_t id = docs.ids[i];
    while (text_it != text_scores.end() && text_it->first < id) ++text_it;
    const double text = text_it != text_scores.end() && text_it->first == id ? text_it->second : 0;
    if (id == exclude_id) continue;
    const double emb = cosines[i];
    if (emb == 0 && text == 0) continue;
    out.push_back({embedding_weight * emb + text_weight * text, emb, text, i});
  }
  return out;
}

}  // namespace talvor::history
