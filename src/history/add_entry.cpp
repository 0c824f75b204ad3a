// Storing entries: defaults, the two snapshots, the row, copied memberships, the hook and
// pruning, all in one transaction.

#include "base/strings.h"
#include "history/collection_rule.h"
#include "history/entry_query.h"
#include "history/log.h"
#include "history/memberships_tx.h"
#include "history/snapshots.h"
#include "history/source.h"

namespace talvor::history {

namespace {

// Step 2 of a store: the entry as it is written and as later steps see it.
base::Error ApplyDefaults(Entry& e, const base::Clock& clock) {
  // Canonicalised first; a failure returns before any transaction is opened.
  TALVOR_ASSIGN_OR_RETURN(e.source, CanonicalSourceValue(e.source, true));
  // A zero time stamp takes the clock's current time in UTC.
  if (e.timestamp.IsZero()) e.timestamp = clock.Now().UTC();
  // Empty texts cascade: an entry with only raw_text stores it as raw, replacement and processed
  // text alike.
  if (e.replacement_text.empty()) e.replacement_text = e.raw_text;
  if (e.processed_text.empty()) e.processed_text = e.replacement_text;
  if (e.processing_version == 0) e.processing_version = 1;
  // A false flag becomes true when a prompt was used; a true flag is kept.
  if (!e.llm_enabled) e.llm_enabled = !e.prompt_used.empty();
  return {};
}

base::Result<std::int64_t> InsertRow(sqldb::Tx& tx, const Entry& e, std::int64_t mode_snapshot,
                                     std::int64_t replacement_snapshot) {
  const IngestionMetadata& in = e.ingestion;
  // Columns and the 21 placeholders must match the arguments one for one; provider, model and
  // ingestion fields are trimmed, the texts are stored as given.
  TALVOR_ASSIGN_OR_RETURN(
      sqldb::ExecResult r,
      tx.Exec("INSERT INTO transcriptions (timestamp, source, raw_text, replacement_text, "
              "processed_text, prompt_used, duration_ms, language, processing_version, "
              "reprocessed_from_entry_id, llm_provider, llm_model, llm_enabled, batch_run_id, "
              "file_job_id, ingestion_kind, source_media_path, watch_folder_id, "
              "replay_of_entry_id, mode_snapshot_id, replacement_snapshot_id) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              StoredTime(e.timestamp), e.source, e.raw_text, e.replacement_text, e.processed_text,
              e.prompt_used, e.duration_ms, e.language, e.processing_version,
              e.reprocessed_from_entry_id, base::Trimmed(e.llm_provider),
              base::Trimmed(e.llm_model), e.llm_enabled ? 1 : 0, base::Trimmed(in.batch_run_id),
              base::Trimmed(in.file_job_id), base::Trimmed(in.ingestion_kind),
              base::Trimmed(in.source_media_path), base::Trimmed(in.watch_folder_id),
              in.replay_of_entry_id, mode_snapshot, replacement_snapshot));
  return r.last_insert_id;
}

// Keeps the newest `max_entries` by time stamp, then id, and removes what hung on the others.
base::Error PruneTx(sqldb::Tx& tx, int max_entries) {
  // Rows are ranked newest first with id breaking ties: with a limit of 2 and three rows of one
  // time stamp, the two highest ids stay.
  auto r = tx.Exec(
      "DELETE FROM transcriptions WHERE id NOT IN "
      "(SELECT id FROM transcriptions ORDER BY timestamp DESC, id DESC LIMIT ?)",
      max_entries);
  if (!r.ok()) return r.error();
  // Memberships and snapshots left by deleted rows are cleaned in the same transaction.
  TALVOR_RETURN_IF_ERROR(CleanupHistoryCollectionsTx(tx));
  return PruneOrphanSnapshotsTx(tx);
}

}  // namespace

base::Error Log::Add(const Entry& entry, int max_entries) {
  // Drops the new id and keeps only the error.
  return AddEntry(entry, max_entries).error();
}

base::Result<std::int64_t> Log::AddEntry(const Entry& entry, int max_entries,
                                         const AfterInsertHook& hook) {
  // A copy, so defaults never change the caller's entry.
  Entry e = entry;
  TALVOR_RETURN_IF_ERROR(ApplyDefaults(e, *clock_));
  TALVOR_ASSIGN_OR_RETURN(sqldb::Tx tx, db_->Begin());

  ModeSnapshot mode;
  mode.mode_id = e.mode_id;
  mode.mode_name = e.mode_name;
  mode.language = e.language;
  mode.translate = e.mode_translate;
  mode.prompt = e.mode_prompt;
  mode.vocabulary = e.mode_vocabulary;
  mode.source_kind = e.mode_source_kind;
  mode.community_mode_package = e.community_mode_package;
  // Identical mode settings reuse one snapshot row, whose id goes into the new row.
  TALVOR_ASSIGN_OR_RETURN(ModeSnapshot stored_mode, FetchOrCreateModeSnapshotTx(tx, mode));

  ReplacementSnapshot rules;
  // The rules snapshot is keyed by EffectiveModeID of the id and name.
  rules.mode_id = EffectiveModeID(e.mode_id, e.mode_name);
  rules.global_replacements = e.global_replacements;
  rules.mode_replacements = e.mode_replacements;
  rules.community_rule_packages = e.community_rule_packages;
  TALVOR_ASSIGN_OR_RETURN(ReplacementSnapshot stored_rules,
                          FetchOrCreateReplacementSnapshotTx(tx, rules));

  TALVOR_ASSIGN_OR_RETURN(std::int64_t id, InsertRow(tx, e, stored_mode.id, stored_rules.id));
  // Only reprocessed entries copy the original's collection memberships onto the new id.
  if (e.reprocessed_from_entry_id > 0) {
    TALVOR_RETURN_IF_ERROR(
        CopyCollectionsTx(tx, e.reprocessed_from_entry_id, id, clock_->Now()));
  }
  // The hook runs inside this transaction; its error returns before Commit, so the insert is not
  // committed.
  if (hook) TALVOR_RETURN_IF_ERROR(hook(tx, id));
  // The rules see the entry as completed above, with its new id beside it.
  TALVOR_RETURN_IF_ERROR(ApplyCollectionRulesTx(tx, id, kAddedByRule, e, clock_->Now()).error);
  // Pruning runs last and only for a positive limit; zero or less keeps everything. The new entry
  // can itself be pruned if its time stamp is older than the kept ones.
  if (max_entries > 0) TALVOR_RETURN_IF_ERROR(PruneTx(tx, max_entries));
  // Nothing is stored before this commit; any earlier error returns without it.
  TALVOR_RETURN_IF_ERROR(tx.Commit());
  return id;
}

base::Result<ModeSnapshot> Log::ModeSnapshotByID(std::int64_t id) {
  return SelectModeSnapshotByID(*db_, id);
}

base::Result<ReplacementSnapshot> Log::ReplacementSnapshotByID(std::int64_t id) {
  return SelectReplacementSnapshotByID(*db_, id);
}

base::Result<ModeSnapshot> Log::FetchOrCreateModeSnapshot(const ModeSnapshot& snapshot) {
  // Runs on the database itself instead of an open transaction.
  return FetchOrCreateModeSnapshotTx(*db_, snapshot);
}

base::Result<ReplacementSnapshot> Log::FetchOrCreateReplacementSnapshot(
    const ReplacementSnapshot& snapshot) {
  return FetchOrCreateReplacementSnapshotTx(*db_, snapshot);
}

base::Result<bool> Log::Delete(std::int64_t id) {
  TALVOR_ASSIGN_OR_RETURN(sqldb::Tx tx, db_->Begin());
  TALVOR_ASSIGN_OR_RETURN(sqldb::ExecResult r, tx.Exec("DELETE FROM transcriptions WHERE id = ?", id));
  // A missing id commits the empty transaction and gives false, not an error.
  if (r.rows_affected == 0) {
    TALVOR_RETURN_IF_ERROR(tx.Commit());
    return false;
  }
  // Rows tied to this id are removed before snapshots are pruned, so those no longer referenced
  // can go.
  TALVOR_RETURN_IF_ERROR(tx.Exec("DELETE FROM history_collections WHERE history_id = ?", id).error());
  TALVOR_RETURN_IF_ERROR(tx.Exec("DELETE FROM semantic_documents WHERE history_id = ?", id).error());
  TALVOR_RETURN_IF_ERROR(PruneOrphanSnapshotsTx(tx));
  TALVOR_RETURN_IF_ERROR(tx.Commit());
  return true;
}

base::Error Log::Clear() {
  // All deletes run in one transaction; collection profiles are cleared too, which Delete leaves
  // alone.
  return db_->InTx([](sqldb::Tx& tx) -> base::Error {
    for (std::string_view sql :
         {"DELETE FROM transcriptions", "DELETE FROM history_collections",
          "DELETE FROM semantic_documents", "DELETE FROM semantic_collection_profiles"}) {
      TALVOR_RETURN_IF_ERROR(tx.Exec(sql).error());
    }
    // Pruned after the rows are gone, so snapshots they referenced are no longer held.
    return PruneOrphanSnapshotsTx(tx);
  });
}

}  // namespace talvor::history
