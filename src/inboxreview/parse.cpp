// The answer: the JSON object found in the reply, decoded as Go decodes into the answer's
// structs, and checked against the collections that exist.

#include <cctype>
#include <initializer_list>

#include "base/json_decode.h"
#include "base/json_reader.h"
#include "base/strings.h"
#include "inboxreview/inboxreview.h"

namespace talvor::inboxreview {

namespace {

using base::json::Value;

// A reply fenced as a Markdown code block starts with this; extractJSONObject removes it, together
// with an optional "json" tag.
constexpr std::string_view kFence = "```";
// Also accepted as a collection id, ignoring case, with the same effect as no_match set to true.
constexpr std::string_view kNoMatch = "no_match";

// Every way a reply can fail to parse or to fit the shape gives this one message, so the status
// shows no parser detail.
base::Error InvalidJSON() { return base::NewError("AI review returned invalid JSON"); }

// These defaults stand for members the answer leaves out, as most test answers leave out no_match.
struct AnswerSuggestion {
  std::string collection_id;
  bool no_match = false;
  double confidence = 0;
  std::string reason;
};

// An id of 0, whether given or left at this default, is skipped below, so such an item yields
// nothing.
struct AnswerItem {
  std::int64_t history_id = 0;
  std::vector<AnswerSuggestion> suggestions;
};

// A key names a field as the reader matches it: exactly, else ignoring ASCII case.
bool Names(std::string_view key, std::string_view field) {
  // Lengths are compared first. Only ASCII letters fold, so any other byte in a key must match
  // exactly.
  if (key.size() != field.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(key[i])) !=
        std::tolower(static_cast<unsigned char>(field[i]))) {
      return false;
    }
  }
  return true;
}

// Drops the members of an object that name none of the fields: the answer's structs ignore
// them, while the reader refuses unknown keys.
void KeepFields(Value& v, std::initializer_list<std::string_view> fields) {
  if (!v.is_object()) return;
  // Keys are collected first and erased after the loop, so the object is not changed while its
  // items are iterated.
  std::vector<std::string> unknown;
  for (const auto& item : v.items()) {
    bool known = false;
    for (std::string_view f : fields) known = known || Names(item.key(), f);
    if (!known) unknown.push_back(item.key());
  }
  for (const std::string& k : unknown) v.erase(k);
}

// Each object element of the arrays under the members that name `field`.
template <class Fn>
void ForEachElement(Value& v, std::string_view field, Fn&& fn) {
  if (!v.is_object()) return;
  for (auto& item : v.items()) {
    if (!Names(item.key(), field) || !item.value().is_array()) continue;
    for (Value& element : item.value()) fn(element);
  }
}

}  // namespace

std::string_view extractJSONObject(std::string_view text) {
  // Fences are stripped only when the text starts with one; a fence inside prose stays, and the
  // brace search below passes over it.
  if (text.substr(0, kFence.size()) == kFence) {
    // "```json" is seven bytes, and the bare-fence check that follows then normally fails because
    // a line feed comes next; a plain "```" opening is removed by that next check instead.
    if (text.substr(0, 7) == "```json") text.remove_prefix(7);
    if (text.substr(0, kFence.size()) == kFence) text.remove_prefix(kFence.size());
    // Worked example: "```json\n{\"a\":1}\n```" loses its opening tag and closing fence, and
    // trimming leaves {"a":1}.
    if (text.size() >= kFence.size() && text.substr(text.size() - kFence.size()) == kFence) {
      text.remove_suffix(kFence.size());
    }
    text = base::TrimSpace(text);
  }
  const std::size_t first = text.find('{');
  const std::size_t last = text.rfind('}');
  // With no "{", no "}", or the last "}" before the first "{" (as in "} backwards {"), the text is
  // returned as is and then fails to parse.
  if (first == std::string_view::npos || last == std::string_view::npos || last < first) {
    return text;
  }
  return text.substr(first, last - first + 1);
}

base::Result<SuggestionsByID> ParseAIResponse(
    std::string_view reply, const std::map<std::string, history::Collection, std::less<>>& known) {
  // Trimming comes first, so a fence after leading whitespace is still seen.
  auto parsed = base::json::Parse(extractJSONObject(base::TrimSpace(reply)));
  if (!parsed.ok()) return InvalidJSON();
  Value value = std::move(parsed).value();
  // Pruning goes through the top level, items and suggestions, the three levels the reader checks.
  // Unknown members at those levels, such as "extra" or "note", are dropped before reading.
  KeepFields(value, {"items"});
  ForEachElement(value, "items", [](Value& item) {
    KeepFields(item, {"history_id", "suggestions"});
    ForEachElement(item, "suggestions", [](Value& s) {
      KeepFields(s, {"collection_id", "no_match", "confidence", "reason"});
    });
  });

  std::vector<AnswerItem> items;
  // A history id with a point or an exponent, a text confidence or a text no_match makes Finish
  // report a failure. The whole answer is then invalid, not only that suggestion.
  base::json::ObjectReader r(value, "inboxreview.aiResponse");
  r.Records("items", "inboxreview.aiResponseItem", items,
            [](base::json::ObjectReader& ir, AnswerItem& item) {
              ir.Field("history_id", item.history_id);
              ir.Records("suggestions", "inboxreview.aiSuggestion", item.suggestions,
                         [](base::json::ObjectReader& sr, AnswerSuggestion& s) {
                           sr.Field("collection_id", s.collection_id);
                           sr.Field("no_match", s.no_match);
                           sr.Field("confidence", s.confidence);
                           sr.Field("reason", s.reason);
                         });
            });
  if (r.Finish()) return InvalidJSON();

  SuggestionsByID out;
  for (const AnswerItem& item : items) {
    // Ids of 0 or below are skipped, but ids are not checked against the items that were sent, so
    // an answer for 99 is kept.
    if (item.history_id <= 0) continue;
    for (const AnswerSuggestion& s : item.suggestions) {
      // The range is inclusive: 0 and 1 are kept, while -0.1 and 1.2 are dropped without failing
      // the answer.
      if (s.confidence < 0 || s.confidence > 1) continue;
      history::InboxReviewSuggestion suggestion;
      suggestion.source = std::string(history::kInboxReviewSourceAI);
      suggestion.confidence = s.confidence;
      suggestion.reason = truncate(base::TrimSpace(s.reason), kMaxReasonLength);
      const std::string_view id = base::TrimSpace(s.collection_id);
      // no_match set to true wins over any collection id. The id is trimmed before the comparison,
      // so " NO_MATCH " also counts.
      if (s.no_match || base::EqualFold(id, kNoMatch)) {
        suggestion.no_match = true;
      } else {
        // The lookup is exact after trimming: "Work" misses "work", and "inbox" misses because it
        // was never offered.
        auto it = known.find(id);
        if (it == known.end()) continue;  // only collections that exist
        suggestion.collection = it->second;
        suggestion.collection_id = it->second.id;
        suggestion.score = s.confidence;
      }
      out[item.history_id].push_back(std::move(suggestion));
    }
    // The cut runs after each answer item, so a history id spread over two items is cut again
    // after the second, keeping the first three in answer order.
    auto it = out.find(item.history_id);
    if (it != out.end() && it->second.size() > kMaxSuggestionsPerItem) {
      it->second.resize(kMaxSuggestionsPerItem);
    }
  }
  return out;
}

}  // namespace talvor::inboxreview
