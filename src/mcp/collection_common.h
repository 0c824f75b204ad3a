#pragma once

// Pieces the collection, rule and semantic tools share.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "history/collection.h"
#include "history/privacy.h"
#include "mcp/schema.h"

namespace talvor::history {
class Log;
}

namespace talvor::mcp {

// The visible collections of one call, by id, with visible counts and activity.
using VisibleCollections = std::map<std::string, history::Collection, std::less<>>;
base::Result<VisibleCollections> ListVisibleCollections(history::Log& log,
                                                        const history::PrivacyFilter& filter);

// Replaces `c` with its visible listing, so that counts and activity never include hidden
// members; false when the collection is not visible (left unchanged then).
bool EmbedVisible(const VisibleCollections& visible, history::Collection& c);

// A JSON array of the collections (never null).
Value CollectionsJSON(const std::vector<history::Collection>& collections);

// A client's limit for an int parameter of the history: clamped into int's range.
int IntLimit(std::int64_t limit);
// A client's limit for the related and semantic queries, which widen their candidate pool to 20
// times the limit: clamped so that product stays in int's range. Far beyond any history size.
int RankedLimit(std::int64_t limit);

}  // namespace talvor::mcp
