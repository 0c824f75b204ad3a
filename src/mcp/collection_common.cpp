/*
 * Helpers the MCP collection tools share: a per-call map of visible collections keyed by id,
 * swapping a collection for its visible listing, JSON arrays of collections, and clamping of
 * client limits into int.
 */
#include "mcp/collection_common.h"

#include <algorithm>
#include <limits>

#include "history/log.h"

namespace talvor::mcp {

base::Result<VisibleCollections> ListVisibleCollections(history::Log& log,
                                                        const history::PrivacyFilter& filter) {
  TALVOR_ASSIGN_OR_RETURN(std::vector<history::Collection> list,
                          log.ListCollectionsVisible(filter));
  VisibleCollections out;
  for (history::Collection& c : list) {
    // The key is copied before c is moved, since argument evaluation order would let the move of c
    // run first.
    std::string id = c.id;
    out.emplace(std::move(id), std::move(c));
  }
  return out;
}

bool EmbedVisible(const VisibleCollections& visible, history::Collection& c) {
  auto it = visible.find(c.id);
  if (it == visible.end()) return false;
  c = it->second;
  return true;
}

Value CollectionsJSON(const std::vector<history::Collection>& collections) {
  Value out = Value::array();
  for (const history::Collection& c : collections) out.push_back(history::ToJSON(c));
  return out;
}

// For example, 5000000000 becomes 2147483647 and -5000000000 becomes -2147483648.
int IntLimit(std::int64_t limit) {
  return static_cast<int>(std::clamp<std::int64_t>(limit, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// The bounds are int's limits divided by 20, namely 107374182 and -107374182. Times 20 this gives
// at most 2147483640 in size.
int RankedLimit(std::int64_t limit) {
  return static_cast<int>(std::clamp<std::int64_t>(limit, std::numeric_limits<int>::min() / 20,
                                                   std::numeric_limits<int>::max() / 20));
}

}  // namespace talvor::mcp
