// Collection rules: storing and reading them, applying them inside an entry write or on demand,
// and the privacy-filtered listing.

#include "base/strings.h"
#include "history/collection_rows.h"
#include "history/entry_query.h"
#include "history/log.h"
#include "history/memberships_tx.h"
#include "sqldb/errors.h"

namespace talvor::history {

namespace {

// Rule columns are 0 to 6 and collection columns start at 7, matching ScanCollectionRule. `where`
// must be empty or begin with a space. The final rowid sort breaks ties between rules created at
// the same instant.
std::string RulesSQL(std::string_view where) {
  return "SELECT r.id, r.collection_id, r.enabled, r.rule_type, r.rule_config, r.created_at, "
         "r.updated_at, " +
         std::string(kCollectionColumns) +
         " FROM collection_rules r JOIN collections c ON c.id = r.collection_id" +
         std::string(where) +
         " ORDER BY c.is_builtin DESC, lower(c.name), r.created_at, r.rowid";
}

// A time that fails to parse reads as zero rather than failing the listing.
base::Time RuleTime(std::string_view text) {
  auto t = base::ParseRFC3339(text);
  return t.ok() ? std::move(*t) : base::Time();
}

CollectionRule ScanCollectionRule(const sqldb::Row& row) {
  CollectionRule r;
  r.id = row.Text(0);
  r.collection_id = row.Text(1);
  r.enabled = row.Int64(2) != 0;
  r.rule_type = row.Text(3);
  r.rule_config = row.Text(4);
  r.created_at = RuleTime(row.Text(5));
  r.updated_at = RuleTime(row.Text(6));
  r.collection = ScanCollectionBase(row, 7, false);
  return r;
}

// Runs the query with the given bound arguments and scans every row; on a row error, the rows read
// so far are discarded and the error is returned.
template <class... A>
base::Result<std::vector<CollectionRule>> ScanCollectionRules(sqldb::Queryer& q,
                                                              const std::string& sql,
                                                              const A&... args) {
  sqldb::Rows rows = q.Query(sql, args...);
  std::vector<CollectionRule> out;
  while (rows.Next()) out.push_back(ScanCollectionRule(rows.row()));
  TALVOR_RETURN_IF_ERROR(rows.Err());
  return out;
}

// True when the single value or any list member is found in private_values by
// ContainsNormalizedPrivacyValue.
bool NamesPrivate(const std::vector<std::string>& private_values, std::string_view one,
                  const std::vector<std::string>& many) {
  if (ContainsNormalizedPrivacyValue(private_values, one)) return true;
  for (const std::string& v : many) {
    if (ContainsNormalizedPrivacyValue(private_values, v)) return true;
  }
  return false;
}

}  // namespace

base::Result<std::vector<CollectionRule>> EnabledCollectionRules(sqldb::Queryer& q) {
  // The SQL text is built on the first call and reused after that.
  static const std::string sql = RulesSQL(" WHERE r.enabled = 1");
  return ScanCollectionRules(q, sql);
}

AppliedRules ApplyCollectionRulesTx(sqldb::Queryer& q, std::int64_t history_id,
                                    std::string_view added_by, const Entry& entry,
                                    const base::Time& now) {
  AppliedRules out;
  // Ids of zero or below return no matches, a zero count and no error, without any query.
  if (history_id <= 0) return out;
  auto rules = EnabledCollectionRules(q);
  if (!rules.ok()) {
    out.error = rules.error();
    return out;
  }
  out.matches = EvaluateCollectionRules(*rules, history_id, entry);
  // A blank added_by becomes "rule"; a non-blank one is passed on untrimmed.
  const std::string_view by = base::TrimSpace(added_by).empty() ? kAddedByRule : added_by;
  const std::int64_t ids[] = {history_id};
  // Matches are filed in evaluation order. Rules that did not match, including those whose
  // evaluation failed, are skipped. The first failing insert stops the loop and returns the count
  // so far together with every rule's match.
  for (const CollectionRuleMatch& m : out.matches) {
    if (!m.matched) continue;
    MembershipChange change =
        AddItemsToCollectionTx(q, m.rule.collection_id, ids, by, m.confidence, m.reason, now);
    out.count += change.count;
    if (change.error) {
      out.error = change.error;
      return out;
    }
  }
  return out;
}

bool CollectionRuleConfigVisible(std::string_view rule_type, std::string_view rule_config,
                                 const PrivacyFilter& filter) {
  if (rule_type == kRuleModeMatch) {
    ModeRuleConfig c;
    // A configuration that fails to decode hides the rule.
    if (DecodeRuleConfig(rule_config, c)) return false;
    // Ids are checked against private mode ids and names against private mode names; one hit in
    // either hides the rule.
    return !NamesPrivate(filter.private_mode_ids, c.mode_id, c.mode_ids) &&
           !NamesPrivate(filter.private_mode_names, c.mode_name, c.mode_names);
  }
  if (rule_type == kRuleMetadataMatch) {
    MetadataRuleConfig c;
    if (DecodeRuleConfig(rule_config, c)) return false;
    const std::string field = base::ToLower(base::TrimSpace(c.field));
    // Only the mode_id and mode_name fields can name a private mode; a metadata rule on any other
    // field, such as "source", stays visible.
    const std::vector<std::string>* values = field == "mode_id"     ? &filter.private_mode_ids
                                             : field == "mode_name" ? &filter.private_mode_names
                                                                    : nullptr;
    if (values == nullptr) return true;
    return !ContainsNormalizedPrivacyValue(*values, c.equals) &&
           !NamesPrivate(*values, c.contains, c.in);
  }
  // The other rule types carry no mode and are always visible.
  return true;
}

base::Result<std::vector<CollectionRule>> Log::ListCollectionRules(
    std::string_view collection_id) {
  const std::string_view id = base::TrimSpace(collection_id);
  if (id.empty()) {
    // A blank id lists the rules of every collection.
    static const std::string all = RulesSQL("");
    return ScanCollectionRules(*db_, all);
  }
  static const std::string one = RulesSQL(" WHERE r.collection_id = ?");
  // The trimmed id is bound, so " work " finds the rules of "work".
  return ScanCollectionRules(*db_, one, id);
}

base::Result<CollectionRule> Log::CollectionRuleByID(std::string_view id) {
  static const std::string sql = RulesSQL(" WHERE r.id = ?");
  TALVOR_ASSIGN_OR_RETURN(std::vector<CollectionRule> rules,
                          ScanCollectionRules(*db_, sql, base::TrimSpace(id)));
  // No row becomes kErrNoRows, so callers can tell a missing rule from a failed query.
  if (rules.empty()) return sqldb::kErrNoRows;
  return std::move(rules.front());
}

base::Result<CollectionRule> Log::CreateCollectionRule(const CollectionRuleInput& input) {
  TALVOR_ASSIGN_OR_RETURN(CollectionRuleInput in, NormalizeCollectionRuleInput(input));
  // The collection must exist; its lookup error is returned before anything is written.
  TALVOR_RETURN_IF_ERROR(CollectionByID(in.collection_id).error());
  // Eight random bytes give sixteen hex digits after "rule_".
  TALVOR_ASSIGN_OR_RETURN(std::string hex, RandomHex(8));
  const std::string id = "rule_" + hex;
  const std::string now = StoredTime(clock_->Now());
  TALVOR_RETURN_IF_ERROR(
      db_->Exec("INSERT INTO collection_rules (id, collection_id, enabled, rule_type, "
                "rule_config, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                id, in.collection_id, in.enabled ? 1 : 0, in.rule_type, in.rule_config, now, now)
          .error());
  // Reads the stored row back, so the result carries the joined collection exactly as the listings
  // return it.
  return CollectionRuleByID(id);
}

base::Result<CollectionRule> Log::UpdateCollectionRule(std::string_view id,
                                                       const CollectionRuleInput& input) {
  const std::string trimmed(base::TrimSpace(id));
  if (trimmed.empty()) return base::NewError("rule id is required");
  TALVOR_ASSIGN_OR_RETURN(CollectionRuleInput in, NormalizeCollectionRuleInput(input));
  TALVOR_RETURN_IF_ERROR(CollectionByID(in.collection_id).error());
  TALVOR_ASSIGN_OR_RETURN(
      sqldb::ExecResult r,
      db_->Exec("UPDATE collection_rules SET collection_id = ?, enabled = ?, rule_type = ?, "
                "rule_config = ?, updated_at = ? WHERE id = ?",
                in.collection_id, in.enabled ? 1 : 0, in.rule_type, in.rule_config,
                StoredTime(clock_->Now()), trimmed));
  // An unknown id changes nothing and yields kErrNoRows; the collection check above has already
  // run by then.
  if (r.rows_affected == 0) return sqldb::kErrNoRows;
  return CollectionRuleByID(trimmed);
}

base::Result<bool> Log::DeleteCollectionRule(std::string_view id) {
  const std::string trimmed(base::TrimSpace(id));
  if (trimmed.empty()) return base::NewError("rule id is required");
  TALVOR_ASSIGN_OR_RETURN(sqldb::ExecResult r,
                          db_->Exec("DELETE FROM collection_rules WHERE id = ?", trimmed));
  // Deleting an unknown id returns false, not an error.
  return r.rows_affected > 0;
}

base::Result<std::vector<CollectionRuleMatch>> Log::PreviewCollectionRulesForEntry(
    std::int64_t history_id) {
  // The preview reads the stored entry and only evaluates the rules; nothing is written.
  TALVOR_ASSIGN_OR_RETURN(Entry entry, ByID(history_id));
  TALVOR_ASSIGN_OR_RETURN(std::vector<CollectionRule> rules, EnabledCollectionRules(*db_));
  return EvaluateCollectionRules(rules, history_id, entry);
}

base::Result<CollectionRuleApplyResult> Log::ApplyCollectionRulesToEntry(
    std::int64_t history_id, std::string_view added_by) {
  TALVOR_ASSIGN_OR_RETURN(Entry entry, ByID(history_id));
  // Runs in its own transaction. An apply error returns before Commit, so nothing from this call
  // is committed and no partial result is returned.
  TALVOR_ASSIGN_OR_RETURN(sqldb::Tx tx, db_->Begin());
  AppliedRules applied = ApplyCollectionRulesTx(tx, history_id, added_by, entry, clock_->Now());
  TALVOR_RETURN_IF_ERROR(applied.error);
  TALVOR_RETURN_IF_ERROR(tx.Commit());
  return CollectionRuleApplyResult{history_id, std::move(applied.matches), applied.count};
}

base::Result<std::vector<CollectionRule>> Log::ListCollectionRulesVisible(
    std::string_view collection_id, const PrivacyFilter& filter) {
  // A named collection must be visible under the filter, or its lookup error is returned; a blank
  // id skips this check and lists all rules.
  if (!base::TrimSpace(collection_id).empty()) {
    TALVOR_RETURN_IF_ERROR(CollectionByIDVisible(collection_id, filter).error());
  }
  TALVOR_ASSIGN_OR_RETURN(std::vector<CollectionRule> rules, ListCollectionRules(collection_id));
  // Drops rules that file into a private collection and rules whose configuration names a private
  // mode.
  std::erase_if(rules, [&](const CollectionRule& r) {
    return r.collection.is_private ||
           !CollectionRuleConfigVisible(r.rule_type, r.rule_config, filter);
  });
  return rules;
}

}  // namespace talvor::history
