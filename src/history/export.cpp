/*
 * Turns history entries into CSV or JSON export bytes in one of two schemas. HumanizeEntry
 * flattens an Entry into a HumanExportEntry with a formatted time and two derived flags. The human
 * CSV and human JSON paths both go through it. The full schema writes Entry fields directly in CSV
 * and the Entry's own JSON form in JSON. WriteExport normalises the format name and dispatches,
 * WriteCSVExport streams records through a 4,096-byte CSVWriter, and EncodeExport runs WriteExport
 * into an in-memory writer.
 */
#include "history/export.h"

#include <cstdint>

#include "base/quote.h"
#include "base/strings.h"
#include "base/time.h"
#include "mode/json.h"

namespace talvor::history {

using base::json::Value;

namespace {

// Drops any fraction of a second but keeps the offset: an entry at 23:59:59.75+02:00 exports as
// 23:59:59+02:00.
std::string ExportTime(const base::Time& t) { return t.Format(base::kRFC3339); }

const char* Bool(bool b) { return b ? "true" : "false"; }

// An empty list becomes JSON null, while the CSV path writes "[]" for the same case; a non-empty
// list goes through the Replacement list's own ToJSON.
Value RulesOrNull(const std::vector<Replacement>& rules) {
  if (rules.empty()) return Value(nullptr);
  return ToJSON(rules);
}

}  // namespace

HumanExportEntry HumanizeEntry(const Entry& e) {
  HumanExportEntry h;
  h.timestamp = ExportTime(e.timestamp);
  h.mode = e.mode_name;
  h.source = e.source;
  h.language = e.language;
  h.raw_text = e.raw_text;
  h.replacement_text = e.replacement_text;
  h.processed_text = e.processed_text;
  h.llm_enabled = e.llm_enabled;
  h.llm_provider = e.llm_provider;
  h.llm_model = e.llm_model;
  // True when the replacement step changed the text, or when either rule list holds any rule,
  // disabled ones included, so rules that changed nothing still count.
  h.had_replacements = e.replacement_text != e.raw_text || !e.global_replacements.empty() ||
                       !e.mode_replacements.empty();
  // Mirrors llm_enabled; no other field of the entry is consulted.
  h.had_llm_processing = e.llm_enabled;
  h.global_rules = e.global_replacements;
  h.mode_rules = e.mode_replacements;
  return h;
}

// Keeps the input's length and order, one humanized entry per input.
std::vector<HumanExportEntry> HumanizeEntries(const std::vector<Entry>& entries) {
  std::vector<HumanExportEntry> out;
  out.reserve(entries.size());
  for (const Entry& e : entries) out.push_back(HumanizeEntry(e));
  return out;
}

// Both rule lists go through RulesOrNull, so an entry without rules writes null for them, as the
// second fixture entry in the tests shows.
Value ToJSON(const HumanExportEntry& h) {
  Value v = Value::object();
  v["timestamp"] = h.timestamp;
  v["mode"] = h.mode;
  v["source"] = h.source;
  v["language"] = h.language;
  v["raw_text"] = h.raw_text;
  v["replacement_text"] = h.replacement_text;
  v["processed_text"] = h.processed_text;
  v["llm_enabled"] = h.llm_enabled;
  v["llm_provider"] = h.llm_provider;
  v["llm_model"] = h.llm_model;
  v["had_replacements"] = h.had_replacements;
  v["had_llm_processing"] = h.had_llm_processing;
  v["global_replacements"] = RulesOrNull(h.global_rules);
  v["mode_replacements"] = RulesOrNull(h.mode_rules);
  return v;
}

std::string MustMarshalReplacements(const std::vector<Replacement>& rules) {
  // Returns before encoding for an empty list; a failed encoding also yields "[]", so a CSV cell
  // cannot tell the two apart.
  if (rules.empty()) return "[]";
  auto text = base::json::Marshal(ToJSON(rules));
  if (!text.ok()) return "[]";
  return std::move(*text);
}

base::Error WriteCSVExport(ByteWriter& out, const std::vector<Entry>& entries,
                           ExportSchema schema) {
  // Checked before the CSVWriter is built, so a refused schema writes no bytes to out.
  if (schema != kExportSchemaHuman && schema != kExportSchemaFull) {
    return base::Errorf("unsupported export schema {}", schema);
  }
  // Records collect in a 4,096-byte buffer that reaches out in full pieces; the first write error
  // is returned as is and ends the export.
  CSVWriter w(out, 4096);
  // The header's 14 names must stay in the same order as the record values written below.
  if (schema == kExportSchemaHuman) {
    if (base::Error e = w.WriteRecord({"timestamp", "mode", "source", "language", "raw_text",
                                       "replacement_text", "processed_text", "llm_enabled",
                                       "llm_provider", "llm_model", "had_replacements",
                                       "had_llm_processing", "global_replacements",
                                       "mode_replacements"});
        e) {
      return e;
    }
    for (const Entry& entry : entries) {
      HumanExportEntry h = HumanizeEntry(entry);
      std::string global = MustMarshalReplacements(h.global_rules);
      std::string mode = MustMarshalReplacements(h.mode_rules);
      if (base::Error e = w.WriteRecord({h.timestamp, h.mode, h.source, h.language, h.raw_text,
                                         h.replacement_text, h.processed_text,
                                         Bool(h.llm_enabled), h.llm_provider, h.llm_model,
                                         Bool(h.had_replacements), Bool(h.had_llm_processing),
                                         global, mode});
          e) {
        return e;
      }
    }
  } else {
    // The full CSV has 16 columns and no rule lists; ids and durations are written as decimal
    // text.
    if (base::Error e = w.WriteRecord({"id", "timestamp", "mode_id", "mode_name", "source",
                                       "language", "duration_ms", "llm_provider", "llm_model",
                                       "llm_enabled", "ingestion_kind", "source_media_path",
                                       "watch_folder_id", "raw_text", "replacement_text",
                                       "processed_text"});
        e) {
      return e;
    }
    for (const Entry& e : entries) {
      std::string id = std::to_string(e.id);
      std::string duration = std::to_string(e.duration_ms);
      std::string when = ExportTime(e.timestamp);
      if (base::Error err = w.WriteRecord(
              {id, when, e.mode_id, e.mode_name, e.source, e.language, duration, e.llm_provider,
               e.llm_model, Bool(e.llm_enabled), e.ingestion.ingestion_kind,
               e.ingestion.source_media_path, e.ingestion.watch_folder_id, e.raw_text,
               e.replacement_text, e.processed_text});
          err) {
        return err;
      }
    }
  }
  // Writes what is still buffered; without it the last partial buffer would never reach out.
  return w.Flush();
}

base::Error WriteExport(ByteWriter& out, const std::vector<Entry>& entries,
                        std::string_view format, ExportSchema schema) {
  // Trimmed and lower-cased, so " CSV " and "\tJson\n" are accepted; the error quotes this
  // normalised name, e.g. " X\tML " reports "x\tml".
  std::string kind = base::ToLower(base::TrimSpace(format));
  if (kind == "csv") return WriteCSVExport(out, entries, schema);
  if (kind != "json") return base::Errorf("unsupported export format {}", base::Quote(kind));
  Value doc;  // null: what the full schema writes for no entries
  // In JSON the schema is not checked: only full gets the Entry form, and any other value, 7
  // included, is written as human.
  if (schema == kExportSchemaFull) {
    for (const Entry& e : entries) doc.push_back(ToJSON(e));
  } else {
    // The human document starts as an array, so no entries give "[]" where the full schema gives
    // "null".
    doc = Value::array();
    for (const Entry& e : entries) doc.push_back(ToJSON(HumanizeEntry(e)));
  }
  // Indented by two spaces with a final line feed, and handed to out in a single write.
  auto text = base::json::MarshalIndentLine(doc, "", "  ");
  if (!text.ok()) return std::move(text).error();
  return out.Write(*text);
}

base::Result<std::string> EncodeExport(const std::vector<Entry>& entries, std::string_view format,
                                       ExportSchema schema) {
  StringByteWriter buf;
  // On error the buffer's partial bytes are dropped and only the error returns.
  if (base::Error e = WriteExport(buf, entries, format, schema); e) return e;
  return buf.Take();
}

}  // namespace talvor::history
