#pragma once

// The cached semantic documents of a Log and the batched cosine over them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "history/log.h"
#include "history/semantic_model.h"

namespace talvor::history {

struct SemanticDocs {
  std::vector<std::int64_t> ids;  // ascending
  std::vector<double> vectors;    // kSemanticDimensions per id, in the order of ids
  std::int64_t total_changes = -1;
  std::int64_t data_version = -1;

  std::size_t size() const { return ids.size(); }
  const double* vector(std::size_t i) const { return vectors.data() + i * kSemanticDimensions; }
};

// out[i] = the cosine (negative raised to 0) of `query` (kSemanticDimensions values) and
// document i, each a sum of products in slot order.
void SemanticCosines(const double* query, const double* vectors, std::size_t count,
                     double* out);

// A document that can be a result, scored from its vector and text score alone.
struct SemanticScored {
  double key;  // embedding_weight x cosine + text_weight x text score
  double embedding;
  double text;
  std::size_t doc;  // index into the documents
};

// The scoring pass of a query over every document: documents whose cosine and text score are
// both 0, and `exclude_id`, are left out.
std::vector<SemanticScored> ScoreSemanticDocuments(
    const SemanticDocs& docs, const std::vector<double>& query,
    const std::map<std::int64_t, double>& text_scores, double embedding_weight,
    double text_weight, std::int64_t exclude_id);

}  // namespace talvor::history
