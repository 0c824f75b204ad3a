/*
 * Tests Log's read side against a real history provided by HistoryTest. QueriesTest adds entries
 * through AddEntry, with defaults from NewEntry, and compares results as id lists. In a fresh
 * history ids count from 1, so expected lists such as {3, 2, 1} are newest first. The tests cover
 * FTS query building, paging, the mode, source, time and collection filters, lookups by media path
 * and watch folder, distinct modes, raw Search, and the privacy conditions of the query builder.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/entry_query.h"
#include "history/log.h"
#include "history/test_fixtures.h"
#include "sqldb/errors.h"

namespace talvor::history {
namespace {

using testfix::UTCTime;

// With a voice source and a fixed timestamp as defaults, each test sets only the fields it checks.
struct NewEntry {
  std::string text{};
  std::string mode_name{};
  std::string source = "voice";
  base::Time timestamp = UTCTime(2026, 3, 1, 12);
  std::string media_path{};
  std::string watch_folder{};
};

class QueriesTest : public testfix::HistoryTest {
 protected:
  // A failed add is recorded as a test failure and returns id 0, which no real entry has.
  std::int64_t Add(const NewEntry& s) {
    Entry e;
    e.raw_text = s.text;
    e.mode_name = s.mode_name;
    e.source = s.source;
    e.timestamp = s.timestamp;
    e.ingestion.source_media_path = s.media_path;
    e.ingestion.watch_folder_id = s.watch_folder;
    auto id = log_->AddEntry(e, 0);
    EXPECT_TRUE(id.ok()) << id.error().message();
    return id.ok() ? *id : 0;
  }

  // A failed list is recorded as a failure and yields an empty list, so the comparison that
  // follows fails too.
  static std::vector<std::int64_t> IDs(const base::Result<std::vector<Entry>>& list) {
    EXPECT_TRUE(list.ok()) << list.error().message();
    std::vector<std::int64_t> out;
    if (list.ok()) {
      for (const Entry& e : *list) out.push_back(e.id);
    }
    return out;
  }
  std::vector<std::int64_t> List(std::string_view query, std::string_view mode = "",
                                 std::string_view source = "", base::Time start = {},
                                 base::Time end = {}, int limit = 100, int offset = 0) {
    return IDs(log_->ListFiltered(query, mode, source, start, end, limit, offset));
  }
  std::int64_t CountOf(std::string_view query, std::string_view mode = "",
                       std::string_view source = "", base::Time start = {}, base::Time end = {}) {
    auto n = log_->CountFiltered(query, mode, source, start, end);
    EXPECT_TRUE(n.ok()) << n.error().message();
    // The value -1 on failure cannot be mistaken for any real count.
    return n.ok() ? *n : -1;
  }
};

using IDList = std::vector<std::int64_t>;

TEST(BuildFTSQuery, PrefixPhrasesOfTheWords) {
  struct Case {
    std::string in, want;
  };
  // Each word becomes a quoted prefix phrase. Typed quotes are removed, so c"d becomes "cd". A
  // hyphenated word stays whole, and input of only blanks or quotes builds nothing.
  for (const Case& c : std::vector<Case>{
           {"hel wor", R"("hel"* "wor"*)"},
           {"  a\t\"b\"  c\"d \"\" ", R"("a"* "b"* "cd"*)"},
           {"Über-ALL", R"("Über-ALL"*)"},
           {"", ""},
           {"\"", ""},
       }) {
    EXPECT_EQ(BuildFTSQuery(c.in), c.want) << c.in;
  }
}

TEST_F(QueriesTest, AQueryOfOnlyBlanksOrQuotesFiltersNothing) {
  for (int i = 1; i <= 3; ++i) Add({.text = "entry " + std::to_string(i)});
  // These inputs build an empty expression, so no text condition applies, and the list and the
  // count cover all three entries.
  for (const char* q : {"   ", "\"", " \"\" \t"}) {
    EXPECT_EQ(List(q, "", "", {}, {}, 10, 0), (IDList{3, 2, 1})) << q;
    EXPECT_EQ(CountOf(q), 3) << q;
  }
}

TEST_F(QueriesTest, NoFiltersPageNewestFirst) {
  for (int i = 1; i <= 5; ++i) Add({.text = "entry " + std::to_string(i)});
  // From 5, 4, 3, 2, 1, offset 1 with limit 2 skips 5 and gives {4, 3}. Offset 4 leaves only {1}.
  EXPECT_EQ(List("", "", "", {}, {}, 2, 1), (IDList{4, 3}));
  EXPECT_EQ(List("", "", "", {}, {}, 10, 4), (IDList{1}));
  EXPECT_EQ(CountOf(""), 5);
  EXPECT_EQ(IDs(log_->Recent(2)), (IDList{5, 4}));
}

TEST_F(QueriesTest, QueryWordsMatchAsPrefixesInAnyOrder) {
  const auto a = Add({.text = "hello world"});
  const auto b = Add({.text = "the world says hello"});
  Add({.text = "hello there"});
  Add({.text = "wonderful help"});
  const auto e = Add({.text = "He\"llo w\"orld again"});
  // Only a and b hold words starting with both "hel" and "wor". "hello there" and "wonderful help"
  // each lack one of the prefixes.
  EXPECT_EQ(CountOf("hel wor"), 2);
  const IDList got = List("hel wor");
  EXPECT_EQ(got.size(), 2u);
  for (auto id : {a, b}) EXPECT_NE(std::find(got.begin(), got.end(), id), got.end()) << id;
  // The quote inside WOR"LD is dropped, and the engine matches case-insensitively, so the result
  // equals the "hel wor" result.
  EXPECT_EQ(List("WOR\"LD hel"), got) << "typed quotes dropped, case left to the engine";
  EXPECT_EQ(List("again"), (IDList{e}));
}

TEST_F(QueriesTest, BestMatchComesFirst) {
  Add({.text = "budget meeting notes about many other things entirely unrelated here"});
  // Three occurrences in a short text must rank above one occurrence in a long text.
  const auto strong = Add({.text = "budget budget budget"});
  const IDList got = List("budget");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], strong);
}

TEST_F(QueriesTest, ModeNamesCompareIgnoringASCIICase) {
  const auto a = Add({.text = "a", .mode_name = "Email"});
  const auto b = Add({.text = "b", .mode_name = "Émail"});
  Add({.text = "c", .mode_name = "Notes"});
  EXPECT_EQ(List("", "eMAIL"), (IDList{a}));
  EXPECT_EQ(List("", "émail"), (IDList{})) << "NOCASE folds ASCII letters only";
  EXPECT_EQ(List("", "Émail"), (IDList{b}));
  EXPECT_EQ(IDs(log_->RecentByMode(10, "EMAIL")), (IDList{a}));
  EXPECT_EQ(CountOf("", "email"), 1);
}

TEST_F(QueriesTest, SourceFilterInCanonicalForm) {
  const auto text = Add({.text = "t", .source = "text"});
  Add({.text = "v", .source = "voice"});
  // The source is trimmed and lower-cased into its canonical form, so " TEXT " and "Text" both
  // select "text".
  EXPECT_EQ(List("", "", " TEXT "), (IDList{text}));
  EXPECT_EQ(CountOf("", "", "Text"), 1);
  const std::string want =
      R"(invalid source " Email": expected "voice", "text", "transcribe", or "quick_capture")";
  // All three entry points reject the source with the same message, before any query runs.
  EXPECT_EQ(log_->ListFiltered("", "", " Email", {}, {}, 10, 0).error().message(), want);
  EXPECT_EQ(log_->CountFiltered("", "", " Email", {}, {}).error().message(), want);
  EXPECT_EQ(log_->StatsFiltered("", {}, {}, "", " Email").error().message(), want);
}

TEST_F(QueriesTest, TimeRangeIncludesBothBounds) {
  Add({.text = "before", .timestamp = UTCTime(2026, 2, 28, 23, 59, 59)});
  const auto first = Add({.text = "first", .timestamp = UTCTime(2026, 3, 1)});
  const auto last = Add({.text = "last", .timestamp = UTCTime(2026, 3, 1, 23, 59, 59)});
  Add({.text = "after", .timestamp = UTCTime(2026, 3, 2)});
  // Bounds in another zone are compared in UTC.
  const base::Time start = UTCTime(2026, 3, 1).Local();
  // The end lies 900 ms past the last entry, so "last" is included and "after", on the next day,
  // is not.
  const base::Time end = UTCTime(2026, 3, 1, 23, 59, 59).Add(900 * base::kMillisecond);
  EXPECT_EQ(List("", "", "", start, end), (IDList{last, first}));
  EXPECT_EQ(CountOf("", "", "", start, end), 2);
  EXPECT_EQ(IDs(log_->ByDate(start, end)), (IDList{last, first}));
}

TEST_F(QueriesTest, CollectionForm) {
  const auto a = Add({.text = "alpha note"});
  Add({.text = "alpha other"});
  const auto c = Add({.text = "gamma note"});
  ASSERT_TRUE(log_->db()
                  .Exec("INSERT INTO collections (id, name, created_at, updated_at) "
                        "VALUES ('c', 'C', 'now', 'now');"
                        "INSERT INTO history_collections (history_id, collection_id, added_at, "
                        "added_by) VALUES (1, 'c', 'now', 'user'), (3, 'c', 'now', 'user')")
                  .ok());
  auto list = [&](std::string_view query, std::string_view collection) {
    return IDs(log_->ListFilteredByCollection(query, "", "", collection, {}, {}, 10, 0));
  };
  // The collection id is trimmed. Entries 3 and 1 are members and come newest first.
  EXPECT_EQ(list("", " c "), (IDList{c, a}));
  EXPECT_EQ(list("alpha", "c"), (IDList{a}));
  EXPECT_EQ(list("", "missing"), (IDList{}));
  EXPECT_EQ(list("", ""), (IDList{3, 2, 1})) << "a blank collection is no filter";
  auto count = log_->CountFilteredByCollection("note", "", "", "c", {}, {});
  ASSERT_TRUE(count.ok()) << count.error().message();
  EXPECT_EQ(*count, 2);
}

TEST_F(QueriesTest, MediaPathsAndWatchedFolders) {
  Add({.text = "one", .media_path = "/m/a.wav", .watch_folder = "wf"});
  const auto newer = Add({.text = "two", .media_path = "/m/a.wav", .watch_folder = "wf"});
  Add({.text = "three", .media_path = "/m/b.wav"});
  // The path is trimmed, and of the two entries with /m/a.wav the newer one wins.
  auto latest = log_->LatestBySourcePath("  /m/a.wav\t");
  ASSERT_TRUE(latest.ok()) << latest.error().message();
  EXPECT_EQ(latest->id, newer);
  EXPECT_TRUE(base::Is(log_->LatestBySourcePath("/m/never.wav").error(), sqldb::kErrNoRows));
  EXPECT_EQ(IDs(log_->ByWatchFolderID(" wf ")), (IDList{2, 1}));
}

TEST_F(QueriesTest, DistinctModesInByteOrder) {
  Add({.text = "a", .mode_name = "notes"});
  Add({.text = "b", .mode_name = "Email"});
  Add({.text = "c", .mode_name = "notes"});
  Add({.text = "d"});
  auto modes = log_->DistinctModes();
  ASSERT_TRUE(modes.ok()) << modes.error().message();
  // Byte order puts the upper-case "Email" before "notes". The repeated name appears once, and the
  // entry without a mode is absent.
  EXPECT_EQ(*modes, (std::vector<std::string>{"Email", "notes"}));
}

TEST_F(QueriesTest, SearchPassesTheExpressionUnchanged) {
  const auto a = Add({.text = "alpha beta"});
  Add({.text = "alphabet"});
  // Search adds no prefix star, so "alpha" misses "alphabet", while an explicit "alpha*" finds
  // both entries.
  EXPECT_EQ(IDs(log_->Search("alpha")), (IDList{a})) << "no prefix form";
  EXPECT_EQ(IDs(log_->Search("alpha*")).size(), 2u);
  auto bad = log_->Search("\"unterminated");
  ASSERT_FALSE(bad.ok());
  // A nonzero primary code and the engine's message show the error was passed through unchanged.
  EXPECT_NE(sqldb::PrimaryCode(bad.error()), 0) << "the engine's own error: " << bad.error().message();
  EXPECT_EQ(bad.error().message(), "unterminated string");
}

TEST_F(QueriesTest, PrivacyConditionsInTheBuilder) {
  Add({.text = "a", .mode_name = "Ärzte"});
  const auto visible = Add({.text = "b", .mode_name = "Work"});
  Add({.text = "c", .mode_name = "Private"});
  // "ÄRZTE" and "ärzte " fold to the same value, so only one name remains. The mode id list is
  // normalised the same way.
  const PrivacyFilter filter = NewPrivacyFilter({" PRIVATE "}, {"ÄRZTE", "ärzte "});
  EXPECT_EQ(filter.private_mode_names, (std::vector<std::string>{"ärzte"}));
  // The filtered query with privacy conditions runs as built, and only the Work entry remains
  // visible.
  BuiltQuery q = BuildFilterQueryWithPrivacy("SELECT t.id", "", "", "", "", {}, {}, true, 10, 0,
                                             &filter);
  const std::vector<sqldb::Arg> args = sqldb::ArgsOf(q.args);
  sqldb::Rows rows = log_->db().QueryArgs(q.sql, args);
  IDList got;
  while (rows.Next()) got.push_back(rows.row().Int64(0));
  ASSERT_FALSE(rows.Err()) << rows.Err().message();
  EXPECT_EQ(got, (IDList{visible}));
  EXPECT_EQ(Placeholders(3), "?,?,?");
  EXPECT_EQ(Placeholders(0), "");
}

}  // namespace
}  // namespace talvor::history
