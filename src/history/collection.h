#pragma once

// Collections: named groups of entries. One is built in, the inbox, into which quick captures go
// and from which an item leaves once it is filed elsewhere by a person, a rule or an MCP client.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/time.h"

namespace talvor::history {

inline constexpr std::string_view kInboxCollectionID = "inbox";

// The authors of memberships in use; an empty author counts as "user".
inline constexpr std::string_view kAddedByUser = "user";
inline constexpr std::string_view kAddedByRule = "rule";
inline constexpr std::string_view kAddedByMCP = "mcp";
inline constexpr std::string_view kAddedBySystem = "system";

struct Collection {
  std::string id;  // the slug of its name; "inbox" for the built-in one
  std::string name;
  std::string description;
  std::string color;
  std::string icon;
  bool is_builtin = false;
  bool is_private = false;
  base::Time created_at;
  base::Time updated_at;
  std::int64_t count = 0;       // memberships; only from the listings that fill it
  base::Time recent_activity;  // newest member time stamp; zero when none or not computed

  bool operator==(const Collection&) const = default;
};

struct CollectionInput {
  std::string name;
  std::string description;
  std::string color;
  std::string icon;
  bool is_private = false;
};

struct CollectionItemAssignment {
  std::int64_t history_id = 0;
  std::string collection_id;
  base::Time added_at;
  std::string added_by;
  std::optional<double> confidence;
  std::string reason;

  bool operator==(const CollectionItemAssignment&) const = default;
};

// "id", "name", "description", "color", "icon" (the last three left out when empty),
// "is_builtin", "is_private", "created_at", "updated_at", "count" (left out when zero),
// "recent_activity" (always).
base::json::Value ToJSON(const Collection& c);
// "history_id", "collection_id", "added_at", "added_by", "confidence" and "reason" (left out
// when absent or empty).
base::json::Value ToJSON(const CollectionItemAssignment& a);

// The four texts trimmed; the flag as given.
CollectionInput NormalizeCollectionInput(const CollectionInput& in);

// Lower-cased; letters and digits of any script kept, every run of other runes one "-", no
// "-" at either end. May be empty.
std::string CollectionSlug(std::string_view name);

// Whether filing into `collection_id` by `added_by` takes the item out of the inbox: never for
// the inbox itself; otherwise exactly for "user", "rule" and "mcp" (trimmed, case counts).
bool ShouldClearInboxOnAssignment(std::string_view collection_id, std::string_view added_by);

}  // namespace talvor::history
