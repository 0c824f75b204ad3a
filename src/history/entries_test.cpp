/*
 * Tests how Log stores and reads transcription entries in the database HistoryTest provides.
 * Adding an entry normalises and validates it, stores its mode and replacement settings as
 * snapshots shared between equal settings, prunes the oldest entries beyond a maximum, and runs an
 * optional hook inside the same transaction. The tests check this through ByID, Recent and direct
 * SQL on the tables. Later tests cover corrupt stored JSON, memberships inherited on reprocessing,
 * Delete, Clear and the JSON form of an entry.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/hash.h"
#include "base/json.h"
#include "history/log.h"
#include "history/test_fixtures.h"
#include "sqldb/errors.h"

namespace talvor::history {
namespace {

using testfix::Count;
using testfix::FullEntry;
using testfix::UTCTime;

// A minimal entry with only the raw text, the mode name and the ID it was reprocessed from set.
Entry Made(std::string raw, std::string mode_name = "", std::int64_t reprocessed_from = 0) {
  Entry e;
  e.raw_text = std::move(raw);
  e.mode_name = std::move(mode_name);
  e.reprocessed_from_entry_id = reprocessed_from;
  return e;
}

class EntriesTest : public testfix::HistoryTest {
 protected:
  // Reads an entry back; on failure it records the error and returns an empty Entry so the test
  // keeps running.
  Entry Stored(std::int64_t id) {
    auto e = log_->ByID(id);
    EXPECT_TRUE(e.ok()) << e.error().message();
    return e.ok() ? *e : Entry{};
  }
  // Adds through AddEntry with max as the pruning maximum, where 0 prunes nothing, and returns 0
  // after recording any failure.
  std::int64_t AddOk(const Entry& e, int max = 0) {
    auto id = log_->AddEntry(e, max);
    EXPECT_TRUE(id.ok()) << id.error().message();
    return id.ok() ? *id : 0;
  }
  std::int64_t Rows(std::string_view table) { return Count(log_->db(), table); }
  // Scan returns an error that is empty on success, hence EXPECT_FALSE. The first value of the
  // first row is read as text.
  std::string Text(const std::string& sql) {
    std::string out;
    EXPECT_FALSE(log_->db().QueryRow(sql).Scan(out)) << sql;
    return out;
  }

};

// On store, whitespace around the provider, batch run ID and media path is trimmed, and the 750 ms
// are dropped, because timestamps are kept to the second, as the raw column text shows.
TEST_F(EntriesTest, AddThenByIDGivesBackEveryField) {
  Entry in = FullEntry();
  in.llm_provider = " anthropic ";
  in.ingestion.batch_run_id = "\trun-1 ";
  in.ingestion.source_media_path = " /media/a.wav\n";
  in.timestamp = in.timestamp.Add(750 * base::kMillisecond);  // the fraction is cut off
  ASSERT_FALSE(log_->Add(in, 0));

  auto recent = log_->Recent(1);
  ASSERT_TRUE(recent.ok()) << recent.error().message();
  ASSERT_EQ(recent->size(), 1u);
  const Entry& got = (*recent)[0];

  // The read-back entry differs from FullEntry wherever the store fills in or normalises fields.
  // The mode language and the sorted rule packages are set here, and the snapshot IDs and hashes
  // the store assigned are copied from the result.
  Entry want = FullEntry();
  want.id = got.id;
  want.mode_language = "en";
  want.community_rule_packages = {PackageRef{"a-rules", "A rules", ""},
                                  PackageRef{"b-rules", "B rules", "2"}};
  want.mode_snapshot_id = got.mode_snapshot_id;
  want.mode_snapshot_hash = got.mode_snapshot_hash;
  want.replacement_snapshot_id = got.replacement_snapshot_id;
  want.replacement_snapshot_hash = got.replacement_snapshot_hash;
  EXPECT_EQ(got, want);
  EXPECT_GT(got.id, 0);
  EXPECT_GT(got.mode_snapshot_id, 0);
  EXPECT_GT(got.replacement_snapshot_id, 0);
  // The 64-character hashes are hex SHA-256 digests of the snapshot JSON.
  EXPECT_EQ(got.mode_snapshot_hash.size(), 64u);
  EXPECT_EQ(got.replacement_snapshot_hash.size(), 64u);
  EXPECT_EQ(got.timestamp.Format(base::kRFC3339Nano), "2025-03-01T14:05:09Z");
  EXPECT_EQ(Stored(got.id), got);
  EXPECT_EQ(Text("SELECT timestamp FROM transcriptions"), "2025-03-01T14:05:09Z");
}

// Empty fields take defaults on store: the replacement falls back to the raw text and the
// processed text to the replacement. The processing version becomes 1, the source 'voice', the
// source kind 'local', and the timestamp comes from the log's clock. A used prompt marks
// llm_enabled, and no prompt leaves it false.
TEST_F(EntriesTest, DefaultsOfAStore) {
  Entry raw_only;
  raw_only.raw_text = "only raw";
  Entry with_prompt;
  with_prompt.raw_text = "r";
  with_prompt.replacement_text = "repl";
  with_prompt.prompt_used = "p";
  Entry blank_texts;
  blank_texts.raw_text = "r";
  blank_texts.replacement_text = " ";  // spaces are not empty
  blank_texts.processing_version = 4;

  Entry a = Stored(AddOk(raw_only));
  EXPECT_EQ(a.replacement_text, "only raw");
  EXPECT_EQ(a.processed_text, "only raw");
  EXPECT_EQ(a.processing_version, 1);
  EXPECT_FALSE(a.llm_enabled);
  EXPECT_EQ(a.source, "voice");
  EXPECT_EQ(a.timestamp, UTCTime(2026, 3, 1, 9, 15, 0)) << "the log's clock";
  EXPECT_EQ(a.mode_source_kind, "local");

  Entry b = Stored(AddOk(with_prompt));
  EXPECT_EQ(b.processed_text, "repl");
  EXPECT_TRUE(b.llm_enabled);

  // A single space is not empty, so no fallback applies, and an explicit version is kept.
  Entry c = Stored(AddOk(blank_texts));
  EXPECT_EQ(c.replacement_text, " ");
  EXPECT_EQ(c.processed_text, " ");
  EXPECT_EQ(c.processing_version, 4);
}

// Sources are trimmed and lower-cased before storage, and an empty one becomes 'voice'.
TEST_F(EntriesTest, SourcesInCanonicalForm) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{{"", "voice"},
                                         {" Quick_Capture ", "quick_capture"},
                                         {"TEXT", "text"},
                                         {"transcribe", "transcribe"}}) {
    Entry e;
    e.raw_text = "x";
    e.source = c.in;
    EXPECT_EQ(Stored(AddOk(e)).source, c.want) << c.in;
    EXPECT_EQ(Text("SELECT source FROM transcriptions ORDER BY id DESC LIMIT 1"), c.want);
  }
}

// Validation happens before any write, so neither the entry nor its snapshots reach the tables.
TEST_F(EntriesTest, InvalidSourceStoresNothing) {
  Entry e = FullEntry();
  e.source = "email";
  base::Error err = log_->Add(e, 10);
  EXPECT_EQ(err.message(),
            R"(invalid source "email": expected "voice", "text", "transcribe", or "quick_capture")");
  EXPECT_EQ(Rows("transcriptions"), 0);
  EXPECT_EQ(Rows("mode_snapshots"), 0);
  EXPECT_EQ(Rows("replacement_snapshots"), 0);
}

// Equal mode and replacement settings reuse the stored snapshot rows, even with different text and
// time.
TEST_F(EntriesTest, IdenticalSettingsShareOneSnapshotPair) {
  Entry first = Stored(AddOk(FullEntry()));
  Entry again = FullEntry();
  again.raw_text = "other text";
  again.timestamp = UTCTime(2025, 4, 1);
  Entry second = Stored(AddOk(again));
  EXPECT_EQ(second.mode_snapshot_id, first.mode_snapshot_id);
  EXPECT_EQ(second.replacement_snapshot_id, first.replacement_snapshot_id);
  EXPECT_EQ(Rows("mode_snapshots"), 1);
  EXPECT_EQ(Rows("replacement_snapshots"), 1);
}

// Snapshots compare by exact content, so vocabulary order and a prompt's trailing space both
// count. Each change makes a new snapshot only for the snapshot that holds that setting.
TEST_F(EntriesTest, SmallChangesMakeNewSnapshots) {
  const Entry base_entry = Stored(AddOk(FullEntry()));
  struct Case {
    const char* name;
    void (*change)(Entry&);
    bool new_mode;
    bool new_rules;
  };
  const Case cases[] = {
      {"vocabulary order",
       [](Entry& e) { e.mode_vocabulary = {"SQLCipher", "Talvor"}; }, true, false},
      {"prompt's trailing space", [](Entry& e) { e.mode_prompt = "Write it as an email."; },
       true, false},
      {"a rule's disabled flag", [](Entry& e) { e.global_replacements[1].disabled = false; },
       false, true},
      {"a mode rule", [](Entry& e) { e.mode_replacements[0].to = "Regards"; }, false, true},
  };
  for (const Case& c : cases) {
    Entry e = FullEntry();
    c.change(e);
    Entry got = Stored(AddOk(e));
    EXPECT_EQ(got.mode_snapshot_id != base_entry.mode_snapshot_id, c.new_mode) << c.name;
    EXPECT_EQ(got.replacement_snapshot_id != base_entry.replacement_snapshot_id, c.new_rules)
        << c.name;
  }
}

// With no mode ID, the trimmed mode name stands in for it, both in the entry and in its
// replacement snapshot.
TEST_F(EntriesTest, BlankModeIDTakesTheTrimmedName) {
  Entry e;
  e.raw_text = "x";
  e.mode_name = "  Notes  ";
  Entry got = Stored(AddOk(e));
  EXPECT_EQ(got.mode_id, "Notes");
  EXPECT_EQ(got.mode_name, "Notes");
  auto rules = log_->ReplacementSnapshotByID(got.replacement_snapshot_id);
  ASSERT_TRUE(rules.ok()) << rules.error().message();
  EXPECT_EQ(rules->mode_id, "Notes");
}

// A community mode package turns the source kind to 'community'. Package fields are trimmed, and a
// rule package with a blank ID is dropped. ' alpha'/'A'/'2' and 'alpha '/'A'/' 2' become the same
// package and are kept once. The rest are sorted by ID, then name, then version, so name '0' comes
// before 'A'.
TEST_F(EntriesTest, PackagesAreNormalised) {
  Entry e;
  e.raw_text = "x";
  e.mode_source_kind = "local";
  e.community_mode_package = PackageRef{" pack ", " Pack ", " 1 "};
  e.community_rule_packages = {{"zeta", "Z", ""},  {" alpha", "A", "2"}, {"alpha ", "A", " 2"},
                               {"alpha", "A", "1"}, {"  ", "", " "},      {"alpha", "0", "1"}};
  Entry got = Stored(AddOk(e));
  EXPECT_EQ(got.mode_source_kind, "community");
  ASSERT_TRUE(got.community_mode_package.has_value());
  EXPECT_EQ(*got.community_mode_package, (PackageRef{"pack", "Pack", "1"}));
  EXPECT_EQ(got.community_rule_packages,
            (std::vector<PackageRef>{
                {"alpha", "0", "1"}, {"alpha", "A", "1"}, {"alpha", "A", "2"}, {"zeta", "Z", ""}}));

  auto mode = log_->ModeSnapshotByID(got.mode_snapshot_id);
  ASSERT_TRUE(mode.ok()) << mode.error().message();
  EXPECT_EQ(mode->source_kind, "community");
  EXPECT_EQ(mode->community_mode_package, got.community_mode_package);
}

// The fingerprint is the SHA-256 of the compact payload in its fixed key order, with HTML
// characters unescaped: existing databases must keep de-duplicating.
TEST_F(EntriesTest, SnapshotFingerprintsKeepTheirByteForm) {
  // The inputs show the byte form: a padded mode ID, '&' and '<' in the name and prompt, a
  // disabled rule, and a package without a version.
  Entry e;
  e.raw_text = "x";
  e.mode_id = " m ";
  e.mode_name = "M&M";
  e.language = "en";
  e.mode_prompt = "<p>";
  e.global_replacements = {{"a", "b", true}};
  e.community_rule_packages = {{"r", "R", ""}};
  Entry got = Stored(AddOk(e));

  // The mode ID is trimmed, '&' and '<' stay raw, and an empty vocabulary is written as [] rather
  // than null.
  const std::string mode_json =
      R"({"mode_id":"m","mode_name":"M&M","language":"en","translate":false,"prompt":"<p>",)"
      R"("vocabulary":[],"source_kind":"local"})";
  EXPECT_EQ(Text("SELECT snapshot_json FROM mode_snapshots"), mode_json);
  EXPECT_EQ(got.mode_snapshot_hash, base::Sha256Hex(mode_json));
  EXPECT_EQ(Text("SELECT vocabulary_json FROM mode_snapshots"), "[]");

  // A package with an empty version is written without a version key.
  const std::string rules_json =
      R"({"mode_id":"m","global_replacements":[{"from":"a","to":"b","disabled":true}],)"
      R"("mode_replacements":[],"community_rule_packages":[{"id":"r","name":"R"}]})";
  EXPECT_EQ(Text("SELECT snapshot_json FROM replacement_snapshots"), rules_json);
  EXPECT_EQ(got.replacement_snapshot_hash, base::Sha256Hex(rules_json));
  EXPECT_EQ(Text("SELECT mode_replacements_json FROM replacement_snapshots"), "[]");
}

// Lookup normalises first, so ' m\t' finds the row stored for 'm' instead of making a second one;
// the default source kind 'local' is filled in.
TEST_F(EntriesTest, FetchOrCreateFindsTheStoredRow) {
  ModeSnapshot s;
  s.mode_id = "m";
  s.vocabulary = {"w"};
  auto first = log_->FetchOrCreateModeSnapshot(s);
  ASSERT_TRUE(first.ok()) << first.error().message();
  s.mode_id = " m\t";  // the same after normalising
  auto second = log_->FetchOrCreateModeSnapshot(s);
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(second->source_kind, "local");

  ReplacementSnapshot r;
  r.mode_id = "m";
  r.mode_replacements = {{"x", "y", false}};
  auto rules = log_->FetchOrCreateReplacementSnapshot(r);
  ASSERT_TRUE(rules.ok()) << rules.error().message();
  auto read = log_->ReplacementSnapshotByID(rules->id);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(*read, *rules);
}

// An absent ID of any of the three kinds gives kErrNoRows.
TEST_F(EntriesTest, MissingSnapshotsAreNoRows) {
  EXPECT_TRUE(base::Is(log_->ModeSnapshotByID(42).error(), sqldb::kErrNoRows));
  EXPECT_TRUE(base::Is(log_->ReplacementSnapshotByID(42).error(), sqldb::kErrNoRows));
  EXPECT_TRUE(base::Is(log_->ByID(42).error(), sqldb::kErrNoRows));
}

// Each UPDATE has no WHERE clause, so it breaks the snapshot rows of every entry, 'other'
// included, and the savepoint undoes it before the next case. Both the single read and the list
// read must fail rather than return partial data.
TEST_F(EntriesTest, StoredJSONThatDoesNotDecodeFailsTheRead) {
  const std::int64_t id = AddOk(FullEntry());
  ASSERT_TRUE(log_->ByID(id).ok());
  const std::int64_t other = AddOk(Made("other"));
  const char* breakages[] = {
      "UPDATE mode_snapshots SET vocabulary_json = '{\"a\":1}'",
      "UPDATE mode_snapshots SET snapshot_json = '{\"community_mode_package\":[1]}'",
      "UPDATE replacement_snapshots SET global_replacements_json = '[{\"from\":1}]'",
      "UPDATE replacement_snapshots SET snapshot_json = 'not json'",
  };
  for (const char* sql : breakages) {
    ASSERT_TRUE(log_->db().Exec("SAVEPOINT s").ok());
    ASSERT_TRUE(log_->db().Exec(sql).ok());
    EXPECT_FALSE(log_->ByID(other).ok()) << sql;
    EXPECT_FALSE(log_->Recent(10).ok()) << sql;
    ASSERT_TRUE(log_->db().Exec("ROLLBACK TO s; RELEASE s").ok());
  }
}

// Unknown keys are skipped, and keys differing only in case ('From', 'ID') still decode. The
// package ID is trimmed on read, and a missing 'disabled' reads as false.
TEST_F(EntriesTest, UnknownKeysInStoredJSONAreIgnored) {
  const std::int64_t id = AddOk(FullEntry());
  ASSERT_TRUE(log_->db()
                  .Exec("UPDATE replacement_snapshots SET global_replacements_json = "
                        "'[{\"From\":\"a\",\"to\":\"b\",\"note\":1}]', snapshot_json = "
                        "'{\"community_rule_packages\":[{\"ID\":\" p \",\"extra\":true}],\"x\":1}'")
                  .ok());
  // The source check applies only when storing.
  ASSERT_TRUE(log_->db().Exec("UPDATE transcriptions SET source = 'dictation'").ok());
  Entry got = Stored(id);
  EXPECT_EQ(got.global_replacements, (std::vector<Replacement>{{"a", "b", false}}));
  EXPECT_EQ(got.community_rule_packages, (std::vector<PackageRef>{{"p", "", ""}}));
  EXPECT_EQ(got.source, "dictation") << "a stored source outside the four reads as stored";
}

// With a maximum of 3, the 'old' entry is stored and at once pruned as the oldest of four, yet
// AddEntry still returns its positive ID. The hook's membership and semantic rows for it go with
// it, and so does its mode snapshot, which no other entry used.
TEST_F(EntriesTest, PruningKeepsTheNewestAndReturnsTheIDOfAnEntryPrunedAtOnce) {
  for (int day = 10; day < 13; ++day) {
    Entry e;
    e.raw_text = "new " + std::to_string(day);
    e.timestamp = UTCTime(2026, 2, day);
    AddOk(e, 3);
  }
  Entry old;
  old.raw_text = "old";
  old.mode_name = "Only old";
  old.timestamp = UTCTime(2026, 1, 1);
  auto id = log_->AddEntry(old, 3, [](sqldb::Tx& tx, std::int64_t new_id) -> base::Error {
    TALVOR_RETURN_IF_ERROR(
        tx.Exec("INSERT INTO history_collections (history_id, collection_id, added_at, added_by) "
                "VALUES (?, 'inbox', 'now', 'system')",
                new_id)
            .error());
    return tx
        .Exec("INSERT INTO semantic_documents (history_id, model_id, provider, dimensions, "
              "content_hash, vector_json, generated_at) VALUES (?, 'm', 'p', 1, 'h', '[]', 'now')",
              new_id)
        .error();
  });
  ASSERT_TRUE(id.ok()) << id.error().message();
  EXPECT_GT(*id, 0);
  EXPECT_TRUE(base::Is(log_->ByID(*id).error(), sqldb::kErrNoRows));
  EXPECT_EQ(Rows("transcriptions"), 3);
  EXPECT_EQ(Rows("history_collections"), 0);
  EXPECT_EQ(Rows("semantic_documents"), 0);
  EXPECT_EQ(Text("SELECT count(*) || '' FROM mode_snapshots WHERE mode_name = 'Only old'"), "0");

  // A newer entry pushes out the oldest of the three.
  Entry newest;
  newest.raw_text = "newest";
  newest.timestamp = UTCTime(2026, 3, 1);
  AddOk(newest, 3);
  EXPECT_EQ(Text("SELECT group_concat(raw_text, ',') FROM "
                 "(SELECT raw_text FROM transcriptions ORDER BY timestamp)"),
            "new 11,new 12,newest");
}

// A maximum of 0 or below disables pruning.
TEST_F(EntriesTest, MaximumZeroPrunesNothing) {
  for (int i = 0; i < 5; ++i) AddOk(Made("e" + std::to_string(i)), 0);
  AddOk(Made("negative"), -1);
  EXPECT_EQ(Rows("transcriptions"), 6);
}

// The hook runs in the entry's transaction. Its error comes back unchanged and rolls back the
// entry, both snapshots and the hook's own insert.
TEST_F(EntriesTest, FailingHookLeavesNothing) {
  const base::Error failure = base::NewError("hook failed");
  auto id = log_->AddEntry(FullEntry(), 10, [&](sqldb::Tx& tx, std::int64_t new_id) {
    EXPECT_TRUE(tx.Exec("INSERT INTO history_collections (history_id, collection_id, added_at, "
                        "added_by) VALUES (?, 'inbox', 'now', 'system')",
                        new_id)
                    .ok());
    return failure;
  });
  EXPECT_TRUE(base::Is(id.error(), failure));
  for (const char* table :
       {"transcriptions", "mode_snapshots", "replacement_snapshots", "history_collections"}) {
    EXPECT_EQ(Rows(table), 0) << table;
  }
}

// Reprocessing copies each membership of the source entry, keeping collection, added_by,
// confidence and reason, but stamps added_at with the log's clock at the time of the add, here
// moved forward first.
TEST_F(EntriesTest, ReprocessedEntryInheritsMemberships) {
  ASSERT_TRUE(log_->db()
                  .Exec("INSERT INTO collections (id, name, created_at, updated_at) "
                        "VALUES ('work', 'Work', 'now', 'now')")
                  .ok());
  const std::int64_t source = AddOk(Made("first"));
  ASSERT_TRUE(log_->db()
                  .Exec("INSERT INTO history_collections VALUES "
                        "(?, 'inbox', '2026-01-01T00:00:00Z', 'system', NULL, 'Quick Capture'),"
                        "(?, 'work', '2026-01-01T00:00:00Z', 'rule', 0.75, 'keyword')",
                        source, source)
                  .ok());
  clock_.Set(UTCTime(2026, 3, 2, 8, 0, 0));
  const std::int64_t again = AddOk(Made("second", "", source));
  EXPECT_EQ(Text("SELECT group_concat(collection_id || '|' || added_at || '|' || added_by || '|' "
                 "|| COALESCE(confidence, 'null') || '|' || reason, ';') FROM "
                 "(SELECT * FROM history_collections WHERE history_id = " +
                 std::to_string(again) + " ORDER BY collection_id)"),
            "inbox|2026-03-02T08:00:00Z|system|null|Quick Capture;"
            "work|2026-03-02T08:00:00Z|rule|0.75|keyword");
  EXPECT_EQ(Stored(again).reprocessed_from_entry_id, source);
}

// Deleting removes the entry's membership rows and any snapshot no other entry uses. Delete
// returns true for a removed row and false, without error, for an unknown ID.
TEST_F(EntriesTest, DeleteRemovesTheRowItsMembershipsAndUnusedSnapshots) {
  const std::int64_t shared_a = AddOk(Made("a", "Shared"));
  const std::int64_t shared_b = AddOk(Made("b", "Shared"));
  const std::int64_t alone = AddOk(Made("c", "Alone"));
  ASSERT_TRUE(log_->db()
                  .Exec("INSERT INTO history_collections (history_id, collection_id, added_at, "
                        "added_by) VALUES (?, 'inbox', 'now', 'user'), (?, 'inbox', 'now', 'user')",
                        alone, shared_a)
                  .ok());
  EXPECT_EQ(Rows("mode_snapshots"), 2);

  auto deleted = log_->Delete(alone);
  ASSERT_TRUE(deleted.ok()) << deleted.error().message();
  EXPECT_TRUE(*deleted);
  EXPECT_EQ(Rows("mode_snapshots"), 1) << "its snapshot had no other user";
  EXPECT_EQ(Rows("history_collections"), 1);

  deleted = log_->Delete(shared_b);
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(Rows("mode_snapshots"), 1) << "still used by the other entry";

  deleted = log_->Delete(9999);
  ASSERT_TRUE(deleted.ok()) << deleted.error().message();
  EXPECT_FALSE(*deleted);
  EXPECT_EQ(Rows("transcriptions"), 1);
}

// Clear empties entries, snapshots, memberships and semantic data but keeps collections, their
// rules and summaries. The collection count of 2 includes one the fixture already provides besides
// 'work'.
TEST_F(EntriesTest, ClearKeepsCollectionsRulesAndSummaries) {
  ASSERT_TRUE(log_->db()
                  .Exec("INSERT INTO collections (id, name, created_at, updated_at) "
                        "VALUES ('work', 'Work', 'now', 'now');"
                        "INSERT INTO collection_rules (id, collection_id, rule_type, rule_config, "
                        "created_at, updated_at) VALUES ('r1', 'work', 'keyword_match', '{}', "
                        "'now', 'now');"
                        "INSERT INTO collection_summaries (collection_id, summary, generated_at) "
                        "VALUES ('work', 'about work', 'now');"
                        "INSERT INTO semantic_collection_profiles (collection_id, model_id, "
                        "provider, dimensions, item_count, vector_json, generated_at) VALUES "
                        "('work', 'm', 'p', 1, 1, '[]', 'now')")
                  .ok());
  const std::int64_t id = AddOk(FullEntry());
  ASSERT_TRUE(log_->db()
                  .Exec("INSERT INTO history_collections (history_id, collection_id, added_at, "
                        "added_by) VALUES (?, 'work', 'now', 'user')",
                        id)
                  .ok());
  ASSERT_FALSE(log_->Clear());
  for (const char* table : {"transcriptions", "mode_snapshots", "replacement_snapshots",
                            "history_collections", "semantic_documents",
                            "semantic_collection_profiles"}) {
    EXPECT_EQ(Rows(table), 0) << table;
  }
  EXPECT_EQ(Rows("collections"), 2);
  EXPECT_EQ(Rows("collection_rules"), 1);
  EXPECT_EQ(Rows("collection_summaries"), 1);
}

// ToJSON names each entry field in CamelCase, while replacements and packages use lower-case keys,
// and a replacement shows 'disabled' only when it is set. Resizing the rule packages keeps only
// the first package in FullEntry's list.
TEST(EntryJSON, EveryFieldUnderItsOwnName) {
  Entry e = FullEntry();
  e.id = 7;
  e.mode_language = "en";
  e.mode_snapshot_id = 2;
  e.mode_snapshot_hash = "mh";
  e.replacement_snapshot_id = 3;
  e.replacement_snapshot_hash = "rh";
  e.community_rule_packages.resize(1);
  auto json = base::json::Marshal(ToJSON(e));
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json,
            R"({"ID":7,"Timestamp":"2025-03-01T14:05:09Z","ModeID":"email","ModeName":"Email",)"
            R"("ModeLanguage":"en","ModePrompt":"Write it as an email. ","ModeTranslate":true,)"
            R"("ModeVocabulary":["Talvor","SQLCipher"],"ModeSourceKind":"community",)"
            R"("CommunityModePackage":{"id":"mail-pack","name":"Mail pack","version":"1.2.0"},)"
            R"("CommunityRulePackages":[{"id":"b-rules","name":"B rules","version":"2"}],)"
            R"("ModeSnapshotID":2,"ModeSnapshotHash":"mh","ReplacementSnapshotID":3,)"
            R"("ReplacementSnapshotHash":"rh","Source":"transcribe","PromptUsed":"Clean it up",)"
            R"("RawText":"hello world raw","ReplacementText":"hello world replaced",)"
            R"("ProcessedText":"Hello, world.","DurationMs":4200,"Language":"en",)"
            R"("ProcessingVersion":3,"ReprocessedFromEntryID":0,"LLMProvider":"anthropic",)"
            R"("LLMModel":"model-x","LLMEnabled":true,"GlobalReplacements":[{"from":"teh",)"
            R"("to":"the"},{"from":"gonna","to":"going to","disabled":true}],)"
            R"("ModeReplacements":[{"from":"regards","to":"Kind regards"}],)"
            R"("Ingestion":{"BatchRunID":"run-1","FileJobID":"job-2",)"
            R"("IngestionKind":"manual_batch","SourceMediaPath":"/media/a.wav",)"
            R"("WatchFolderID":"wf-1","ReplayOfEntryID":9}})");

  // In JSON the timestamp keeps its fraction, unlike the stored column. An empty entry gives null
  // for the mode package and [] for every list.
  Entry bare;
  bare.timestamp = UTCTime(2025, 3, 1).Add(1500 * base::kMillisecond);
  auto bare_json = base::json::Marshal(ToJSON(bare));
  ASSERT_TRUE(bare_json.ok());
  EXPECT_NE(bare_json->find(R"("Timestamp":"2025-03-01T00:00:01.5Z")"), std::string::npos);
  EXPECT_NE(bare_json->find(R"("CommunityModePackage":null,"CommunityRulePackages":[])"),
            std::string::npos);
  EXPECT_NE(bare_json->find(R"("GlobalReplacements":[],"ModeReplacements":[])"),
            std::string::npos);
}

}  // namespace
}  // namespace talvor::history
