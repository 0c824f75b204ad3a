#pragma once

// The cached semantic documents of a Log and the batched cosine over them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "history/log.h"
#include "history/semantic_model.h"

namespace talvor::history {

// Vectors are interleaved in blocks of kSemanticBlock documents: slot k of the block's document
// j sits at k * kSemanticBlock + j, so one pass over the slots advances a whole block with
// packed arithmetic while each document's sum keeps the slot order.
inline constexpr std::size_t kSemanticBlock = 8;

struct SemanticDocs {
  std::vector<std::int64_t> ids;  // ascending
  std::vector<double> vectors;    // the blocks; a last partial block is padded with zeros
  std::int64_t total_changes = -1;
  std::int64_t data_version = -1;

  std::size_t size() const { return ids.size(); }
  // A vector of another length than kSemanticDimensions is kept as zeros (cosine 0).
  void Add(std::int64_t id, const std::vector<double>& vector);
  double Slot(std::size_t doc, std::size_t k) const {
    return vectors[(doc / kSemanticBlock) * kSemanticBlock * kSemanticDimensions +
                   k * kSemanticBlock + doc % kSemanticBlock];
  }
};

// out[i] = the cosine (negative raised to 0) of `query` (kSemanticDimensions values) and
// document i, each a sum of products in slot order.
void SemanticCosines(const double* query, const SemanticDocs& docs, double* out);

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
