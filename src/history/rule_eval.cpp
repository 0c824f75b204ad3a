// Evaluating rules against one entry.

#include <re2/re2.h>

#include <algorithm>

#include "base/quote.h"
#include "base/strings.h"
#include "history/collection_rule.h"

namespace talvor::history {

namespace {

// Used by every matcher except KeywordMatch, which can report several terms and a fractional
// confidence.
RuleOutcome Matched(std::string term, std::string reason, double confidence = 1.0) {
  RuleOutcome out;
  out.matched = true;
  out.terms = {std::move(term)};
  out.reason = std::move(reason);
  out.confidence = confidence;
  return out;
}

// Adds `one`, trimmed, to a copy of `set` when it is not blank.
std::vector<std::string> WithOne(std::vector<std::string> set, std::string_view one) {
  std::string_view trimmed = base::TrimSpace(one);
  if (!trimmed.empty()) set.emplace_back(trimmed);
  return set;
}

// The id is tried before the name, so when both fit the reason says "mode id matched"; comparison
// trims and ignores case, and the term is the entry's own value, e.g. config "NOTES" yields
// "notes".
base::Result<RuleOutcome> ModeMatch(const Entry& e, std::string_view config) {
  ModeRuleConfig c;
  TALVOR_RETURN_IF_ERROR(DecodeRuleConfig(config, c));
  if (StringInSet(e.mode_id, WithOne(c.mode_ids, c.mode_id), false)) {
    return Matched(e.mode_id, "mode id matched: " + e.mode_id);
  }
  if (StringInSet(e.mode_name, WithOne(c.mode_names, c.mode_name), false)) {
    return Matched(e.mode_name, "mode matched: " + e.mode_name);
  }
  return RuleOutcome{};
}

base::Result<RuleOutcome> RegexMatch(const Entry& e, std::string_view config) {
  RegexRuleConfig c;
  TALVOR_RETURN_IF_ERROR(DecodeRuleConfig(config, c));
  std::string pattern(base::TrimSpace(c.pattern));
  if (pattern.empty()) return base::NewError("regex pattern is required");
  // The prefix becomes part of the pattern, so compile errors quote it, e.g. "missing ): (?i)(a".
  if (!c.case_sensitive) pattern = "(?i)" + pattern;
  // Patterns are user content: RE2 must not log them.
  RE2::Options options;
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingUTF8);
  // Leftmost-first: the first alternative that matches wins, not the longest.
  options.set_longest_match(false);
  const RE2 re(pattern, options);
  if (!re.ok()) return base::NewError(re.error());
  const std::string& text = CanonicalSearchableText(e);
  re2::StringPiece found;
  // Only the first match is examined: "a*" against text starting with "B" matches empty at
  // position 0, so the rule fails even though "Planning" holds an "a".
  if (!re.Match(text, 0, text.size(), RE2::UNANCHORED, &found, 1) || found.empty()) {
    return RuleOutcome{};
  }
  std::string term(found.data(), found.size());
  return Matched(term, "regex matched: " + term);
}

base::Result<RuleOutcome> SourceMatch(const Entry& e, std::string_view config) {
  SourceRuleConfig c;
  TALVOR_RETURN_IF_ERROR(DecodeRuleConfig(config, c));
  if (StringInSet(e.source, WithOne(c.sources, c.source), false)) {
    return Matched(e.source, "source matched: " + e.source);
  }
  return RuleOutcome{};
}

// Repeats count once in the total: ["Budget"," budget ","cash"] gives total 2 and one found, so
// confidence 0.5. With "all", fewer found than total is no match; any other mode, blank included,
// acts as "any".
base::Result<RuleOutcome> KeywordMatch(const Entry& e, std::string_view config) {
  KeywordRuleConfig c;
  TALVOR_RETURN_IF_ERROR(DecodeRuleConfig(config, c));
  std::vector<std::string> found =
      MatchedKeywords(CanonicalSearchableText(e), c.keywords, c.match, c.case_sensitive);
  if (found.empty()) return RuleOutcome{};
  std::string mode = base::ToLower(base::TrimSpace(c.match));
  if (mode.empty()) mode = "any";
  const std::size_t total = NormalizedRuleKeywords(c.keywords).size();
  const bool all = mode == "all";
  if (all && found.size() < total) return RuleOutcome{};
  RuleOutcome out;
  out.matched = true;
  // The reason names at most the first four sorted terms, while terms keeps them all.
  std::vector<std::string_view> shown(found.begin(),
                                      found.begin() + std::min<std::size_t>(found.size(), 4));
  out.reason = "keywords matched: " + base::Join(shown, ", ");
  out.confidence = all ? 1.0 : double(found.size()) / double(total);
  out.terms = std::move(found);
  return out;
}

// Unknown fields and empty entry values never match. equals and in give full confidence with the
// entry's value as term; contains runs only after both, compares lower-cased substrings and
// reports the trimmed configured text at 0.85. The reason keeps the field as written, e.g.
// "INGESTION.KIND".
base::Result<RuleOutcome> MetadataMatch(const Entry& e, std::string_view config) {
  MetadataRuleConfig c;
  TALVOR_RETURN_IF_ERROR(DecodeRuleConfig(config, c));
  const std::string field(base::TrimSpace(c.field));
  const std::string_view value = MetadataRuleFieldValue(field, e);
  if (value.empty()) return RuleOutcome{};
  if ((!c.equals.empty() && base::EqualFold(value, base::TrimSpace(c.equals))) ||
      (!c.in.empty() && StringInSet(value, c.in, false))) {
    return Matched(std::string(value), "metadata matched: " + field);
  }
  // A blank `contains` would be contained in every value: it matches nothing.
  const std::string_view contains = base::TrimSpace(c.contains);
  if (!contains.empty() && base::Contains(base::ToLower(value), base::ToLower(contains))) {
    return Matched(std::string(contains), "metadata contained: " + field, 0.85);
  }
  return RuleOutcome{};
}

}  // namespace

