// JSON forms of the semantic records.

#include "history/semantic.h"

namespace talvor::history {

using base::json::Value;

namespace {

// Copies the terms into a JSON array in their given order; the match, timeline and profile term
// lists all use it.
Value TermsJSON(const std::vector<std::string>& terms) {
  Value v = Value::array();
  for (const std::string& t : terms) v.push_back(t);
  return v;
}

}  // namespace

// Every field is written whatever its value, so a reader always finds all keys. The time is
// formatted as RFC 3339 with fractional seconds.
Value ToJSON(const SemanticIndexStatus& s) {
  Value v = Value::object();
  v["enabled"] = s.enabled;
  v["model_id"] = s.model_id;
  v["provider"] = s.provider;
  v["dimensions"] = s.dimensions;
  v["history_items"] = s.history_items;
  v["indexed_items"] = s.indexed_items;
  v["stale_items"] = s.stale_items;
  v["collection_profiles"] = s.collection_profiles;
  v["last_generated_at"] = s.last_generated_at.Format(base::kRFC3339Nano);
  return v;
}

Value ToJSON(const SemanticIndexBuildResult& r) {
  Value v = Value::object();
  // The build result nests the full status object instead of flattening its fields.
  v["status"] = ToJSON(r.status);
  v["indexed_items"] = r.indexed_items;
  v["collection_profiles"] = r.collection_profiles;
  return v;
}

Value ToJSON(const SemanticSearchResult& r) {
  Value v = Value::object();
  v["entry"] = ToJSON(r.entry);
  v["score"] = r.score;
  v["embedding_similarity"] = r.embedding_similarity;
  // Optional keys are written only when nonzero or non-empty, so a reader must treat a missing
  // text_similarity, match_terms or reason as zero or empty. score and embedding_similarity are
  // always present.
  if (r.text_similarity != 0) v["text_similarity"] = r.text_similarity;
  if (!r.match_terms.empty()) v["match_terms"] = TermsJSON(r.match_terms);
  if (!r.reason.empty()) v["reason"] = r.reason;
  return v;
}

Value ToJSON(const SemanticRelatedHistoryEntry& r) {
  Value v = Value::object();
  v["entry"] = ToJSON(r.entry);
  v["score"] = r.score;
  v["embedding_similarity"] = r.embedding_similarity;
  if (r.text_similarity != 0) v["text_similarity"] = r.text_similarity;
  // Each boost and the shared collection count are left out when exactly zero, as text_similarity
  // is above.
  if (r.same_mode_boost != 0) v["same_mode_boost"] = r.same_mode_boost;
  if (r.same_source_boost != 0) v["same_source_boost"] = r.same_source_boost;
  if (r.recent_item_boost != 0) v["recent_item_boost"] = r.recent_item_boost;
  if (r.shared_collection_boost != 0) v["shared_collection_boost"] = r.shared_collection_boost;
  if (r.shared_collections != 0) v["shared_collections"] = r.shared_collections;
  if (!r.match_terms.empty()) v["match_terms"] = TermsJSON(r.match_terms);
  if (!r.reason.empty()) v["reason"] = r.reason;
  return v;
}

Value ToJSON(const SemanticTimelineBucket& b) {
  Value v = Value::object();
  v["month"] = b.month;
  v["count"] = b.count;
  // A month with no terms gets only its month and count keys.
  if (!b.terms.empty()) v["terms"] = TermsJSON(b.terms);
  return v;
}

Value ToJSON(const SemanticCollectionProfile& p) {
  Value v = Value::object();
  v["collection"] = ToJSON(p.collection);
  v["model_id"] = p.model_id;
  v["provider"] = p.provider;
  v["dimensions"] = p.dimensions;
  v["item_count"] = p.item_count;
  if (!p.top_terms.empty()) v["top_terms"] = TermsJSON(p.top_terms);
  v["generated_at"] = p.generated_at.Format(base::kRFC3339Nano);
  // The timeline key appears only when the profile has buckets, each written through the bucket
  // form above in stored order.
  if (!p.timeline.empty()) {
    Value t = Value::array();
    for (const SemanticTimelineBucket& b : p.timeline) t.push_back(ToJSON(b));
    v["timeline"] = std::move(t);
  }
  return v;
}

}  // namespace talvor::history
