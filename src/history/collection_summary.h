#pragma once

// Collection summaries: a short local text of a collection's size, the terms that recur among
// its newest members and when the newest was made.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/time.h"
#include "history/collection.h"
#include "history/entry.h"
#include "sqldb/rows.h"

namespace talvor::history {

inline constexpr std::string_view kSummarySourceModel = "local-extractive-v1";
inline constexpr std::string_view kSummarySourceProvider = "talvor";
inline constexpr std::string_view kSummaryVisibleSourceProvider = "talvor-mcp-visible";

struct CollectionSummary {
  std::string collection_id;
  std::string summary;
  base::Time generated_at;
  std::string source_model;
  std::string source_provider;
};

// "collection_id", "summary", "generated_at" (RFC 3339, a fraction only when there is one),
// then "source_model" and "source_provider" when not empty.
base::json::Value ToJSON(const CollectionSummary& s);

// The text of a collection from its listed members (newest first).
std::string BuildLocalCollectionSummary(const std::vector<Entry>& entries,
                                        const Collection& collection);

// The five columns in order (model and provider read null as ""); a time that does not parse
// is the zero time.
base::Result<CollectionSummary> ScanCollectionSummary(const sqldb::Row& row);

}  // namespace talvor::history
