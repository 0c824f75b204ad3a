/*
 * Checks the history export against golden bytes and against its own building blocks. A shared
 * two-entry fixture drives exact comparisons of every format and schema. A small CSV reader parses
 * the output back into fields, and a failing ByteWriter shows how refusals and writer errors stop
 * an export. Smaller tests pin the had_replacements rule, HumanizeEntries' order, the compact rule
 * encoding and which CSV fields get quoted. Each test calls Fixture() afresh, so no case sees
 * another's changes.
 */
#include "history/export.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/time.h"

namespace talvor::history {
namespace {

// Two entries covering the characters that need care: HTML characters, a comma, a quote, CR LF,
// a leading space and U+2028; one with rules (a disabled one among them) and LLM facts, one
// without, and a time carrying a zone other than UTC.
std::vector<Entry> Fixture() {
  // Sits in UTC, so its time exports with a Z suffix; its global rule is enabled and its mode rule
  // disabled, which shows that only a disabled rule writes a "disabled" key.
  Entry a;
  a.id = 7;
  a.timestamp = base::Date(2026, 3, 1, 9, 15, 30, 0, base::Location::kUTC);
  a.mode_id = "email";
  a.mode_name = "Email";
  a.source = "voice";
  a.language = "en";
  a.raw_text = "hello, world";
  a.replacement_text = "Hello, world";
  a.processed_text = "<b>Hello</b> \"world\"\r\nbye";
  a.duration_ms = 1500;
  a.llm_provider = "ollama";
  a.llm_model = "llama3";
  a.llm_enabled = true;
  a.processing_version = 1;
  a.global_replacements = {{"teh", "the", false}};
  a.mode_replacements = {{"x", "y", true}};
  a.ingestion.ingestion_kind = "file";
  // A space inside a field is not quoted in CSV, unlike a leading one.
  a.ingestion.source_media_path = "/m/a b.wav";
  a.ingestion.watch_folder_id = "wf1";

  // Left without language, LLM facts, duration, ingestion and rules, so every export shows how
  // empty values come out.
  Entry b;
  b.id = 3;
  // The .75-second fraction survives only in the full JSON; the human schema and both CSVs format
  // it away to 23:59:59+02:00.
  b.timestamp = *base::ParseRFC3339("2026-02-28T23:59:59.75+02:00");
  b.mode_id = "note";
  b.mode_name = "Note";
  b.source = "text";
  b.raw_text = " leading space";
  b.replacement_text = " leading space";
  b.processed_text = "line\u2028sep";
  b.processing_version = 1;
  return {a, b};
}

// Records end in a bare LF while the CR LF inside a quoted field is kept; embedded quotes are
// doubled, also in the rule JSON, and the U+2028 inside a field stays unquoted. The second entry's
// empty rules are [] here, not null.
const char kHumanCSV[] =
    "timestamp,mode,source,language,raw_text,replacement_text,processed_text,llm_enabled,"
    "llm_provider,llm_model,had_replacements,had_llm_processing,global_replacements,"
    "mode_replacements\n"
    "2026-03-01T09:15:30Z,Email,voice,en,\"hello, world\",\"Hello, world\","
    "\"<b>Hello</b> \"\"world\"\"\r\nbye\",true,ollama,llama3,true,true,"
    "\"[{\"\"from\"\":\"\"teh\"\",\"\"to\"\":\"\"the\"\"}]\","
    "\"[{\"\"from\"\":\"\"x\"\",\"\"to\"\":\"\"y\"\",\"\"disabled\"\":true}]\"\n"
    "2026-02-28T23:59:59+02:00,Note,text,,\" leading space\",\" leading space\","
    "line\u2028sep,false,,,false,false,[],[]\n";

// Unlike the human CSV, both the mode id and the mode name appear and no rule lists are written;
// the second entry's zero duration prints as 0 and its empty ingestion facts as empty cells.
const char kFullCSV[] =
    "id,timestamp,mode_id,mode_name,source,language,duration_ms,llm_provider,llm_model,"
    "llm_enabled,ingestion_kind,source_media_path,watch_folder_id,raw_text,replacement_text,"
    "processed_text\n"
    "7,2026-03-01T09:15:30Z,email,Email,voice,en,1500,ollama,llama3,true,file,/m/a b.wav,wf1,"
    "\"hello, world\",\"Hello, world\",\"<b>Hello</b> \"\"world\"\"\r\nbye\"\n"
    "3,2026-02-28T23:59:59+02:00,note,Note,text,,0,,,false,,,,\" leading space\","
    "\" leading space\",line\u2028sep\n";

const char kHumanJSON[] = R"([
  {
    "timestamp": "2026-03-01T09:15:30Z",
    "mode": "Email",
    "source": "voice",
    "language": "en",
    "raw_text": "hello, world",
    "replacement_text": "Hello, world",
    "processed_text": "\u003cb\u003eHello\u003c/b\u003e \"world\"\r\nbye",
    "llm_enabled": true,
    "llm_provider": "ollama",
    "llm_model": "llama3",
    "had_replacements": true,
    "had_llm_processing": true,
    "global_replacements": [
      {
        "from": "teh",
        "to": "the"
      }
    ],
    "mode_replacements": [
      {
        "from": "x",
        "to": "y",
        "disabled": true
      }
    ]
  },
  {
    "timestamp": "2026-02-28T23:59:59+02:00",
    "mode": "Note",
    "source": "text",
    "language": "",
    "raw_text": " leading space",
    "replacement_text": " leading space",
    "processed_text": "line\u2028sep",
    "llm_enabled": false,
    "llm_provider": "",
    "llm_model": "",
    "had_replacements": false,
    "had_llm_processing": false,
    "global_replacements": null,
    "mode_replacements": null
  }
]
)";

