#pragma once

// The stored rows of the semantic index: loaders, profile builds and the profile write. Only
// rows of this model and provider are read or counted.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "history/collection.h"
#include "history/log.h"
#include "sqldb/db.h"

namespace talvor::history {

// A collection profile: the top terms of each member, and how many of their tally it keeps.
inline constexpr int kProfileMemberTerms = 24;
inline constexpr int kProfileTopTerms = 10;

struct SemanticDocument {
  std::int64_t history_id = 0;
  std::vector<double> vector;
  std::vector<std::string> terms;
};

struct SemanticProfileVector {
  std::string collection_id;
  std::vector<double> vector;
  std::vector<std::string> top_terms;
};

struct SemanticProfileBuild {
  std::string collection_id;
  std::int64_t item_count = 0;
  std::vector<double> vector;
  std::vector<std::string> top_terms;
};

// In history id order. A vector that does not decode ends the loading with its error; terms
// that do not decode are left empty.
base::Result<std::vector<SemanticDocument>> LoadSemanticDocuments(sqldb::Queryer& q);
base::Result<std::map<std::int64_t, std::string>> SemanticDocumentHashes(sqldb::Queryer& q);
// nullopt when the entry has no document.
base::Result<std::optional<std::vector<double>>> SemanticDocumentVector(sqldb::Queryer& q,
                                                                        std::int64_t history_id);
base::Result<std::map<std::string, SemanticProfileVector>> SemanticCollectionProfileVectors(
    sqldb::Queryer& q);

// nullopt for the inbox, an empty collection or one whose members are gone.
base::Result<std::optional<SemanticProfileBuild>> BuildSemanticCollectionProfile(
    Log& log, const Collection& collection);
// The builds that exist, in listing order.
base::Result<std::vector<SemanticProfileBuild>> BuildSemanticCollectionProfiles(Log& log);
// The profile from already read member entries (the entry count, summed vector, top terms).
SemanticProfileBuild SemanticProfileFromEntries(std::string_view collection_id,
                                                const std::vector<Entry>& entries);

// Writes (or replaces) the profile only while its collection exists; the rows written (0 or 1).
base::Result<std::int64_t> UpsertSemanticCollectionProfileTx(
    sqldb::Queryer& q, std::string_view collection_id, std::int64_t item_count,
    const std::vector<double>& vector, const std::vector<std::string>& top_terms,
    std::string_view generated_at);

// Full-text hits of the text's similarity terms (at most `limit`, 0 or less: 100) mapped to
// |bm25| / (1 + |bm25|); empty without usable terms.
base::Result<std::map<std::int64_t, double>> SemanticBM25Scores(sqldb::Queryer& q,
                                                                std::string_view text,
                                                                int limit);

// Month buckets (local time, ascending) with each month's five most frequent terms.
std::vector<SemanticTimelineBucket> SemanticTimelineOf(const std::vector<Entry>& entries);

}  // namespace talvor::history
