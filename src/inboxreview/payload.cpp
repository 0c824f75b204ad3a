// The request: the instructions, and the collections and items as one JSON object.

#include "base/strings.h"
#include "base/utf8.h"
#include "history/collection.h"
#include "inboxreview/inboxreview.h"

namespace talvor::inboxreview {

using base::json::Value;

// Five lines joined by line feeds with none after the last, sent as the system text on every
// request.
const std::string_view kSystemPrompt =
    "You organize spoken transcription history into existing collections.\n"
    "Return only valid JSON. Do not create collections. Do not move items.\n"
    "For each item, suggest at most 3 existing collection IDs or no_match.\n"
    "Use no_match when none of the existing collections clearly fit.\n"
    "Reasons must be short and must not include hidden chain-of-thought.";

namespace {

// An example answer that shows the model the shape ParseAIResponse reads back.
constexpr std::string_view kAnswerSchema =
    R"({"items":[{"history_id":123,"suggestions":[{"collection_id":"existing-id",)"
    R"("no_match":false,"confidence":0.82,"reason":"short reason"}]}]})";
constexpr std::string_view kTask = "Suggest existing collections for Inbox history items.";

// Members are added in name order: the encoder keeps them as added.
Value LocalSuggestionJSON(const history::InboxReviewSuggestion& s) {
  Value v = Value::object();
  v["collection_id"] = s.collection_id;
  v["reason"] = s.reason;
  // An empty word list is written as null rather than [], and the exact-bytes test expects exactly
  // that.
  if (s.related_words.empty()) {
    v["related_words"] = nullptr;
  } else {
    Value words = Value::array();
    for (const std::string& w : s.related_words) words.push_back(w);
    v["related_words"] = std::move(words);
  }
  v["score"] = s.score;
  return v;
}

}  // namespace

std::string truncate(std::string_view text, int n) {
  const std::string_view trimmed = base::TrimSpace(text);
  if (n <= 0) return std::string(trimmed);
  std::size_t at = 0;
  int count = 0;
  // Counts code points by stepping over decoded widths. For "héllo" with n of 2, h and then é (two
  // bytes) stop the loop with at at 3.
  while (at < trimmed.size() && count < n) {
    at += base::DecodeRune(trimmed.substr(at)).width;
    ++count;
  }
  // When the whole trimmed text fits, it is returned byte for byte, invalid bytes included.
  if (at >= trimmed.size()) return std::string(trimmed);
  // As a cut through a rune list: what is kept is re-encoded, an invalid byte as U+FFFD.
  std::string out;
  out.reserve(at);
  for (std::size_t i = 0; i < at;) {
    const base::Decoded d = base::DecodeRune(trimmed.substr(i));
    base::AppendRune(out, d.rune);
    i += d.width;
  }
  return out;
}

Value promptPayload(const std::vector<history::InboxReviewItem>& items,
                    const std::vector<history::Collection>& collections) {
  Value cs = Value::array();
  for (const history::Collection& c : collections) {
    Value v = Value::object();
    v["count"] = c.count;
    v["description"] = c.description;
    v["id"] = c.id;
    v["name"] = c.name;
    cs.push_back(std::move(v));
  }
  Value list = Value::array();
  for (const history::InboxReviewItem& item : items) {
    Value local = Value::array();
    for (const history::InboxReviewSuggestion& s : item.local_suggestions) {
      local.push_back(LocalSuggestionJSON(s));
    }
    Value v = Value::object();
    v["history_id"] = item.entry.id;
    v["local_suggestions"] = std::move(local);
    v["mode"] = item.entry.mode_name;
    v["source"] = item.entry.source;
    // Only the item text is cut, to 1800 characters; the reasons of local suggestions are sent
    // whole.
    v["text"] = truncate(item.entry.processed_text, kMaxItemTextLength);
    list.push_back(std::move(v));
  }
  Value payload = Value::object();
  payload["collections"] = std::move(cs);
  payload["items"] = std::move(list);
  // Stored as a string, so it appears escaped inside the payload rather than as nested JSON.
  payload["schema"] = std::string(kAnswerSchema);
  payload["task"] = std::string(kTask);
  return payload;
}

}  // namespace talvor::inboxreview
