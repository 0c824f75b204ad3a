#pragma once

// The records of the history's write side: one stored entry, the packages it came from, where a
// file-based entry came from, and the de-duplicated snapshots of the mode and the replacement
// rules under which it was made. Plain values, copied freely.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "mode/mode.h"

namespace talvor::history {

using mode::Replacement;

// The provenance of a community package.
struct PackageRef {
  std::string id;
  std::string name;
  std::string version;  // left out of JSON when empty

  bool operator==(const PackageRef&) const = default;
};

// Where a file-based entry came from; every text is stored trimmed. All empty (0) for
// dictations and imported texts.
struct IngestionMetadata {
  std::string batch_run_id;
  std::string file_job_id;
  std::string ingestion_kind;
  std::string source_media_path;
  std::string watch_folder_id;
  std::int64_t replay_of_entry_id = 0;

  bool operator==(const IngestionMetadata&) const = default;
};

struct Entry {
  std::int64_t id = 0;  // assigned on insert; ignored when storing
  base::Time timestamp;  // stored in UTC at whole seconds; zero means now
  std::string mode_id;
  std::string mode_name;
  std::string mode_language;  // filled when reading; the snapshot records `language`
  std::string mode_prompt;
  bool mode_translate = false;
  std::vector<std::string> mode_vocabulary;
  std::string mode_source_kind;  // "local" or "community"
  std::optional<PackageRef> community_mode_package;
  std::vector<PackageRef> community_rule_packages;
  std::int64_t mode_snapshot_id = 0;         // filled when reading
  std::string mode_snapshot_hash;            // filled when reading
  std::int64_t replacement_snapshot_id = 0;  // filled when reading
  std::string replacement_snapshot_hash;     // filled when reading
  std::string source;  // "voice", "text", "transcribe" or "quick_capture"
  std::string prompt_used;
  std::string raw_text;
  std::string replacement_text;
  std::string processed_text;
  std::int64_t duration_ms = 0;
  std::string language;
  int processing_version = 0;  // 1 when not given
  std::int64_t reprocessed_from_entry_id = 0;
  std::string llm_provider;
  std::string llm_model;
  bool llm_enabled = false;
  std::vector<Replacement> global_replacements;
  std::vector<Replacement> mode_replacements;
  IngestionMetadata ingestion;

  bool operator==(const Entry&) const = default;
};

// One row of mode_snapshots.
struct ModeSnapshot {
  std::int64_t id = 0;
  std::string hash;  // 64 lower-case hexadecimal digits
  std::string mode_id;
  std::string mode_name;
  std::string language;
  bool translate = false;
  std::string prompt;
  std::vector<std::string> vocabulary;
  std::string source_kind;
  std::optional<PackageRef> community_mode_package;

  bool operator==(const ModeSnapshot&) const = default;
};

// One row of replacement_snapshots.
struct ReplacementSnapshot {
  std::int64_t id = 0;
  std::string hash;
  std::string mode_id;
  std::vector<Replacement> global_replacements;
  std::vector<Replacement> mode_replacements;
  std::vector<PackageRef> community_rule_packages;

  bool operator==(const ReplacementSnapshot&) const = default;
};

// {"id", "name", "version"}; "version" is left out when empty.
base::json::Value ToJSON(const PackageRef& ref);
// Arrays of the records or texts (empty lists as []).
base::json::Value ToJSON(const std::vector<std::string>& texts);
base::json::Value ToJSON(const std::vector<PackageRef>& refs);
base::json::Value ToJSON(const std::vector<Replacement>& rules);

// Every field under its own name ("ID", "Timestamp", "ModeID", ..., "Ingestion"), in declared
// order; the timestamp as RFC 3339 with a fraction only when it is not zero. Lists are always
// arrays.
base::json::Value ToJSON(const Entry& entry);

}  // namespace talvor::history
