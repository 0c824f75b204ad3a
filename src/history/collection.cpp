/*
 * Converts collections and memberships to JSON objects, trims collection input, turns a name into
 * a slug, and decides whether a filing takes an item out of the inbox. The ToJSON overloads add
 * optional fields only when they are non-empty or non-zero. CollectionSlug walks the lower-cased
 * name one rune at a time. ShouldClearInboxOnAssignment compares trimmed strings against the
 * header's constants.
 */
#include "history/collection.h"

#include "base/strings.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace talvor::history {

using base::json::Value;

Value ToJSON(const Collection& c) {
  Value v = Value::object();
  v["id"] = c.id;
  v["name"] = c.name;
  if (!c.description.empty()) v["description"] = c.description;
  if (!c.color.empty()) v["color"] = c.color;
  if (!c.icon.empty()) v["icon"] = c.icon;
  v["is_builtin"] = c.is_builtin;
  v["is_private"] = c.is_private;
  v["created_at"] = c.created_at.Format(base::kRFC3339Nano);
  v["updated_at"] = c.updated_at.Format(base::kRFC3339Nano);
  if (c.count != 0) v["count"] = c.count;
  // Written even when the time is zero, unlike count, which is left out when zero.
  v["recent_activity"] = c.recent_activity.Format(base::kRFC3339Nano);
  return v;
}

Value ToJSON(const CollectionItemAssignment& a) {
  Value v = Value::object();
  v["history_id"] = a.history_id;
  v["collection_id"] = a.collection_id;
  v["added_at"] = a.added_at.Format(base::kRFC3339Nano);
  v["added_by"] = a.added_by;
  if (a.confidence) v["confidence"] = *a.confidence;
  if (!a.reason.empty()) v["reason"] = a.reason;
  return v;
}

CollectionInput NormalizeCollectionInput(const CollectionInput& in) {
  auto trim = [](std::string_view s) { return std::string(base::TrimSpace(s)); };
  return CollectionInput{trim(in.name), trim(in.description), trim(in.color), trim(in.icon),
                         in.is_private};
}

std::string CollectionSlug(std::string_view name) {
  const std::string lower = base::ToLower(base::TrimSpace(name));
  std::string out;
  out.reserve(lower.size());
  std::string_view rest = lower;
  while (!rest.empty()) {
    const base::Decoded d = base::DecodeRune(rest);
    if (base::IsLetter(d.rune) || base::IsDigit(d.rune)) {
      base::AppendRune(out, d.rune);
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
    rest.remove_prefix(d.width);
  }
  // Removes the one '-' that trailing punctuation can leave; a name with no letters or digits,
  // such as "!!!", appends nothing and yields "".
  return std::string(base::Trim(out, "-"));
}

bool ShouldClearInboxOnAssignment(std::string_view collection_id, std::string_view added_by) {
  // The id is trimmed first, so " inbox " also counts as the inbox. kAddedBySystem is not among
  // the authors below, so system filings such as quick capture return false.
  if (base::TrimSpace(collection_id) == kInboxCollectionID) return false;
  const std::string_view by = base::TrimSpace(added_by);
  return by == kAddedByUser || by == kAddedByRule || by == kAddedByMCP;
}

}  // namespace talvor::history