// The Entry's own JSON form: capitalised keys, Entry fields the fixture never sets, [] for empty
// rule lists and the timestamp with its fraction.
const char kFullJSON[] = R"([
  {
    "ID": 7,
    "Timestamp": "2026-03-01T09:15:30Z",
    "ModeID": "email",
    "ModeName": "Email",
    "ModeLanguage": "",
    "ModePrompt": "",
    "ModeTranslate": false,
    "ModeVocabulary": [],
    "ModeSourceKind": "",
    "CommunityModePackage": null,
    "CommunityRulePackages": [],
    "ModeSnapshotID": 0,
    "ModeSnapshotHash": "",
    "ReplacementSnapshotID": 0,
    "ReplacementSnapshotHash": "",
    "Source": "voice",
    "PromptUsed": "",
    "RawText": "hello, world",
    "ReplacementText": "Hello, world",
    "ProcessedText": "\u003cb\u003eHello\u003c/b\u003e \"world\"\r\nbye",
    "DurationMs": 1500,
    "Language": "en",
    "ProcessingVersion": 1,
    "ReprocessedFromEntryID": 0,
    "LLMProvider": "ollama",
    "LLMModel": "llama3",
    "LLMEnabled": true,
    "GlobalReplacements": [
      {
        "from": "teh",
        "to": "the"
      }
    ],
    "ModeReplacements": [
      {
        "from": "x",
        "to": "y",
        "disabled": true
      }
    ],
    "Ingestion": {
      "BatchRunID": "",
      "FileJobID": "",
      "IngestionKind": "file",
      "SourceMediaPath": "/m/a b.wav",
      "WatchFolderID": "wf1",
      "ReplayOfEntryID": 0
    }
  },
  {
    "ID": 3,
    "Timestamp": "2026-02-28T23:59:59.75+02:00",
    "ModeID": "note",
    "ModeName": "Note",
    "ModeLanguage": "",
    "ModePrompt": "",
    "ModeTranslate": false,
    "ModeVocabulary": [],
    "ModeSourceKind": "",
    "CommunityModePackage": null,
    "CommunityRulePackages": [],
    "ModeSnapshotID": 0,
    "ModeSnapshotHash": "",
    "ReplacementSnapshotID": 0,
    "ReplacementSnapshotHash": "",
    "Source": "text",
    "PromptUsed": "",
    "RawText": " leading space",
    "ReplacementText": " leading space",
    "ProcessedText": "line\u2028sep",
    "DurationMs": 0,
    "Language": "",
    "ProcessingVersion": 1,
    "ReprocessedFromEntryID": 0,
    "LLMProvider": "",
    "LLMModel": "",
    "LLMEnabled": false,
    "GlobalReplacements": [],
    "ModeReplacements": [],
    "Ingestion": {
      "BatchRunID": "",
      "FileJobID": "",
      "IngestionKind": "",
      "SourceMediaPath": "",
      "WatchFolderID": "",
      "ReplayOfEntryID": 0
    }
  }
]
)";

