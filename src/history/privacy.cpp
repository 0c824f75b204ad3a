/*
 * Normalises private mode ids and names and turns a PrivacyFilter into SQL conditions with bound
 * arguments. Values are trimmed and lower-cased once when the filter is built, while the SQL side
 * applies kUnicodeLowerFunction to the column, so both sides compare in the same folded form.
 */
#include "history/privacy.h"

#include <algorithm>

#include "base/strings.h"
#include "sqldb/db.h"

namespace talvor::history {

namespace {

std::string NormalizedPrivacyValue(std::string_view text) {
  // Trimming comes first, so " PRIVATE " becomes "private".
  return base::ToLower(base::TrimSpace(text));
}

void AppendNotIn(std::string_view column, const std::vector<std::string>& values,
                 std::vector<std::string>& conditions, std::vector<sqldb::Value>& args) {
  // An empty list adds neither a condition nor an argument.
  if (values.empty()) return;
  // COALESCE turns the NULL of a missing mode snapshot into '', which no normalised value equals.
  // Without it, NULL NOT IN (...) is NULL, and the entry would be hidden.
  conditions.push_back(std::string(sqldb::kUnicodeLowerFunction) + "(COALESCE(" +
                       std::string(column) + ", '')) NOT IN (" +
                       Placeholders(static_cast<int>(values.size())) + ")");
  for (const std::string& v : values) args.emplace_back(v);
}

}  // namespace

std::vector<std::string> NormalizedPrivacyValues(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const std::string& v : values) {
    std::string n = NormalizedPrivacyValue(v);
    // An example: {"ÄRZTE", "ärzte "} normalises to one "ärzte", and the first occurrence keeps
    // its place.
    if (n.empty() || std::find(out.begin(), out.end(), n) != out.end()) continue;
    out.push_back(std::move(n));
  }
  return out;
}

PrivacyFilter NewPrivacyFilter(const std::vector<std::string>& private_mode_ids,
                               const std::vector<std::string>& private_mode_names) {
  return PrivacyFilter{NormalizedPrivacyValues(private_mode_ids),
                       NormalizedPrivacyValues(private_mode_names)};
}

bool ContainsNormalizedPrivacyValue(const std::vector<std::string>& values,
                                    std::string_view text) {
  std::string n = NormalizedPrivacyValue(text);
  return !n.empty() && std::find(values.begin(), values.end(), n) != values.end();
}

void AppendEntryConditions(const PrivacyFilter& filter, std::vector<std::string>& conditions,
                           std::vector<sqldb::Value>& args) {
  // This collection condition is added for every filter, so members of a private collection stay
  // hidden even with no private modes.
  conditions.emplace_back(
      "NOT EXISTS (SELECT 1 FROM history_collections privacy_hc "
      "JOIN collections privacy_c ON privacy_c.id = privacy_hc.collection_id "
      "WHERE privacy_hc.history_id = t.id AND privacy_c.is_private = 1)");
  AppendNotIn("ms.mode_id", filter.private_mode_ids, conditions, args);
  AppendNotIn("ms.mode_name", filter.private_mode_names, conditions, args);
}

std::string Placeholders(int n) {
  if (n <= 0) return "";
  std::string out;
  // n marks plus n-1 commas, for example 5 characters "?,?,?" for n=3. The n <= 0 return keeps
  // this size from going negative.
  out.reserve(static_cast<std::size_t>(n) * 2 - 1);
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    out += '?';
  }
  return out;
}

}  // namespace talvor::history
