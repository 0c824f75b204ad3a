/*
 * Reads entries back from the transcriptions table and builds the statements that select them.
 * Every entry query selects kEntryColumns, whose expressions must stay in the order of the Col
 * positions that ScanEntry reads. The two left joins attach the mode and replacement snapshots,
 * and COALESCE turns a missing snapshot into empty texts, zero ids and '[]' lists. The filter and
 * statistics builders gather conditions with their arguments, and each argument is appended in the
 * order its placeholder appears in the finished SQL.
 */
#include "history/entry_query.h"

#include "base/strings.h"
#include "history/snapshots.h"
#include "history/source.h"

namespace talvor::history {

// Adding or moving an expression here needs the same change in Col. When a snapshot is missing,
// the '[]' defaults still decode to empty lists instead of failing ScanEntry.
const std::string_view kEntryColumns =
    "t.id, t.timestamp, COALESCE(ms.mode_id, ''), COALESCE(ms.mode_name, ''), "
    "COALESCE(ms.language, ''), COALESCE(ms.translate, 0), COALESCE(ms.prompt, ''), "
    "COALESCE(ms.vocabulary_json, '[]'), t.source, t.prompt_used, t.raw_text, "
    "t.replacement_text, t.processed_text, t.duration_ms, t.language, t.processing_version, "
    "t.reprocessed_from_entry_id, t.llm_provider, t.llm_model, t.llm_enabled, t.batch_run_id, "
    "t.file_job_id, t.ingestion_kind, t.source_media_path, t.watch_folder_id, "
    "t.replay_of_entry_id, COALESCE(ms.id, 0), COALESCE(ms.hash, ''), "
    "COALESCE(ms.snapshot_json, ''), COALESCE(rs.id, 0), COALESCE(rs.hash, ''), "
    "COALESCE(rs.global_replacements_json, '[]'), COALESCE(rs.mode_replacements_json, '[]'), "
    "COALESCE(rs.snapshot_json, '')";

const std::string_view kEntryJoins =
    " LEFT JOIN mode_snapshots ms ON ms.id = t.mode_snapshot_id"
    " LEFT JOIN replacement_snapshots rs ON rs.id = t.replacement_snapshot_id";

// Built once on the first call and shared by every later caller.
const std::string& EntrySelect() {
  static const std::string select =
      "SELECT " + std::string(kEntryColumns) + " FROM transcriptions t" + std::string(kEntryJoins);
  return select;
}

// UTC at whole seconds gives every bound the same fixed shape as the stored timestamps, so the
// text comparisons in AppendRange order like times. For example, 14:05:09.7 at UTC+2 becomes
// ...T12:05:09Z.
std::string StoredTime(const base::Time& t) {
  return t.UTC().Truncate(base::kSecond).Format(base::kRFC3339);
}

namespace {

// Column positions of kEntryColumns.
enum Col : int {
  kID,
  kTimestamp,
  kModeID,
  kModeName,
  kModeLanguage,
  kModeTranslate,
  kModePrompt,
  kModeVocabulary,
  kSource,
  kPromptUsed,
  kRawText,
  kReplacementText,
  kProcessedText,
  kDurationMs,
  kLanguage,
  kProcessingVersion,
  kReprocessedFrom,
  kLLMProvider,
  kLLMModel,
  kLLMEnabled,
  kBatchRunID,
  kFileJobID,
  kIngestionKind,
  kSourceMediaPath,
  kWatchFolderID,
  kReplayOf,
  kModeSnapshotID,
  kModeSnapshotHash,
  kModePayload,
  kReplacementSnapshotID,
  kReplacementSnapshotHash,
  kGlobalReplacements,
  kModeReplacements,
  kReplacementPayload,
  // Equals the number of expressions in kEntryColumns (34); ScanEntry rejects any row with a
  // different column count.
  kColumnCount,
};

std::string Text(const sqldb::Row& row, int i) { return std::string(row.Text(i)); }

}  // namespace

base::Result<Entry> ScanEntry(const sqldb::Row& row) {
  if (row.ColumnCount() != kColumnCount) {
    return base::Errorf("sql: expected {} destination arguments in Scan, not {}",
                        row.ColumnCount(), static_cast<int>(kColumnCount));
  }
  Entry e;
  e.id = row.Int64(kID);
  // A timestamp that fails to parse is left at zero instead of failing the row.
  if (auto t = base::ParseRFC3339(row.Text(kTimestamp)); t.ok()) e.timestamp = std::move(*t);
  e.mode_id = Text(row, kModeID);
  e.mode_name = Text(row, kModeName);
  e.mode_language = Text(row, kModeLanguage);
  e.mode_translate = row.Int64(kModeTranslate) != 0;
  e.mode_prompt = Text(row, kModePrompt);
  TALVOR_ASSIGN_OR_RETURN(e.mode_vocabulary, DecodeStringSlice(row.Text(kModeVocabulary)));
  const std::string_view stored_source = row.Text(kSource);
  // A source that CanonicalSourceValue rejects is kept as stored, so unknown values still read
  // back.
  auto source = CanonicalSourceValue(stored_source, true);
  e.source = source.ok() ? std::move(*source) : std::string(stored_source);
  e.prompt_used = Text(row, kPromptUsed);
  e.raw_text = Text(row, kRawText);
  e.replacement_text = Text(row, kReplacementText);
  // An empty stored replacement text reads as the raw text.
  if (e.replacement_text.empty()) e.replacement_text = e.raw_text;
  e.processed_text = Text(row, kProcessedText);
  e.duration_ms = row.Int64(kDurationMs);
  e.language = Text(row, kLanguage);
  e.processing_version = static_cast<int>(row.Int64(kProcessingVersion));
  // A stored zero reads as version 1.
  if (e.processing_version == 0) e.processing_version = 1;
  e.reprocessed_from_entry_id = row.Int64(kReprocessedFrom);
  e.llm_provider = Text(row, kLLMProvider);
  e.llm_model = Text(row, kLLMModel);
  e.llm_enabled = row.Int64(kLLMEnabled) != 0;
  e.ingestion.batch_run_id = Text(row, kBatchRunID);
  e.ingestion.file_job_id = Text(row, kFileJobID);
  e.ingestion.ingestion_kind = Text(row, kIngestionKind);
  e.ingestion.source_media_path = Text(row, kSourceMediaPath);
  e.ingestion.watch_folder_id = Text(row, kWatchFolderID);
  e.ingestion.replay_of_entry_id = row.Int64(kReplayOf);
  e.mode_snapshot_id = row.Int64(kModeSnapshotID);
  e.mode_snapshot_hash = Text(row, kModeSnapshotHash);
  // The mode snapshot's JSON fills the source kind and community package, which the column list
  // does not select directly; a decode error fails the row.
  TALVOR_RETURN_IF_ERROR(ApplyModeSnapshotPayload(row.Text(kModePayload), e.mode_source_kind,
                                                  e.community_mode_package));
  e.replacement_snapshot_id = row.Int64(kReplacementSnapshotID);
  e.replacement_snapshot_hash = Text(row, kReplacementSnapshotHash);
  TALVOR_ASSIGN_OR_RETURN(e.global_replacements,
                          DecodeReplacementSlice(row.Text(kGlobalReplacements)));
  TALVOR_ASSIGN_OR_RETURN(e.mode_replacements, DecodeReplacementSlice(row.Text(kModeReplacements)));
  TALVOR_RETURN_IF_ERROR(
      ApplyReplacementSnapshotPayload(row.Text(kReplacementPayload), e.community_rule_packages));
  return e;
}

base::Result<std::vector<Entry>> ScanEntries(sqldb::Rows& rows) {
  std::vector<Entry> out;
  while (rows.Next()) {
    auto e = ScanEntry(rows.row());
    if (!e.ok()) {
      // The rows are closed before the first scan error is returned, so they are not left open.
      rows.Close();
      return e.error();
    }
    out.push_back(std::move(e).value());
  }
  // An error that ended the loop early is reported by Err once stepping stops.
  TALVOR_RETURN_IF_ERROR(rows.Err());
  return out;
}

// For the input foo "bar the fields are foo and "bar, giving "foo"* "bar"*. A field made only of
// quotes becomes empty and is skipped.
std::string BuildFTSQuery(std::string_view words) {
  std::string out;
  for (std::string_view field : base::Fields(words)) {
    std::string word = base::ReplaceAll(field, "\"", "");
    if (word.empty()) continue;
    if (!out.empty()) out += ' ';
    out += '"';
    out += word;
    out += "\"*";
  }
  return out;
}

namespace {

void AppendRange(const base::Time& start, const base::Time& end,
                 std::vector<std::string>& conditions, std::vector<sqldb::Value>& args) {
  conditions.emplace_back("t.timestamp >= ? AND t.timestamp <= ?");
  args.emplace_back(StoredTime(start));
  args.emplace_back(StoredTime(end));
}

void AppendModeAndSource(std::string_view mode_name, std::string_view source,
                         std::vector<std::string>& conditions, std::vector<sqldb::Value>& args) {
  if (!mode_name.empty()) {
    conditions.emplace_back("ms.mode_name = ? COLLATE NOCASE");
    args.emplace_back(mode_name);
  }
  if (!source.empty()) {
    conditions.emplace_back("t.source = ? COLLATE NOCASE");
    args.emplace_back(source);
  }
}

void AppendConditions(std::string& sql, const std::vector<std::string>& conditions,
                      bool after_where) {
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    // With after_where set, the full-text join has already written WHERE, so even the first
    // condition starts with AND.
    sql += (i == 0 && !after_where) ? " WHERE " : " AND ";
    sql += conditions[i];
  }
}

}  // namespace

