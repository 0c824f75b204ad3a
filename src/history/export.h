#pragma once

// History exports: a list of entries as a CSV or JSON document, either in the human schema (the
// texts, the mode's name, whether replacements and clean-up were involved, the rules in force)
// or in the full schema (identifiers and ingestion facts for tools). Callers pick the entries;
// nothing here touches the database.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "history/csv_writer.h"
#include "history/entry.h"

namespace talvor::history {

// 0 is the human schema, 1 the full one.
using ExportSchema = int;
inline constexpr ExportSchema kExportSchemaHuman = 0;
inline constexpr ExportSchema kExportSchemaFull = 1;

struct HumanExportEntry {
  std::string timestamp;  // RFC 3339 at whole seconds, in the entry's own zone
  std::string mode;
  std::string source;
  std::string language;
  std::string raw_text;
  std::string replacement_text;
  std::string processed_text;
  bool llm_enabled = false;
  std::string llm_provider;
  std::string llm_model;
  bool had_replacements = false;
  bool had_llm_processing = false;
  std::vector<Replacement> global_rules;
  std::vector<Replacement> mode_rules;

  bool operator==(const HumanExportEntry&) const = default;
};

HumanExportEntry HumanizeEntry(const Entry& entry);
std::vector<HumanExportEntry> HumanizeEntries(const std::vector<Entry>& entries);

// The keys "timestamp" ... "mode_replacements" in order; an empty rule list is null.
base::json::Value ToJSON(const HumanExportEntry& entry);

// The format ("csv" or "json", trimmed and case-insensitive) decides the form. JSON of the full
// schema writes the entries themselves; every other schema is written as human. A failing
// writer's error comes back unchanged.
base::Error WriteExport(ByteWriter& out, const std::vector<Entry>& entries,
                        std::string_view format, ExportSchema schema);

// WriteExport into memory: the bytes, or the error and no bytes.
base::Result<std::string> EncodeExport(const std::vector<Entry>& entries, std::string_view format,
                                       ExportSchema schema);

// CSV only; a schema other than 0 or 1 fails before anything is written.
base::Error WriteCSVExport(ByteWriter& out, const std::vector<Entry>& entries,
                           ExportSchema schema);

// The compact JSON array of the rules; "[]" when empty or when encoding fails.
std::string MustMarshalReplacements(const std::vector<Replacement>& rules);

}  // namespace talvor::history
