/*
 * Builds the JSON form of the history records on top of base::json values. Every list becomes an
 * array, so an empty list is written as [] and is never null or left out. Replacement rules are
 * written by mode::ToJSON, and each Entry field is written under a fixed key in the order the
 * fields are declared.
 */
#include "history/entry.h"

#include "mode/json.h"

namespace talvor::history {

using base::json::Value;

// Only the version is optional; id and name are written even when they are empty.
Value ToJSON(const PackageRef& ref) {
  Value v = Value::object();
  v["id"] = ref.id;
  v["name"] = ref.name;
  if (!ref.version.empty()) v["version"] = ref.version;
  return v;
}

Value ToJSON(const std::vector<std::string>& texts) {
  Value out = Value::array();
  for (const std::string& t : texts) out.push_back(t);
  return out;
}

Value ToJSON(const std::vector<PackageRef>& refs) {
  Value out = Value::array();
  for (const PackageRef& p : refs) out.push_back(ToJSON(p));
  return out;
}

Value ToJSON(const std::vector<Replacement>& rules) {
  Value out = Value::array();
  for (const Replacement& r : rules) out.push_back(mode::ToJSON(r));
  return out;
}

// Keys are spelled out one by one, so a field added to Entry appears in the output only once a
// line for it is added here.
Value ToJSON(const Entry& e) {
  Value v = Value::object();
  v["ID"] = e.id;
  v["Timestamp"] = e.timestamp.Format(base::kRFC3339Nano);
  v["ModeID"] = e.mode_id;
  v["ModeName"] = e.mode_name;
  v["ModeLanguage"] = e.mode_language;
  v["ModePrompt"] = e.mode_prompt;
  v["ModeTranslate"] = e.mode_translate;
  v["ModeVocabulary"] = ToJSON(e.mode_vocabulary);
  v["ModeSourceKind"] = e.mode_source_kind;
  // A missing community mode package becomes an explicit null, so the key is always present.
  v["CommunityModePackage"] =
      e.community_mode_package ? ToJSON(*e.community_mode_package) : Value(nullptr);
  v["CommunityRulePackages"] = ToJSON(e.community_rule_packages);
  v["ModeSnapshotID"] = e.mode_snapshot_id;
  v["ModeSnapshotHash"] = e.mode_snapshot_hash;
  v["ReplacementSnapshotID"] = e.replacement_snapshot_id;
  v["ReplacementSnapshotHash"] = e.replacement_snapshot_hash;
  v["Source"] = e.source;
  v["PromptUsed"] = e.prompt_used;
  v["RawText"] = e.raw_text;
  v["ReplacementText"] = e.replacement_text;
  v["ProcessedText"] = e.processed_text;
  v["DurationMs"] = e.duration_ms;
  v["Language"] = e.language;
  v["ProcessingVersion"] = e.processing_version;
  v["ReprocessedFromEntryID"] = e.reprocessed_from_entry_id;
  v["LLMProvider"] = e.llm_provider;
  v["LLMModel"] = e.llm_model;
  v["LLMEnabled"] = e.llm_enabled;
  v["GlobalReplacements"] = ToJSON(e.global_replacements);
  v["ModeReplacements"] = ToJSON(e.mode_replacements);
  // The ingestion fields go into a nested object under "Ingestion" rather than at the top level.
  const IngestionMetadata& in = e.ingestion;
  Value ingestion = Value::object();
  ingestion["BatchRunID"] = in.batch_run_id;
  ingestion["FileJobID"] = in.file_job_id;
  ingestion["IngestionKind"] = in.ingestion_kind;
  ingestion["SourceMediaPath"] = in.source_media_path;
  ingestion["WatchFolderID"] = in.watch_folder_id;
  ingestion["ReplayOfEntryID"] = in.replay_of_entry_id;
  v["Ingestion"] = std::move(ingestion);
  return v;
}

}  // namespace talvor::history
