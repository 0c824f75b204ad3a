#pragma once

// AI suggestions for the inbox review: the existing collections and the inbox items go to the
// configured LLM, and its JSON answer is checked strictly against the collections that exist.
// Advice only: nothing is filed or created. Every failure is told in the status record.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "history/collection.h"
#include "history/inbox_review.h"
#include "history/log.h"
#include "llm/processor.h"

namespace talvor::inboxreview {

using SuggestionsByID = std::map<std::int64_t, std::vector<history::InboxReviewSuggestion>>;

struct AIReview {
  SuggestionsByID suggestions;  // empty on every failure
  history::InboxReviewAIStatus status;  // requested is always true
};

// The five lines of the instructions, 340 characters, no final line feed.
extern const std::string_view kSystemPrompt;

inline constexpr int kMaxItemTextLength = 1800;  // characters sent of an item's text
inline constexpr int kMaxReasonLength = 180;     // characters kept of a reason
inline constexpr std::size_t kMaxSuggestionsPerItem = 3;

// Reads the collections of the log, then as GenerateAISuggestionsWithCollections.
AIReview GenerateAISuggestions(const llm::Generator* generator, std::string_view provider,
                               std::string_view model, history::Log& log,
                               const std::vector<history::InboxReviewItem>& items);

// With the collections a caller offers (the inbox and id-less ones are left out).
AIReview GenerateAISuggestionsWithCollections(const llm::Generator* generator,
                                              std::string_view provider, std::string_view model,
                                              const std::vector<history::InboxReviewItem>& items,
                                              const std::vector<history::Collection>& collections);

// The user message's object, members in name order.
base::json::Value promptPayload(const std::vector<history::InboxReviewItem>& items,
                                const std::vector<history::Collection>& collections);

// The suggestions of a reply, by history id; "AI review returned invalid JSON" when the reply
// holds no answer of the expected shape.
base::Result<SuggestionsByID> ParseAIResponse(
    std::string_view reply, const std::map<std::string, history::Collection, std::less<>>& known);

// The part of a reply that holds the JSON object: fences removed, from the first "{" to the
// last "}"; the unfenced text when there is no such pair.
std::string_view extractJSONObject(std::string_view text);

// The text trimmed and cut to at most n characters (code points); no cut for n of 0 or less.
std::string truncate(std::string_view text, int n);

}  // namespace talvor::inboxreview
