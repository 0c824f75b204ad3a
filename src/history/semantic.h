#pragma once

// The records of the semantic index and its queries.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "history/collection.h"
#include "history/entry.h"

namespace talvor::history {

struct SemanticIndexStatus {
  bool enabled = true;
  std::string model_id;
  std::string provider;
  int dimensions = 0;
  std::int64_t history_items = 0;
  std::int64_t indexed_items = 0;
  std::int64_t stale_items = 0;
  std::int64_t collection_profiles = 0;
  base::Time last_generated_at;
};

struct SemanticIndexBuildResult {
  SemanticIndexStatus status;
  std::int64_t indexed_items = 0;        // documents this rebuild wrote
  std::int64_t collection_profiles = 0;  // profiles this rebuild wrote
};

struct SemanticSearchResult {
  Entry entry;
  double score = 0;
  double embedding_similarity = 0;
  double text_similarity = 0;
  std::vector<std::string> match_terms;
  std::string reason;
};

struct SemanticRelatedHistoryEntry {
  Entry entry;
  double score = 0;
  double embedding_similarity = 0;
  double text_similarity = 0;
  double same_mode_boost = 0;
  double same_source_boost = 0;
  double recent_item_boost = 0;
  double shared_collection_boost = 0;
  int shared_collections = 0;
  std::vector<std::string> match_terms;
  std::string reason;
};

struct SemanticTimelineBucket {
  std::string month;  // "2026-03"
  std::int64_t count = 0;
  std::vector<std::string> terms;
};

struct SemanticCollectionProfile {
  Collection collection;
  std::string model_id;
  std::string provider;
  int dimensions = 0;
  std::int64_t item_count = 0;
  std::vector<std::string> top_terms;
  base::Time generated_at;
  std::vector<SemanticTimelineBucket> timeline;
};

base::json::Value ToJSON(const SemanticIndexStatus& s);
base::json::Value ToJSON(const SemanticIndexBuildResult& r);
base::json::Value ToJSON(const SemanticSearchResult& r);
base::json::Value ToJSON(const SemanticRelatedHistoryEntry& r);
base::json::Value ToJSON(const SemanticTimelineBucket& b);
base::json::Value ToJSON(const SemanticCollectionProfile& p);

// "Related Words: " and the first four match terms, else "Similar Content" when the embedding
// similarity is at least the text similarity, else "Text match".
std::string SemanticReason(const std::vector<std::string>& match_terms, double embedding,
                           double text);

}  // namespace talvor::history
