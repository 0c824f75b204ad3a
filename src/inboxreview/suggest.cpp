// The LLM review of the inbox items: every outcome is a status record, never an error.

#include "base/strings.h"
#include "inboxreview/inboxreview.h"

namespace talvor::inboxreview {

namespace {

// Copies the status, sets availability and error, and pairs it with an empty suggestion map.
AIReview Failed(history::InboxReviewAIStatus status, bool available, std::string error) {
  status.available = available;
  status.error = std::move(error);
  return AIReview{{}, std::move(status)};
}

// Provider and model are trimmed, so " openai " is reported as "openai".
history::InboxReviewAIStatus Requested(std::string_view provider, std::string_view model) {
  history::InboxReviewAIStatus s;
  s.requested = true;
  s.provider = std::string(base::TrimSpace(provider));
  s.model = std::string(base::TrimSpace(model));
  return s;
}

}  // namespace

AIReview GenerateAISuggestions(const llm::Generator* generator, std::string_view provider,
                               std::string_view model, history::Log& log,
                               const std::vector<history::InboxReviewItem>& items) {
  // A failed read of the collections ends the review before the generator is looked at. The status
  // is unavailable and carries the read's message.
  auto collections = log.ListCollections();
  if (!collections.ok()) {
    return Failed(Requested(provider, model), false, collections.error().message());
  }
  return GenerateAISuggestionsWithCollections(generator, provider, model, items, *collections);
}

AIReview GenerateAISuggestionsWithCollections(const llm::Generator* generator,
                                              std::string_view provider, std::string_view model,
                                              const std::vector<history::InboxReviewItem>& items,
                                              const std::vector<history::Collection>& collections) {
  history::InboxReviewAIStatus status = Requested(provider, model);
  // The generator is checked first, so a missing one is reported even when there are no items.
  if (generator == nullptr) return Failed(status, false, "No LLM provider is configured.");
  // With no items there is nothing to ask: the status is available with no error, no call is made,
  // and the collections are not checked.
  if (items.empty()) {
    status.available = true;
    return AIReview{{}, status};
  }
  std::vector<history::Collection> offered;
  std::map<std::string, history::Collection, std::less<>> known;
  for (const history::Collection& c : collections) {
    // Id-less collections and the inbox are neither sent nor accepted back, so the parser drops
    // any answer that names them.
    if (c.id.empty() || c.id == history::kInboxCollectionID) continue;
    offered.push_back(c);
    known.emplace(c.id, c);
  }
  if (offered.empty()) {
    return Failed(status, false, "Create a collection before using AI review.");
  }
  auto payload = base::json::Marshal(promptPayload(items, offered));
  // From here on, available stays true: a provider exists, and each failure is given in error with
  // empty suggestions.
  if (!payload.ok()) return Failed(status, true, payload.error().message());
  auto reply = generator->Generate(kSystemPrompt, *payload);
  if (!reply.ok()) return Failed(status, true, reply.error().message());
  auto parsed = ParseAIResponse(*reply, known);
  if (!parsed.ok()) return Failed(status, true, parsed.error().message());
  status.available = true;
  return AIReview{std::move(parsed).value(), status};
}

}  // namespace talvor::inboxreview
