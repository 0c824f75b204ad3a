// Cosines of one query against many stored vectors, and the scoring pass built on them. Each sum
// runs in slot order with no fused multiply-add (this file is built with -ffp-contract=off), so it
// equals a plain loop bit for bit; the speed comes from eight documents sharing each pass.

#include "history/semantic_docs.h"

namespace talvor::history {

namespace {

double Positive(double s) { return s > 0 ? s : 0; }

}  // namespace

void SemanticCosines(const double* query, const double* vectors, std::size_t count,
                     double* out) {
  constexpr std::size_t kDim = kSemanticDimensions;
  std::size_t i = 0;
  // Eight independent sums keep the adder busy while each stays in slot order.
  for (; i + 8 <= count; i += 8) {
    const double* v = vectors + i * kDim;
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
    for (std::size_t k = 0; k < kDim; ++k) {
      const double q = query[k];
      s0 += q * v[k];
      s1 += q * v[kDim + k];
      s2 += q * v[2 * kDim + k];
      s3 += q * v[3 * kDim + k];
      s4 += q * v[4 * kDim + k];
      s5 += q * v[5 * kDim + k];
      s6 += q * v[6 * kDim + k];
      s7 += q * v[7 * kDim + k];
    }
    out[i] = Positive(s0);
    out[i + 1] = Positive(s1);
    out[i + 2] = Positive(s2);
    out[i + 3] = Positive(s3);
    out[i + 4] = Positive(s4);
    out[i + 5] = Positive(s5);
    out[i + 6] = Positive(s6);
    out[i + 7] = Positive(s7);
  }
  for (; i < count; ++i) {
    const double* a = vectors + i * kDim;
    double s = 0;
    for (std::size_t k = 0; k < kDim; ++k) s += query[k] * a[k];
    out[i] = Positive(s);
  }
}

std::vector<SemanticScored> ScoreSemanticDocuments(
    const SemanticDocs& docs, const std::vector<double>& query,
    const std::map<std::int64_t, double>& text_scores, double embedding_weight,
    double text_weight, std::int64_t exclude_id) {
  std::vector<double> cosines(docs.size());
  if (query.size() == kSemanticDimensions) {
    SemanticCosines(query.data(), docs.vectors.data(), docs.size(), cosines.data());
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
