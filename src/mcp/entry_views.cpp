/*
 * Turns history entries, their stored snapshots and scored search hits into the JSON objects that
 * MCP tools return, and builds the privacy filter each history tool needs. entryView picks one of
 * three entry shapes from ViewOptions and reads both snapshots from the log only for the detailed
 * shape; listView applies that choice to every entry and wraps the results with a count. All
 * search-style results share ToMCPSearchEntry, which picks the first non-blank text and shortens
 * it with mcpSnippet. Keys are set in a fixed order that clients see and the tests compare, so
 * moving an assignment changes the output.
 */
#include "mcp/entry_views.h"

#include <utility>

#include "base/strings.h"
#include "base/time.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "config/manager.h"
#include "config/status.h"
#include "history/log.h"
#include "mcp/mode_tools.h"

namespace talvor::mcp {

namespace {

// The "version" key is left out when the reference has none, so clients never see an empty version
// string; id and name are always written.
Value PackageJSON(const history::PackageRef& p) {
  Value v = Value::object();
  v["id"] = p.id;
  v["name"] = p.name;
  if (!p.version.empty()) v["version"] = p.version;
  return v;
}

// One object per rule, in input order; "disabled" appears only when true, e.g. a disabled a→b rule
// gives {"from":"a","to":"b","disabled":true}. An empty vector gives [] rather than null.
Value RulesJSON(const std::vector<history::Replacement>& rules) {
  Value out = Value::array();
  for (const history::Replacement& r : rules) {
    Value v = Value::object();
    v["from"] = r.from;
    v["to"] = r.to;
    if (r.disabled) v["disabled"] = true;
    out.push_back(std::move(v));
  }
  return out;
}

// The first `limit` code points of s, as bytes.
std::string_view FirstRunes(std::string_view s, int limit) {
  std::size_t pos = 0;
  // Advances by each decoded rune's byte width and stops after `limit` runes or at the end. For
  // "ééééé" with limit 3, each é is two bytes, so pos ends at 6 and the first six bytes come back.
  // The loop runs at most `limit` times whatever widths are returned.
  for (int n = 0; n < limit && pos < s.size(); ++n) pos += base::DecodeRune(s.substr(pos)).width;
  return s.substr(0, pos);
}

}  // namespace

std::string MCPTime(const base::Time& t) { return t.Format(base::kRFC3339); }

// The compact view: no prompt, replacement text, processing facts or snapshots.
Value ToMCPEntry(const history::Entry& e) {
  Value v = Value::object();
  v["id"] = e.id;
  v["timestamp"] = MCPTime(e.timestamp);
  v["mode_name"] = e.mode_name;
  v["source"] = e.source;
  v["raw_text"] = e.raw_text;
  v["processed_text"] = e.processed_text;
  v["duration_ms"] = e.duration_ms;
  v["language"] = e.language;
  return v;
}

// The compact view plus prompt_used right after source; unlike the detailed view, the key is
// written even when the prompt is empty.
Value ToMCPEntryFull(const history::Entry& e) {
  Value v = Value::object();
  v["id"] = e.id;
  v["timestamp"] = MCPTime(e.timestamp);
  v["mode_name"] = e.mode_name;
  v["source"] = e.source;
  v["prompt_used"] = e.prompt_used;
  v["raw_text"] = e.raw_text;
  v["processed_text"] = e.processed_text;
  v["duration_ms"] = e.duration_ms;
  v["language"] = e.language;
  return v;
}

// Snapshot keys are capitalised, unlike the entry views. Vocabulary is always an array and
// CommunityModePackage is null rather than missing when absent, so the object's shape never
// varies.
Value ToJSON(const history::ModeSnapshot& s) {
  Value v = Value::object();
  v["ID"] = s.id;
  v["Hash"] = s.hash;
  v["ModeID"] = s.mode_id;
  v["ModeName"] = s.mode_name;
  v["Language"] = s.language;
  v["Translate"] = s.translate;
  v["Prompt"] = s.prompt;
  // Set to an empty array first so that an empty vocabulary still gives [] instead of no key.
  v["Vocabulary"] = Value::array();
  for (const std::string& w : s.vocabulary) v["Vocabulary"].push_back(w);
  v["SourceKind"] = s.source_kind;
  v["CommunityModePackage"] =
      s.community_mode_package ? PackageJSON(*s.community_mode_package) : Value(nullptr);
  return v;
}

// Both rule lists and the package list are always arrays, empty ones included.
Value ToJSON(const history::ReplacementSnapshot& s) {
  Value v = Value::object();
  v["ID"] = s.id;
  v["Hash"] = s.hash;
  v["ModeID"] = s.mode_id;
  v["GlobalReplacements"] = RulesJSON(s.global_replacements);
  v["ModeReplacements"] = RulesJSON(s.mode_replacements);
  Value packages = Value::array();
  for (const history::PackageRef& p : s.community_rule_packages) packages.push_back(PackageJSON(p));
  v["CommunityRulePackages"] = std::move(packages);
  return v;
}

// The ids and hashes come from the entry, and the snapshot objects come from the arguments;
// entryView reads those snapshots by the same ids, so the two agree. The provider and model keys
// are dropped when empty.
Value ToMCPEntryDetailed(bool include_prompt, const history::ModeSnapshot& mode_snapshot,
                         const history::ReplacementSnapshot& replacement_snapshot,
                         const history::Entry& e) {
  Value v = Value::object();
  v["id"] = e.id;
  v["timestamp"] = MCPTime(e.timestamp);
  v["mode_id"] = e.mode_id;
  v["mode_name"] = e.mode_name;
  v["source"] = e.source;
  // Needs both the option and a non-empty prompt; either one missing leaves the key out.
  if (include_prompt && !e.prompt_used.empty()) v["prompt_used"] = e.prompt_used;
  v["raw_text"] = e.raw_text;
  v["replacement_text"] = e.replacement_text;
  v["processed_text"] = e.processed_text;
  v["duration_ms"] = e.duration_ms;
  v["language"] = e.language;
  v["processing_version"] = e.processing_version;
  if (!e.llm_provider.empty()) v["llm_provider"] = e.llm_provider;
  if (!e.llm_model.empty()) v["llm_model"] = e.llm_model;
  v["llm_enabled"] = e.llm_enabled;
  v["mode_snapshot_id"] = e.mode_snapshot_id;
  v["mode_snapshot_hash"] = e.mode_snapshot_hash;
  v["replacement_snapshot_id"] = e.replacement_snapshot_id;
  v["replacement_snapshot_hash"] = e.replacement_snapshot_hash;
  v["mode_snapshot"] = ToJSON(mode_snapshot);
  v["replacement_snapshot"] = ToJSON(replacement_snapshot);
  return v;
}

Snippet mcpSnippet(std::string_view text, int limit) {
  // Fields splits on runs of white space and Join puts back single blanks, which collapses inner
  // runs and trims both ends at once, e.g. "  a \t\n\n b  " becomes "a b".
  const std::string collapsed = base::Join(base::Fields(text), " ");
  // With no room, the text is empty and truncated only if something was dropped: "hello" with 0
  // gives ("", true), while "   " gives ("", false).
  if (limit <= 0) return {"", !collapsed.empty()};
  std::string_view head = FirstRunes(collapsed, limit);
  // The whole collapsed text fits, and it has no trailing blank to strip.
  if (head.size() == collapsed.size()) return {collapsed, false};
  // A cut that lands after a blank would leave it at the end: "abc def" with limit 4 gives head
  // "abc ", returned as "abc".
  return {std::string(base::TrimRightFunc(head, base::IsSpace)), true};
}

// text_length counts runes of the trimmed best text before collapsing, so "line one\n\n\tline two"
// reports 19 while its snippet "line one line two" has 17.
Value ToMCPSearchEntry(const history::Entry& e) {
  // Each candidate is trimmed before the emptiness check, so blank-only processed text falls
  // through: "   " then " from replacement " yields "from replacement", length 16.
  std::string_view best = base::TrimSpace(e.processed_text);
  if (best.empty()) best = base::TrimSpace(e.replacement_text);
  if (best.empty()) best = base::TrimSpace(e.raw_text);
  Snippet snippet = mcpSnippet(best, kSearchSnippetLimit);
  Value v = Value::object();
  v["id"] = e.id;
  v["timestamp"] = MCPTime(e.timestamp);
  v["mode_name"] = e.mode_name;
  v["source"] = e.source;
  v["duration_ms"] = e.duration_ms;
  v["language"] = e.language;
  v["snippet"] = std::move(snippet.text);
  v["text_length"] = base::RuneCount(best);
  v["snippet_truncated"] = snippet.truncated;
  return v;
}

namespace {

// Zero means "no contribution" here, so a score of exactly 0 is sent the same as an absent one:
// not at all.
void PutIfSet(Value& v, const char* key, double x) {
  if (x != 0) v[key] = x;
}

// Empty terms or reason are left out rather than sent as [] or "".
void PutTail(Value& v, const std::vector<std::string>& match_terms, const std::string& reason) {
  if (!match_terms.empty()) v["match_terms"] = match_terms;
  if (!reason.empty()) v["reason"] = reason;
}

}  // namespace

// score and text_similarity are always present; the four boosts and the shared-collection count
// appear only when non-zero.
Value ToMCPRelatedHistoryEntry(const history::RelatedHistoryEntry& r) {
  Value v = Value::object();
  v["entry"] = ToMCPSearchEntry(r.entry);
  v["score"] = r.score;
  v["text_similarity"] = r.text_similarity;
  PutIfSet(v, "same_mode_boost", r.same_mode_boost);
  PutIfSet(v, "same_source_boost", r.same_source_boost);
  PutIfSet(v, "recent_item_boost", r.recent_item_boost);
  PutIfSet(v, "shared_collection_boost", r.shared_collection_boost);
  if (r.shared_collections != 0) v["shared_collections"] = r.shared_collections;
  PutTail(v, r.match_terms, r.reason);
  return v;
}

// Here embedding_similarity is the always-present measure and text_similarity joins the optional
// ones.
Value ToMCPSemanticRelatedHistoryEntry(const history::SemanticRelatedHistoryEntry& r) {
  Value v = Value::object();
  v["entry"] = ToMCPSearchEntry(r.entry);
  v["score"] = r.score;
  v["embedding_similarity"] = r.embedding_similarity;
  PutIfSet(v, "text_similarity", r.text_similarity);
  PutIfSet(v, "same_mode_boost", r.same_mode_boost);
  PutIfSet(v, "same_source_boost", r.same_source_boost);
  PutIfSet(v, "recent_item_boost", r.recent_item_boost);
  PutIfSet(v, "shared_collection_boost", r.shared_collection_boost);
  if (r.shared_collections != 0) v["shared_collections"] = r.shared_collections;
  PutTail(v, r.match_terms, r.reason);
  return v;
}

Value ToMCPSemanticSearchResult(const history::SemanticSearchResult& r) {
  Value v = Value::object();
  v["entry"] = ToMCPSearchEntry(r.entry);
  v["score"] = r.score;
  v["embedding_similarity"] = r.embedding_similarity;
  PutIfSet(v, "text_similarity", r.text_similarity);
  PutTail(v, r.match_terms, r.reason);
  return v;
}

ViewOptions ViewOptionsOf(const Args& args) {
  return {args.Bool("include_prompt"), args.Bool("include_snapshot")};
}

// Appended in this order, include_prompt before include_snapshot, after the tool's own fields.
void AppendViewArgs(std::vector<Field>& fields) {
  fields.push_back(
      Boolean("include_prompt", "include the prompt_used field in each entry (default: false)"));
  fields.push_back(Boolean("include_snapshot",
                           "include snapshot ids, hashes, replacement text, and processing "
                           "metadata (default: false)"));
}

base::Result<Value> entryView(history::Log& log, const ViewOptions& options,
                              const history::Entry& e) {
  // Both snapshots are read before anything is built, so a missing snapshot row fails the call
  // with the store's error instead of giving a partial object. The other two branches never touch
  // the log.
  if (options.include_snapshot) {
    TALVOR_ASSIGN_OR_RETURN(history::ModeSnapshot mode_snapshot,
                            log.ModeSnapshotByID(e.mode_snapshot_id));
    TALVOR_ASSIGN_OR_RETURN(history::ReplacementSnapshot replacement_snapshot,
                            log.ReplacementSnapshotByID(e.replacement_snapshot_id));
    return ToMCPEntryDetailed(options.include_prompt, mode_snapshot, replacement_snapshot, e);
  }
  if (options.include_prompt) return ToMCPEntryFull(e);
  return ToMCPEntry(e);
}

Value EmptyTranscriptList() {
  Value out = Value::object();
  out["transcripts"] = Value::array();
  out["count"] = 0;
  return out;
}

base::Result<Value> listView(history::Log& log, const std::vector<history::Entry>& entries,
                             const ViewOptions& options) {
  Value items = Value::array();
  for (const history::Entry& e : entries) {
    TALVOR_ASSIGN_OR_RETURN(Value view, entryView(log, options, e));
    items.push_back(std::move(view));
  }
  Value out = Value::object();
  out["transcripts"] = std::move(items);
  // Equals the number of items, because any failing entry has already returned.
  out["count"] = entries.size();
  return out;
}

// Collects the id and the name of each private mode into parallel vectors, in mode order. With a
// null manager the defaults check is skipped.
base::Result<history::PrivacyFilter> mcpPrivacyFilter(config::Manager* manager) {
  const std::vector<mode::Mode> modes = mcpModes(manager);
  if (manager && manager->Status().source == config::kStatusDefaults) {
    return base::NewError(std::string(kHistoryHiddenOnDefaults));
  }
  std::vector<std::string> ids;
  std::vector<std::string> names;
  for (const mode::Mode& m : modes) {
    // Public modes add nothing, so with no private mode the filter lists are empty.
    if (!m.is_private) continue;
    ids.push_back(m.id);
    names.push_back(m.name);
  }
  return history::NewPrivacyFilter(ids, names);
}

}  // namespace talvor::mcp
