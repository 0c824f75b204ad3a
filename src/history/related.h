#pragma once

// Lexical similarity over the history: the characteristic words of an entry, the full-text
// query built from them, and the scores of related entries, suggested collections and related
// collections.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "history/collection.h"
#include "history/entry.h"

namespace talvor::history {

struct RelatedHistoryEntry {
  Entry entry;
  double score = 0;  // the sum of the five parts below
  double text_similarity = 0;
  double same_mode_boost = 0;
  double same_source_boost = 0;
  double recent_item_boost = 0;
  double shared_collection_boost = 0;
  int shared_collections = 0;
  std::vector<std::string> match_terms;
  std::string reason;
};

struct CollectionSuggestion {
  Collection collection;
  double score = 0;      // the text scores of the similar entries filed in it
  int matched_items = 0;  // how many similar entries are filed in it
};

struct RelatedCollection {
  Collection collection;
  double score = 0;  // shared members / the smaller collection's size
  int shared_items = 0;
  int total_items = 0;
};

base::json::Value ToJSON(const RelatedHistoryEntry& r);
base::json::Value ToJSON(const CollectionSuggestion& s);
base::json::Value ToJSON(const RelatedCollection& r);

// Whether a lower-cased word is one of the 36 stop words.
bool IsStopWord(std::string_view word);
// Up to 8 distinct lower-cased words of more than 2 letters or digits that are not stop words,
// in order of first appearance.
std::vector<std::string> SimilarityTerms(std::string_view text);
// `processed_text : "term"*` pieces joined by " OR "; empty when no term is usable.
std::string SimilarityFTSQueryFromTerms(const std::vector<std::string>& terms);
std::string SimilarityFTSQuery(std::string_view text);
// The given terms (in their order) that are among the similarity terms of `text`.
std::vector<std::string> OverlappingTerms(const std::vector<std::string>& terms,
                                          std::string_view text);
// "Related Words: " and the first four terms, or "Similar Content".
std::string RelatedHistoryReason(const std::vector<std::string>& terms);

// A full-text hit's score in [0, 1): |bm25| / (1 + |bm25|), so a stronger hit scores higher.
double TextScore(double bm25);
// 20 times the limit, kept within 50 to 100.
int CandidateLimit(int limit);

double RelatedSameModeScore(const Entry& given, const Entry& candidate);
double RelatedSameSourceScore(const Entry& given, const Entry& candidate);
double RelatedRecentItemScore(const base::Time& now, const base::Time& stamp);

}  // namespace talvor::history
