#pragma once

// Collection rules: each files matching entries into its collection automatically, by mode,
// regular expression, source, keywords or a metadata field. Every store runs the enabled rules
// inside its transaction; a rule can also be previewed or applied for one stored entry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/time.h"
#include "history/collection.h"
#include "history/entry.h"
#include "history/privacy.h"
#include "sqldb/db.h"

namespace talvor::history {

inline constexpr std::string_view kRuleModeMatch = "mode_match";
inline constexpr std::string_view kRuleRegexMatch = "regex_match";
inline constexpr std::string_view kRuleSourceMatch = "source_match";
inline constexpr std::string_view kRuleKeywordMatch = "keyword_match";
inline constexpr std::string_view kRuleMetadataMatch = "metadata_match";

struct CollectionRule {
  std::string id;  // "rule_" and 16 lower-case hexadecimal digits
  std::string collection_id;
  Collection collection;  // read with the rule; no count or recent activity
  bool enabled = false;
  std::string rule_type;
  std::string rule_config;  // compact JSON
  base::Time created_at;
  base::Time updated_at;

  bool operator==(const CollectionRule&) const = default;
};

struct CollectionRuleInput {
  std::string collection_id;
  bool enabled = false;
  std::string rule_type;
  std::string rule_config;
};

struct CollectionRuleMatch {
  CollectionRule rule;
  Collection collection;
  std::int64_t history_id = 0;
  bool matched = false;
  double confidence = 0;
  std::string reason;
  std::vector<std::string> matched_terms;
  std::string error;  // what stopped this rule's evaluation

  bool operator==(const CollectionRuleMatch&) const = default;
};

struct CollectionRuleApplyResult {
  std::int64_t history_id = 0;
  std::vector<CollectionRuleMatch> matches;  // every enabled rule's outcome
  std::int64_t changed = 0;                  // memberships newly created
};

// The configuration records of the five types.
struct ModeRuleConfig {
  std::string mode_id;
  std::vector<std::string> mode_ids;
  std::string mode_name;
  std::vector<std::string> mode_names;
};
struct RegexRuleConfig {
  std::string pattern;
  bool case_sensitive = false;
};
struct SourceRuleConfig {
  std::string source;
  std::vector<std::string> sources;
};
struct KeywordRuleConfig {
  std::vector<std::string> keywords;
  std::string match;  // "any" (also when empty) or "all"
  bool case_sensitive = false;
};
struct MetadataRuleConfig {
  std::string field;
  std::string equals;
  std::vector<std::string> in;
  std::string contains;
};

base::json::Value ToJSON(const CollectionRule& rule);  // "rule_config" as a JSON string
base::json::Value ToJSON(const CollectionRuleMatch& match);
base::json::Value ToJSON(const CollectionRuleApplyResult& result);

// Trims the collection id, type and configuration; checks the type; stores the configuration
// as compact JSON with sorted keys, every number as a double. A blank configuration is "{}".
base::Result<CollectionRuleInput> NormalizeCollectionRuleInput(const CollectionRuleInput& in);

// A blank text decodes as "{}"; keys match without regard to case, unknown keys are ignored,
// null leaves the record empty, a wrong type is an error.
base::Error DecodeRuleConfig(std::string_view text, ModeRuleConfig& out);
base::Error DecodeRuleConfig(std::string_view text, RegexRuleConfig& out);
base::Error DecodeRuleConfig(std::string_view text, SourceRuleConfig& out);
base::Error DecodeRuleConfig(std::string_view text, KeywordRuleConfig& out);
base::Error DecodeRuleConfig(std::string_view text, MetadataRuleConfig& out);

// The entry's value of a metadata field name (trimmed, lower-cased); "" for unknown names.
std::string_view MetadataRuleFieldValue(std::string_view field, const Entry& entry);

// Trimmed, empty ones and case-insensitive repeats dropped, first form and order kept.
std::vector<std::string> NormalizedRuleKeywords(const std::vector<std::string>& keywords);
// The normalised keywords found anywhere in the text (substrings), sorted by bytes.
std::vector<std::string> MatchedKeywords(std::string_view text,
                                         const std::vector<std::string>& keywords,
                                         std::string_view match_mode, bool case_sensitive);
// The trimmed value equals a trimmed, non-empty member (Unicode case folding unless
// case-sensitive); an empty value is in no set.
bool StringInSet(std::string_view value, const std::vector<std::string>& set, bool case_sensitive);

// n bytes of the secure random source as lower-case hexadecimal.
base::Result<std::string> RandomHex(std::size_t n);

struct RuleOutcome {
  bool matched = false;
  std::vector<std::string> terms;
  std::string reason;
  double confidence = 0;
};
base::Result<RuleOutcome> EvaluateCollectionRule(const Entry& entry, const CollectionRule& rule);
// One match per rule, in order; an evaluation error goes into the match's `error`.
std::vector<CollectionRuleMatch> EvaluateCollectionRules(const std::vector<CollectionRule>& rules,
                                                         std::int64_t history_id,
                                                         const Entry& entry);

// Enabled rules in evaluation order: built-in collections first, then by lower(name), then by
// creation time.
base::Result<std::vector<CollectionRule>> EnabledCollectionRules(sqldb::Queryer& q);

struct AppliedRules {
  std::vector<CollectionRuleMatch> matches;
  std::int64_t count = 0;
  base::Error error;
};
// Evaluates the enabled rules against `entry` (stored as `history_id`) and files it into the
// collection of every match, by `added_by` ("rule" when blank), with the match's confidence
// and reason. Nothing for an id below 1.
AppliedRules ApplyCollectionRulesTx(sqldb::Queryer& q, std::int64_t history_id,
                                    std::string_view added_by, const Entry& entry,
                                    const base::Time& now);

// Whether a rule's configuration names no private mode (a configuration that does not decode
// hides the rule).
bool CollectionRuleConfigVisible(std::string_view rule_type, std::string_view rule_config,
                                 const PrivacyFilter& filter);

// The processed text when it holds anything but white space, else the replacement text when it
// does, else the raw text; as stored.
const std::string& CanonicalSearchableText(const Entry& entry);

}  // namespace talvor::history