TEST(ExportTest, GoldenBytesOfEveryFormAndSchema) {
  struct Case {
    const char* format;
    ExportSchema schema;
    std::string want;
  };
  // Two cases show that the format is trimmed and case-insensitive; the last shows that JSON
  // treats any schema other than full, here 7, as human.
  const Case cases[] = {
      {"csv", kExportSchemaHuman, kHumanCSV},
      {"csv", kExportSchemaFull, kFullCSV},
      {"json", kExportSchemaHuman, kHumanJSON},
      {"json", kExportSchemaFull, kFullJSON},
      {" CSV ", kExportSchemaHuman, kHumanCSV},
      {"\tJson\n", kExportSchemaFull, kFullJSON},
      // Every schema other than full is human in JSON.
      {"json", 7, kHumanJSON},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " schema " + std::to_string(c.schema));
    // Each case encodes a fresh fixture.
    auto got = EncodeExport(Fixture(), c.format, c.schema);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ExportTest, NoEntries) {
  struct Case {
    const char* format;
    ExportSchema schema;
    std::string want;
  };
  // CSV still writes its header; human JSON starts from an empty array and full JSON from null,
  // hence the two different documents.
  const Case cases[] = {
      {"csv", kExportSchemaHuman,
       "timestamp,mode,source,language,raw_text,replacement_text,processed_text,llm_enabled,"
       "llm_provider,llm_model,had_replacements,had_llm_processing,global_replacements,"
       "mode_replacements\n"},
      {"csv", kExportSchemaFull,
       "id,timestamp,mode_id,mode_name,source,language,duration_ms,llm_provider,llm_model,"
       "llm_enabled,ingestion_kind,source_media_path,watch_folder_id,raw_text,replacement_text,"
       "processed_text\n"},
      {"json", kExportSchemaHuman, "[]\n"},
      {"json", kExportSchemaFull, "null\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " schema " + std::to_string(c.schema));
    auto got = EncodeExport({}, c.format, c.schema);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

// A sink that records what reached it and fails from a given write on.
class FailingWriter final : public ByteWriter {
 public:
  // ok_writes counts the writes that succeed and append to written; every later one returns err.
  FailingWriter(int ok_writes, base::Error err) : ok_writes_(ok_writes), err_(std::move(err)) {}
  base::Error Write(std::string_view data) override {
    // Counted before the check, so calls includes the failing write.
    ++calls;
    // Post-decrement: with ok_writes 0 the first call already fails, with 2 the third one does.
    if (ok_writes_-- > 0) {
      written.append(data);
      return {};
    }
    return err_;
  }
  std::string written;
  int calls = 0;

 private:
  int ok_writes_;
  base::Error err_;
};

TEST(ExportTest, RefusedFormatsAndSchemasWriteNothing) {
  struct Case {
    const char* format;
    ExportSchema schema;
    const char* want;
  };
  // The format error quotes the trimmed, lower-cased name, so the tab in " X\tML " comes back
  // escaped, and an empty format is refused too. Schemas 7 and -1 pass the format check but are
  // refused on the CSV path.
  const Case cases[] = {
      {"xml", kExportSchemaHuman, "unsupported export format \"xml\""},
      {" X\tML ", kExportSchemaHuman, "unsupported export format \"x\\tml\""},
      {"", kExportSchemaFull, "unsupported export format \"\""},
      {"csv", 7, "unsupported export schema 7"},
      {"CSV", -1, "unsupported export schema -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // 100 writes would succeed, so calls stays 0 only if nothing is written at all.
    FailingWriter sink(100, base::Error::New("unused"));
    base::Error err = WriteExport(sink, Fixture(), c.format, c.schema);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.want);
    EXPECT_EQ(sink.calls, 0);
    auto encoded = EncodeExport(Fixture(), c.format, c.schema);
    EXPECT_FALSE(encoded.ok());
  }
}

TEST(ExportTest, AWritersErrorComesBackUnchanged) {
  const base::Error disk_full = base::Error::New("disk full");
  // Many entries so the CSV spans several buffer flushes; the JSON form is one write.
  std::vector<Entry> many;
  // 200 copies of the two-entry fixture, 400 entries in all.
  for (int i = 0; i < 200; ++i) {
    for (Entry& e : Fixture()) many.push_back(e);
  }
  struct Case {
    const char* format;
    ExportSchema schema;
    int ok_writes;
  };
  // ok_writes 0 fails at the first write, and the CSV cases also fail midway, after 1 or 2 full
  // buffers. JSON is tried only at 0 because its single write is the first.
  const Case cases[] = {
      {"csv", kExportSchemaHuman, 0},
      {"csv", kExportSchemaHuman, 2},
      {"csv", kExportSchemaFull, 1},
      {"json", kExportSchemaHuman, 0},
      {"json", kExportSchemaFull, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " after " + std::to_string(c.ok_writes));
    // Each case gets a fresh sink, so calls and written start empty.
    FailingWriter sink(c.ok_writes, disk_full);
    base::Error err = WriteExport(sink, many, c.format, c.schema);
    ASSERT_TRUE(err);
    // Both the identity and the message must match, so the writer's error is not wrapped.
    EXPECT_TRUE(base::Is(err, disk_full));
    EXPECT_EQ(err.message(), "disk full");
    // The failure stops the export: no write is tried after the failing one.
    EXPECT_EQ(sink.calls, c.ok_writes + 1);
    // What was written before stays, in the 4,096-byte pieces of the buffer.
    EXPECT_EQ(sink.written.size(), static_cast<std::size_t>(c.ok_writes) * 4096);
  }
}

TEST(ExportTest, BufferedCSVHandsTheSinkFullBuffers) {
  std::vector<Entry> many;
  // 100 copies of the fixture, enough for more than two buffers.
  for (int i = 0; i < 100; ++i) {
    for (Entry& e : Fixture()) many.push_back(e);
  }
  struct Recording final : ByteWriter {
    std::vector<std::size_t> sizes;
    std::string all;
    base::Error Write(std::string_view d) override {
      sizes.push_back(d.size());
      all.append(d);
      return {};
    }
  } sink;
  ASSERT_FALSE(WriteExport(sink, many, "csv", kExportSchemaHuman));
  ASSERT_GT(sink.sizes.size(), 2u);
  // Every write but the last must be a full 4,096-byte buffer; the last one holds the remainder.
  for (std::size_t i = 0; i + 1 < sink.sizes.size(); ++i) EXPECT_EQ(sink.sizes[i], 4096u);
  // Buffering may change where the bytes are cut but not the bytes: the pieces joined equal the
  // in-memory encoding.
  EXPECT_EQ(sink.all, *EncodeExport(many, "csv", kExportSchemaHuman));
}

TEST(ExportTest, HadReplacements) {
  // Equal texts and no rules are the only case here that gives false.
  Entry e;
  e.raw_text = "same";
  e.replacement_text = "same";
  EXPECT_FALSE(HumanizeEntry(e).had_replacements);

  Entry disabled_global = e;
  // A disabled rule still counts: the flag is about rules being present, not applied.
  disabled_global.global_replacements = {{"a", "b", true}};
  EXPECT_TRUE(HumanizeEntry(disabled_global).had_replacements);

  Entry mode_rule = e;
  mode_rule.mode_replacements = {{"a", "b", false}};
  EXPECT_TRUE(HumanizeEntry(mode_rule).had_replacements);

  Entry changed = e;
  // A change of case alone counts as a change.
  changed.replacement_text = "Same";
  EXPECT_TRUE(HumanizeEntry(changed).had_replacements);
}

TEST(ExportTest, HumanizeEntriesKeepsLengthAndOrder) {
  std::vector<Entry> in = Fixture();
  std::vector<HumanExportEntry> out = HumanizeEntries(in);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], HumanizeEntry(in[0]));
  EXPECT_EQ(out[1], HumanizeEntry(in[1]));
  EXPECT_EQ(out[0].mode, "Email");
  EXPECT_EQ(out[1].mode, "Note");
  // The human timestamp drops the second entry's .75 fraction.
  EXPECT_EQ(out[1].timestamp, "2026-02-28T23:59:59+02:00");
}

TEST(ExportTest, MustMarshalReplacements) {
  EXPECT_EQ(MustMarshalReplacements({}), "[]");
  EXPECT_EQ(MustMarshalReplacements({{"<a>", "&", false}, {"x", "", true}}),
            R"([{"from":"\u003ca\u003e","to":"\u0026"},{"from":"x","to":"","disabled":true}])");
}

TEST(ExportTest, FieldQuoting) {
  struct Case {
    std::string field;
    bool quoted;
  };
  // Quotes are expected for a comma, a double quote, CR, LF and any leading white space, ASCII or
  // beyond, a leading U+2028 included. An empty field, a U+2028 inside, trailing space, or an
  // invalid leading byte such as \xff stays bare.
  const Case cases[] = {
      {"", false},
      {"plain", false},
      {"a,b", true},
      {"say \"hi\"", true},
      {"cr\r", true},
      {"lf\n", true},
      {" lead", true},
      {"\tlead", true},
      {"\u00a0nbsp", true},   // white space beyond ASCII
      {"\u2028first", true},  // a line separator in front
      {"mid\u2028dle", false},
      {"trail ", false},
      {"\xff\x20", false},  // an invalid byte first is not white space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(CSVFieldNeedsQuotes(c.field), c.quoted);
  }
}

// A minimal RFC 4180 reader: quoted fields may hold anything, "" is a quote; records end at LF.
std::vector<std::vector<std::string>> ReadCSV(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  std::size_t i = 0;
  // Only a quote at the very start of a field opens a quoted field; a quote elsewhere is reported
  // as a failure.
  bool at_field_start = true;
  while (i < text.size()) {
    char c = text[i];
    if (at_field_start && c == '"') {
      ++i;
      for (;;) {
        // Reaching the end inside quotes is reported and returns the rows completed so far,
        // dropping the partial record.
        if (i >= text.size()) ADD_FAILURE() << "unterminated quoted field";
        if (i >= text.size()) return rows;
        if (text[i] == '"') {
          // A doubled quote is a literal quote; a single one closes the field.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field.push_back(text[i++]);
      }
      // i already points past the closing quote, so the loop resumes at the separator without
      // another increment.
      at_field_start = false;
      continue;
    }
    if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
      at_field_start = true;
    } else if (c == '\n') {
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
      at_field_start = true;
    } else {
      EXPECT_NE(c, '"') << "bare quote at " << i;
      field.push_back(c);
      at_field_start = false;
    }
    ++i;
  }
  // A last record without a final LF is flagged, since every record is expected to end with one.
  EXPECT_TRUE(row.empty() && field.empty()) << "last record without a line feed";
  return rows;
}

TEST(ExportTest, CSVReadsBackFieldForField) {
  std::vector<Entry> entries = Fixture();
  auto human = EncodeExport(entries, "csv", kExportSchemaHuman);
  ASSERT_TRUE(human.ok());
  auto rows = ReadCSV(*human);
  // One header row and one row per entry, each human row with 14 fields.
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& r : rows) EXPECT_EQ(r.size(), 14u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const auto& r = rows[i + 1];
    HumanExportEntry h = HumanizeEntry(e);
    // Each human cell must read back as the entry's own value, and the rules as their compact
    // encoding, so quoting round-trips exactly.
    EXPECT_EQ(r, (std::vector<std::string>{
                     h.timestamp, e.mode_name, e.source, e.language, e.raw_text,
                     e.replacement_text, e.processed_text, e.llm_enabled ? "true" : "false",
                     e.llm_provider, e.llm_model, h.had_replacements ? "true" : "false",
                     e.llm_enabled ? "true" : "false",
                     MustMarshalReplacements(e.global_replacements),
                     MustMarshalReplacements(e.mode_replacements)}));
  }

  auto full = EncodeExport(entries, "csv", kExportSchemaFull);
  ASSERT_TRUE(full.ok());
  rows = ReadCSV(*full);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const auto& r = rows[i + 1];
    // The full row has 16 cells; the checks pick the id, the duration, the media path and the
    // three texts by position.
    ASSERT_EQ(r.size(), 16u);
    EXPECT_EQ(r[0], std::to_string(e.id));
    EXPECT_EQ(r[6], std::to_string(e.duration_ms));
    EXPECT_EQ(r[11], e.ingestion.source_media_path);
    EXPECT_EQ(r[13], e.raw_text);
    EXPECT_EQ(r[14], e.replacement_text);
    EXPECT_EQ(r[15], e.processed_text);
  }
}

}  // namespace
}  // namespace talvor::history
