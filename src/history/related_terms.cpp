// The word and score functions of related history, shared with the other similarity features.

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "base/strings.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "history/related.h"

namespace talvor::history {

using base::json::Value;

namespace {

// Cap on the terms SimilarityTerms collects; scanning stops once it is reached.
constexpr std::size_t kMaxTerms = 8;
// Recency window in hours, 30 days; the recent-item boost falls linearly to zero across it.
constexpr double kRecencyHours = 720;

}  // namespace

// Exact lookup in a fixed set, so the word must already be lower-cased, as SimilarityTerms makes
// it.
bool IsStopWord(std::string_view word) {
  static const std::unordered_set<std::string_view> words = {
      "and",   "are",   "but",    "for",    "from",   "has",   "have",  "the",   "this",
      "that",  "with",  "you",    "your",   "about",  "after", "before", "into", "onto",
      "then",  "they",  "them",   "there",  "these",  "those", "was",   "were",  "will",
      "would", "should", "could", "what",   "when",   "where", "which", "while", "because"};
  return words.contains(word);
}

// Lower-cases the text, decodes it rune by rune and builds words from letters and digits; any
// other rune ends a word. A word is kept when it has more than two runes, is no stop word and is
// new. E.g. 'The budget, the BUDGET and a plan for 2024!' gives budget, plan, 2024. Length counts
// runes, so 'über' counts as four.
std::vector<std::string> SimilarityTerms(std::string_view text) {
  const std::string lower = base::ToLower(text);
  std::vector<std::string> out;
  std::string word;
  std::size_t runes = 0;
  auto finish = [&] {
    if (runes > 2 && !IsStopWord(word) && std::find(out.begin(), out.end(), word) == out.end()) {
      out.push_back(word);
    }
    word.clear();
    runes = 0;
  };
  std::string_view rest = lower;
  while (!rest.empty() && out.size() < kMaxTerms) {
    const base::Decoded d = base::DecodeRune(rest);
    rest.remove_prefix(d.width);
    if (base::IsLetter(d.rune) || base::IsDigit(d.rune)) {
      base::AppendRune(word, d.rune);
      ++runes;
    } else {
      finish();
    }
  }
  // Flushes a final word with no separator after it, unless eight terms are already held.
  if (out.size() < kMaxTerms) finish();
  return out;
}

// Quotes are stripped, so a term cannot end the quoted FTS string early; a term made only of
// quotes is dropped. The trailing * makes each piece a prefix query on the processed_text column,
// so 'plan' also matches 'planning'.
std::string SimilarityFTSQueryFromTerms(const std::vector<std::string>& terms) {
  std::string out;
  for (const std::string& term : terms) {
    const std::string t = base::ReplaceAll(term, "\"", "");
    if (t.empty()) continue;
    if (!out.empty()) out += " OR ";
    out += "processed_text : \"" + t + "\"*";
  }
  return out;
}

std::string SimilarityFTSQuery(std::string_view text) {
  return SimilarityFTSQueryFromTerms(SimilarityTerms(text));
}

// Re-derives the text's own similarity terms, so only its first eight count, and keeps the given
// terms found among them in the given order. No terms or blank text give an empty list.
std::vector<std::string> OverlappingTerms(const std::vector<std::string>& terms,
                                          std::string_view text) {
  std::vector<std::string> out;
  if (terms.empty() || base::TrimSpace(text).empty()) return out;
  const std::vector<std::string> other = SimilarityTerms(text);
  for (const std::string& t : terms) {
    if (std::find(other.begin(), other.end(), t) != other.end()) out.push_back(t);
  }
  return out;
}

std::string RelatedHistoryReason(const std::vector<std::string>& terms) {
  if (terms.empty()) return "Similar Content";
  std::vector<std::string_view> shown(terms.begin(),
                                      terms.begin() + std::min<std::size_t>(terms.size(), 4));
  return "Related Words: " + base::Join(shown, ", ");
}

// Uses the magnitude only: -1 gives 0.5, -3 gives 0.75, 0 gives 0.
double TextScore(double bm25) {
  const double a = std::fabs(bm25);
  return a / (1.0 + a);
}

// E.g. 1 gives 20, raised to 50; 3 gives 60; 5 or more give 100.
int CandidateLimit(int limit) { return std::clamp(limit * 20, 50, 100); }

// When the given entry has a non-blank mode id, that id alone decides, compared
// case-insensitively. Mode names are compared only when there is no id, and a match is worth the
// same 0.08.
double RelatedSameModeScore(const Entry& given, const Entry& candidate) {
  if (!base::TrimSpace(given.mode_id).empty()) {
    return base::EqualFold(given.mode_id, candidate.mode_id) ? 0.08 : 0;
  }
  if (!base::TrimSpace(given.mode_name).empty() &&
      base::EqualFold(given.mode_name, candidate.mode_name)) {
    return 0.08;
  }
  return 0;
}

double RelatedSameSourceScore(const Entry& given, const Entry& candidate) {
  if (base::TrimSpace(given.source).empty()) return 0;
  return base::EqualFold(given.source, candidate.source) ? 0.04 : 0;
}

// Zero times and future stamps get nothing. Hours are nanoseconds over 3.6e12, giving 0.06 at 0
// hours, 0.03 at 360 and 0 at 720.
double RelatedRecentItemScore(const base::Time& now, const base::Time& stamp) {
  if (now.IsZero() || stamp.IsZero() || stamp.After(now)) return 0;
  const double hours = double(now.Sub(stamp).Nanoseconds()) / 3.6e12;
  if (hours > kRecencyHours) return 0;
  return 0.06 * (1 - hours / kRecencyHours);
}

// score and text_similarity are always written; the other parts appear only when non-zero or
// non-empty.
Value ToJSON(const RelatedHistoryEntry& r) {
  Value v = Value::object();
  v["entry"] = ToJSON(r.entry);
  v["score"] = r.score;
  v["text_similarity"] = r.text_similarity;
  if (r.same_mode_boost != 0) v["same_mode_boost"] = r.same_mode_boost;
  if (r.same_source_boost != 0) v["same_source_boost"] = r.same_source_boost;
  if (r.recent_item_boost != 0) v["recent_item_boost"] = r.recent_item_boost;
  if (r.shared_collection_boost != 0) v["shared_collection_boost"] = r.shared_collection_boost;
  if (r.shared_collections != 0) v["shared_collections"] = r.shared_collections;
  if (!r.match_terms.empty()) v["match_terms"] = ToJSON(r.match_terms);
  if (!r.reason.empty()) v["reason"] = r.reason;
  return v;
}

Value ToJSON(const CollectionSuggestion& s) {
  Value v = Value::object();
  v["collection"] = ToJSON(s.collection);
  v["score"] = s.score;
  v["matched_items"] = s.matched_items;
  return v;
}

Value ToJSON(const RelatedCollection& r) {
  Value v = Value::object();
  v["collection"] = ToJSON(r.collection);
  v["score"] = r.score;
  v["shared_items"] = r.shared_items;
  v["total_items"] = r.total_items;
  return v;
}

}  // namespace talvor::history
