// JSON forms of the inbox-review records.

#include "history/inbox_review.h"

namespace talvor::history {

using base::json::Value;

namespace {

// Always gives an array, so an empty list is written as [] rather than being left out.
Value SuggestionsJSON(const std::vector<InboxReviewSuggestion>& list) {
  Value v = Value::array();
  for (const InboxReviewSuggestion& s : list) v.push_back(ToJSON(s));
  return v;
}

}  // namespace

// Zero fields are left out, so all-zero components give {}.
Value ToJSON(const InboxReviewScoreComponents& c) {
  Value v = Value::object();
  if (c.text_score != 0) v["text_score"] = c.text_score;
  if (c.profile_score != 0) v["profile_score"] = c.profile_score;
  if (c.matched_items != 0) v["matched_items"] = c.matched_items;
  return v;
}

Value ToJSON(const InboxReviewSuggestion& s) {
  Value v = Value::object();
  v["source"] = s.source;
  if (s.collection) v["collection"] = ToJSON(*s.collection);
  if (!s.collection_id.empty()) v["collection_id"] = s.collection_id;
  if (s.no_match) v["no_match"] = true;
  if (s.score != 0) v["score"] = s.score;
  if (s.confidence != 0) v["confidence"] = s.confidence;
  // Written even when empty, unlike the optional fields around it. The JSON tests compare whole
  // strings, so the order of these assignments is the key order of the output.
  v["components"] = ToJSON(s.components);
  if (!s.related_words.empty()) {
    Value words = Value::array();
    for (const std::string& w : s.related_words) words.push_back(w);
    v["related_words"] = std::move(words);
  }
  if (!s.reason.empty()) v["reason"] = s.reason;
  return v;
}

Value ToJSON(const InboxReviewItem& item) {
  Value v = Value::object();
  v["entry"] = ToJSON(item.entry);
  v["local_suggestions"] = SuggestionsJSON(item.local_suggestions);
  // The AI list is written only when it has suggestions, while the local list is always written.
  if (!item.ai_suggestions.empty()) v["ai_suggestions"] = SuggestionsJSON(item.ai_suggestions);
  if (!item.error.empty()) v["error"] = item.error;
  return v;
}

Value ToJSON(const InboxReviewAIStatus& s) {
  Value v = Value::object();
  // requested and available are always written, so a default status still gives two false fields.
  v["requested"] = s.requested;
  v["available"] = s.available;
  if (!s.provider.empty()) v["provider"] = s.provider;
  if (!s.model.empty()) v["model"] = s.model;
  if (!s.error.empty()) v["error"] = s.error;
  return v;
}

}  // namespace talvor::history
