// Cosines of one query against many stored vectors. Each sum runs in slot order with no fused
// multiply-add (this file is built with -ffp-contract=off), so it equals a plain loop bit for
// bit; the speed comes from four documents sharing each pass over the query.

#include "history/semantic_docs.h"

namespace talvor::history {

void SemanticCosines(const double* query, const double* vectors, std::size_t count,
                     double* out) {
  constexpr std::size_t kDim = kSemanticDimensions;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const double* a = vectors + i * kDim;
    const double* b = a + kDim;
    const double* c = b + kDim;
    const double* d = c + kDim;
    double sa = 0, sb = 0, sc = 0, sd = 0;
    for (std::size_t k = 0; k < kDim; ++k) {
      const double q = query[k];
      sa += q * a[k];
      sb += q * b[k];
      sc += q * c[k];
      sd += q * d[k];
    }
    out[i] = sa > 0 ? sa : 0;
    out[i + 1] = sb > 0 ? sb : 0;
    out[i + 2] = sc > 0 ? sc : 0;
    out[i + 3] = sd > 0 ? sd : 0;
  }
  for (; i < count; ++i) {
    const double* a = vectors + i * kDim;
    double s = 0;
    for (std::size_t k = 0; k < kDim; ++k) s += query[k] * a[k];
    out[i] = s > 0 ? s : 0;
  }
}

}  // namespace talvor::history
