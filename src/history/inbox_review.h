#pragma once

// The inbox review: for the newest inbox items, proposals of existing collections to file them
// in, from similar entries already filed and from the collections' semantic profiles. The AI
// fields are filled by the LLM review of the dictation engine, never here.

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "history/collection.h"
#include "history/entry.h"

namespace talvor::history {

inline constexpr std::string_view kInboxReviewSourceLocal = "local";
inline constexpr std::string_view kInboxReviewSourceAI = "ai";

struct InboxReviewScoreComponents {
  double text_score = 0;     // summed full-text scores of similar filed entries
  double profile_score = 0;  // similarity to the collection's profile
  int matched_items = 0;     // similar entries filed in the collection
};

struct InboxReviewSuggestion {
  std::string source;  // "local" or "ai"
  std::optional<Collection> collection;
  std::string collection_id;
  bool no_match = false;  // only the LLM review sets it
  double score = 0;       // may exceed 1
  double confidence = 0;  // the score clamped to [0, 1]
  InboxReviewScoreComponents components;
  std::vector<std::string> related_words;  // at most 4
  std::string reason;
};

struct InboxReviewItem {
  Entry entry;
  std::vector<InboxReviewSuggestion> local_suggestions;  // best first, at most 5
  std::vector<InboxReviewSuggestion> ai_suggestions;
  std::string error;  // what stopped the local proposals of this item
};

// The outcome of the LLM review, returned beside the items.
struct InboxReviewAIStatus {
  bool requested = false;
  bool available = false;
  std::string provider;
  std::string model;
  std::string error;
};

// "components" and "local_suggestions" are always written ([] when empty); the other empty or
// zero fields are left out.
base::json::Value ToJSON(const InboxReviewScoreComponents& c);
base::json::Value ToJSON(const InboxReviewSuggestion& s);
base::json::Value ToJSON(const InboxReviewItem& item);
base::json::Value ToJSON(const InboxReviewAIStatus& s);

// "Related Words: ..." when it has related words, else "Similar collection profile" when the
// text score is below the profile score, else "Similar Content" for any text score, else
// "Possible collection match".
std::string InboxReviewSuggestionReason(const InboxReviewSuggestion& s);

// The words of `first` then `more`, trimmed, without empties and without a word whose
// lower-cased form was kept already, at most `limit`; `first` unchanged for a limit below 1.
std::vector<std::string> MergeLimitedStrings(const std::vector<std::string>& first,
                                             const std::vector<std::string>& more, int limit);

}  // namespace talvor::history