// The first text that is not blank wins: processed, then replacement, then raw. A reference into
// the entry is returned, so the entry must outlive its use.
const std::string& CanonicalSearchableText(const Entry& e) {
  if (!base::TrimSpace(e.processed_text).empty()) return e.processed_text;
  if (!base::TrimSpace(e.replacement_text).empty()) return e.replacement_text;
  return e.raw_text;
}

// Names are trimmed and lower-cased; each ingestion member has two accepted spellings, and an
// unknown name yields an empty view. Returned views point into the entry.
std::string_view MetadataRuleFieldValue(std::string_view field, const Entry& e) {
  const std::string f = base::ToLower(base::TrimSpace(field));
  const IngestionMetadata& in = e.ingestion;
  if (f == "source") return e.source;
  if (f == "mode_id") return e.mode_id;
  if (f == "mode_name") return e.mode_name;
  if (f == "language") return e.language;
  if (f == "batch_run_id" || f == "ingestion.batch_run_id") return in.batch_run_id;
  if (f == "file_job_id" || f == "ingestion.file_job_id") return in.file_job_id;
  if (f == "ingestion.kind" || f == "ingestion_kind") return in.ingestion_kind;
  if (f == "source_media_path" || f == "ingestion.source_media_path") {
    return in.source_media_path;
  }
  if (f == "watch_folder_id" || f == "ingestion.watch_folder_id") return in.watch_folder_id;
  return {};
}

// Blank keywords are dropped and repeats are found by lower-cased comparison; the first spelling,
// trimmed, is kept in input order.
std::vector<std::string> NormalizedRuleKeywords(const std::vector<std::string>& keywords) {
  std::vector<std::string> out, seen;
  for (const std::string& k : keywords) {
    std::string_view trimmed = base::TrimSpace(k);
    if (trimmed.empty()) continue;
    std::string lower = base::ToLower(trimmed);
    if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
    seen.push_back(std::move(lower));
    out.emplace_back(trimmed);
  }
  return out;
}

// Plain substring search, so "plan" matches inside "Planning"; results keep the keyword's trimmed
// spelling and are sorted byte-wise, putting capitalised ones first.
std::vector<std::string> MatchedKeywords(std::string_view text,
                                         const std::vector<std::string>& keywords,
                                         std::string_view /*match_mode*/, bool case_sensitive) {
  std::vector<std::string> normalized = NormalizedRuleKeywords(keywords);
  std::vector<std::string> out;
  if (normalized.empty() || base::TrimSpace(text).empty()) return out;
  const std::string haystack = case_sensitive ? std::string(text) : base::ToLower(text);
  for (std::string& k : normalized) {
    if (base::Contains(haystack, case_sensitive ? k : base::ToLower(k))) out.push_back(std::move(k));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Both sides are trimmed; a blank value never matches and blank members are skipped.
bool StringInSet(std::string_view value, const std::vector<std::string>& set,
                 bool case_sensitive) {
  const std::string_view v = base::TrimSpace(value);
  if (v.empty()) return false;
  for (const std::string& member : set) {
    const std::string_view m = base::TrimSpace(member);
    if (m.empty()) continue;
    if (case_sensitive ? m == v : base::EqualFold(m, v)) return true;
  }
  return false;
}

// The type is compared exactly with no trimming, so it relies on the trimming
// NormalizeCollectionRuleInput does.
base::Result<RuleOutcome> EvaluateCollectionRule(const Entry& e, const CollectionRule& rule) {
  const std::string_view t = rule.rule_type;
  if (t == kRuleModeMatch) return ModeMatch(e, rule.rule_config);
  if (t == kRuleRegexMatch) return RegexMatch(e, rule.rule_config);
  if (t == kRuleSourceMatch) return SourceMatch(e, rule.rule_config);
  if (t == kRuleKeywordMatch) return KeywordMatch(e, rule.rule_config);
  if (t == kRuleMetadataMatch) return MetadataMatch(e, rule.rule_config);
  return base::Errorf("unsupported rule type {}", base::Quote(rule.rule_type));
}

// One match per rule, in input order, non-matches included; a rule whose config or pattern fails
// records its message in error with matched left false, and the loop goes on.
std::vector<CollectionRuleMatch> EvaluateCollectionRules(const std::vector<CollectionRule>& rules,
                                                         std::int64_t history_id,
                                                         const Entry& entry) {
  std::vector<CollectionRuleMatch> out;
  out.reserve(rules.size());
  for (const CollectionRule& rule : rules) {
    CollectionRuleMatch m;
    m.rule = rule;
    m.collection = rule.collection;
    m.history_id = history_id;
    auto outcome = EvaluateCollectionRule(entry, rule);
    if (outcome.ok()) {
      m.matched = outcome->matched;
      m.confidence = outcome->confidence;
      m.reason = std::move(outcome->reason);
      m.matched_terms = std::move(outcome->terms);
    } else {
      m.error = outcome.error().message();
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace talvor::history
