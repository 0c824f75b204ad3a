#pragma once

// The privacy filter: which modes are private, and the SQL conditions with which the visible
// views hide entries of private modes and every member of a private collection.

#include <string>
#include <string_view>
#include <vector>

#include "sqldb/args.h"

namespace talvor::history {

// Values are trimmed and lower-cased (every letter with a lower-case form, as the SQL function
// unicode_lower does), without empties and repeats. The zero filter still hides the members of
// private collections.
struct PrivacyFilter {
  std::vector<std::string> private_mode_ids;
  std::vector<std::string> private_mode_names;

  bool operator==(const PrivacyFilter&) const = default;
};

PrivacyFilter NewPrivacyFilter(const std::vector<std::string>& private_mode_ids,
                               const std::vector<std::string>& private_mode_names);

// Trimmed, lower-cased, empty texts and repeats dropped (first kept), in the given order.
std::vector<std::string> NormalizedPrivacyValues(const std::vector<std::string>& values);

// Whether `text`, trimmed and lower-cased, is non-empty and one of the normalised values.
bool ContainsNormalizedPrivacyValue(const std::vector<std::string>& values, std::string_view text);

// Adds the filter's conditions (to be joined with " AND ") and their arguments, for a statement
// whose entries are aliased t and whose mode snapshot is left-joined as ms.
void AppendEntryConditions(const PrivacyFilter& filter, std::vector<std::string>& conditions,
                           std::vector<sqldb::Value>& args);

// n question marks joined by ","; "" for n <= 0.
std::string Placeholders(int n);

}  // namespace talvor::history