BuiltQuery BuildFilterQueryWithPrivacy(std::string_view head, std::string_view query,
                                       std::string_view mode_name, std::string_view source,
                                       std::string_view collection_id, const base::Time& start,
                                       const base::Time& end, bool page, int limit, int offset,
                                       const PrivacyFilter* filter) {
  BuiltQuery q;
  q.sql.reserve(1024);
  q.sql += head;
  // The collection id is trimmed. When one is given, its placeholder sits in the FROM clause ahead
  // of every other placeholder, so its argument goes first.
  const std::string_view collection = base::TrimSpace(collection_id);
  if (!collection.empty()) {
    q.sql += " FROM history_collections hcf JOIN transcriptions t"
             " ON t.id = hcf.history_id AND hcf.collection_id = ?";
    q.args.emplace_back(collection);
  } else {
    q.sql += " FROM transcriptions t";
  }
  q.sql += kEntryJoins;

  std::vector<std::string> conditions;
  // Conditions keep their arguments apart because the MATCH placeholder comes earlier in the SQL.
  // The condition arguments are appended after the match argument.
  std::vector<sqldb::Value> condition_args;
  AppendModeAndSource(mode_name, source, conditions, condition_args);
  // The range applies when either bound is set; a zero bound is still passed through StoredTime as
  // it is.
  if (!start.IsZero() || !end.IsZero()) AppendRange(start, end, conditions, condition_args);
  if (filter) AppendEntryConditions(*filter, conditions, condition_args);

  // A query of only blanks or quotes builds no words; it filters nothing rather than handing
  // the engine an empty match expression, which it rejects as a syntax error.
  const std::string match = query.empty() ? std::string() : BuildFTSQuery(query);
  const bool full_text = !match.empty();
  if (full_text) {
    q.sql += " JOIN transcriptions_fts fts ON fts.rowid = t.id WHERE transcriptions_fts MATCH ?";
    q.args.emplace_back(match);
  }
  AppendConditions(q.sql, conditions, full_text);
  for (sqldb::Value& v : condition_args) q.args.push_back(std::move(v));
  if (page) {
    // Limit and offset are the last two placeholders, so their arguments go last.
    q.sql += full_text ? " ORDER BY rank" : " ORDER BY t.id DESC";
    q.sql += " LIMIT ? OFFSET ?";
    q.args.emplace_back(limit);
    q.args.emplace_back(offset);
  }
  return q;
}

BuiltQuery BuildStatsQueryWithPrivacy(std::string_view label, const base::Time& start,
                                      const base::Time& end, std::string_view mode_name,
                                      std::string_view source, const PrivacyFilter* filter) {
  BuiltQuery q;
  // Selects only the eight columns the statistics read, and joins just the mode snapshot for its
  // name.
  q.sql =
      "SELECT COALESCE(ms.mode_name, ''), t.source, t.language, t.duration_ms, t.raw_text, "
      "t.replacement_text, t.processed_text, t.prompt_used FROM transcriptions t "
      "LEFT JOIN mode_snapshots ms ON ms.id = t.mode_snapshot_id";
  std::vector<std::string> conditions;
  // With no label there is no range, whatever start and end hold. Arguments go straight into
  // q.args because no placeholder comes before the conditions.
  if (!label.empty()) AppendRange(start, end, conditions, q.args);
  AppendModeAndSource(mode_name, source, conditions, q.args);
  if (filter) AppendEntryConditions(*filter, conditions, q.args);
  AppendConditions(q.sql, conditions, false);
  return q;
}

}  // namespace talvor::history
