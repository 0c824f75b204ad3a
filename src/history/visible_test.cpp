/*
 * Checks the privacy-filtered reads against a fresh history. Entries are added with chosen mode
 * ids, names and times, filed into private and public collections, and every view is run under the
 * same filter. The Visible helper cross-checks listing, full-text search, the date read, the
 * count, the statistics and single-entry reads, so each case asserts one id set. Further cases
 * cover filter normalisation, entries without a mode snapshot, private collections reading as
 * missing, guard error texts, search engine errors and visible member counts.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/log.h"
#include "history/test_fixtures.h"
#include "sqldb/errors.h"

namespace talvor::history {
namespace {

using testfix::UTCTime;
using IDs = std::vector<std::int64_t>;

class VisibleTest : public testfix::HistoryTest {
 protected:
  // Adds an entry and returns its id, or 0 on failure. Ids run from 1 in the fresh database, which
  // Visible relies on when it probes ids 1 to 6.
  std::int64_t Add(std::string text, std::string mode_id = "", std::string mode_name = "",
                   base::Time at = UTCTime(2026, 3, 1, 12)) {
    Entry e;
    e.raw_text = std::move(text);
    e.mode_id = std::move(mode_id);
    e.mode_name = std::move(mode_name);
    e.timestamp = at;
    auto id = log_->AddEntry(e, 0);
    EXPECT_TRUE(id.ok()) << id.error().message();
    return id.ok() ? *id : 0;
  }
  void MakeCollection(std::string name, bool is_private) {
    CollectionInput in;
    in.name = std::move(name);
    in.is_private = is_private;
    ASSERT_TRUE(log_->CreateCollection(in).ok());
  }
  // Files the ids into the collection, failing the test if the result carries an error.
  void File(std::string_view collection, const IDs& ids) {
    ASSERT_FALSE(log_->AddItemsToCollection(collection, ids, "system").error);
  }

  static IDs Of(const base::Result<std::vector<Entry>>& list) {
    EXPECT_TRUE(list.ok()) << list.error().message();
    IDs out;
    if (list.ok()) {
      for (const Entry& e : *list) out.push_back(e.id);
    }
    return out;
  }
  // The ids every list-like view shows (sorted), checking that the views agree with each other.
  IDs Visible(const PrivacyFilter& f) {
    // Every entry text contains "word", so search and the date range covering 2026 match
    // everything the filter leaves. The count uses the query "wor" and must still agree with the
    // listing.
    IDs listed = Of(log_->ListFilteredVisible("", "", "", {}, {}, 100, 0, f));
    std::sort(listed.begin(), listed.end());
    IDs searched = Of(log_->SearchVisible("word", f));
    std::sort(searched.begin(), searched.end());
    EXPECT_EQ(searched, listed);
    IDs dated = Of(log_->ByDateVisible(UTCTime(2026, 1, 1), UTCTime(2027, 1, 1), f));
    std::sort(dated.begin(), dated.end());
    EXPECT_EQ(dated, listed);
    auto count = log_->CountFilteredVisible("wor", "", "", {}, {}, f);
    EXPECT_TRUE(count.ok());
    EXPECT_EQ(count.ok() ? *count : -1, static_cast<std::int64_t>(listed.size()));
    auto stats = log_->StatsFilteredVisible("", {}, {}, "", "", f);
    EXPECT_TRUE(stats.ok());
    EXPECT_EQ(stats.ok() ? stats->total_count : -1, static_cast<int>(listed.size()));
    // Ids past the last one added must read as not visible, and ByIDVisible must fail for them,
    // while the visibility check itself still succeeds.
    for (std::int64_t id = 1; id <= 6; ++id) {
      auto visible = log_->IsEntryVisible(id, f);
      EXPECT_TRUE(visible.ok());
      const bool listed_here = std::find(listed.begin(), listed.end(), id) != listed.end();
      EXPECT_EQ(visible.ok() && *visible, listed_here) << id;
      EXPECT_EQ(log_->ByIDVisible(id, f).ok(), listed_here) << id;
    }
    return listed;
  }
};

TEST_F(VisibleTest, MembersOfPrivateCollectionsAreHiddenEvenWhenAlsoPublic) {
  MakeCollection("Secret", true);
  MakeCollection("Open", false);
  const auto a = Add("word one");
  const auto b = Add("word two");
  const auto c = Add("word three");
  // Collections are addressed by the lower-case forms of their names. Entry c is in both
  // collections, and the private membership wins.
  File("secret", {b, c});
  File("open", {a, c});
  const PrivacyFilter zero;
  EXPECT_EQ(Visible(zero), (IDs{a}));
  EXPECT_EQ(Of(log_->ListFilteredByCollectionVisible("", "", "", "open", {}, {}, 10, 0, zero)),
            (IDs{a}));
  // A hidden entry and an id that never existed give the same no-rows error.
  EXPECT_TRUE(base::Is(log_->ByIDVisible(c, zero).error(), sqldb::kErrNoRows));
  EXPECT_TRUE(base::Is(log_->ByIDVisible(99, zero).error(), sqldb::kErrNoRows));
}

TEST_F(VisibleTest, PrivateModesByIDAndNameInAnyCase) {
  const auto work = Add("word a", "Work", "Job");
  const auto doctors = Add("word b", "", "Ärzte");
  const auto plain = Add("word c", "notes", "Notes");
  // The filter trims and lower-cases mode ids and drops blanks and duplicates, so three inputs
  // become one.
  const PrivacyFilter by_id = NewPrivacyFilter({" Work ", "WORK", ""}, {});
  EXPECT_EQ(by_id.private_mode_ids, (std::vector<std::string>{"work"}));
  EXPECT_EQ(Visible(by_id), (IDs{doctors, plain}));
  // Names match in any case beyond ASCII, so "ÄRZTE" hides "Ärzte".
  const PrivacyFilter by_name = NewPrivacyFilter({}, {"ÄRZTE"});
  EXPECT_EQ(Visible(by_name), (IDs{work, plain}));
  // Filters that match no mode hide nothing.
  EXPECT_EQ(Visible(NewPrivacyFilter({"nothing"}, {"none"})), (IDs{work, doctors, plain}));
}

TEST_F(VisibleTest, EntryWithoutModeSnapshotIsHiddenOnlyByPrivateCollections) {
  MakeCollection("Secret", true);
  // Foreign keys are switched off only to store rows pointing at snapshot id 0, for which no mode
  // snapshot exists. These rows become ids 1 and 2.
  ASSERT_TRUE(log_->db().Exec("PRAGMA foreign_keys = OFF").ok());
  ASSERT_TRUE(log_->db()
                  .Exec("INSERT INTO transcriptions (timestamp, raw_text, mode_snapshot_id, "
                        "replacement_snapshot_id) VALUES ('2026-03-01T12:00:00Z', 'word x', 0, 0),"
                        "('2026-03-01T12:00:00Z', 'word y', 0, 0)")
                  .ok());
  ASSERT_TRUE(log_->db().Exec("PRAGMA foreign_keys = ON").ok());
  const PrivacyFilter f = NewPrivacyFilter({"x"}, {"y"});
  // With no mode to compare, private mode ids and names cannot hide these rows.
  EXPECT_EQ(Visible(f), (IDs{1, 2}));
  File("secret", {2});
  EXPECT_EQ(Visible(f), (IDs{1}));
}

TEST_F(VisibleTest, PrivateCollectionsReadAsMissing) {
  MakeCollection("Secret", true);
  const auto a = Add("word");
  File("secret", {a});
  const PrivacyFilter f;
  // A private collection and an unknown one cannot be told apart: both read as no rows.
  EXPECT_TRUE(base::Is(log_->CollectionByIDVisible("secret", f).error(), sqldb::kErrNoRows));
  EXPECT_TRUE(base::Is(
      log_->CountFilteredByCollectionVisible("", "", "", "secret", {}, {}, f).error(),
      sqldb::kErrNoRows));
  EXPECT_TRUE(base::Is(
      log_->ListFilteredByCollectionVisible("", "", "", "secret", {}, {}, 10, 0, f).error(),
      sqldb::kErrNoRows));
  EXPECT_TRUE(base::Is(log_->CollectionByIDVisible("nope", f).error(), sqldb::kErrNoRows));
  // The built-in inbox exists, so the invalid source is what gets reported, not a missing
  // collection.
  EXPECT_EQ(log_->ListFilteredByCollectionVisible("", "", "bad", "inbox", {}, {}, 10, 0, f)
                .error()
                .message(),
            R"(invalid source "bad": expected "voice", "text", "transcribe", or "quick_capture")");
}

TEST_F(VisibleTest, GuardTexts) {
  MakeCollection("c", true);
  MakeCollection("Open", false);
  const auto a = Add("word", "private-mode");
  const auto b = Add("word");
  const PrivacyFilter f = NewPrivacyFilter({"private-mode"}, {});
  // A private collection gets the same not-found text as a missing one.
  EXPECT_EQ(log_->GuardVisibleCollectionAndItems("c", IDs{b}, f).message(),
            R"(collection "c" not found)");
  EXPECT_EQ(log_->GuardVisibleCollectionAndItems("missing", IDs{b}, f).message(),
            R"(collection "missing" not found)");
  EXPECT_EQ(log_->GuardVisibleCollectionAndItems("open", IDs{b, 7}, f).message(),
            "transcript 7 not found");
  // The first hidden or absent id is named, as 7 was above. Here that is a, hidden by its private
  // mode, while the id 0 is passed over without a report.
  EXPECT_EQ(log_->GuardVisibleCollectionAndItems("open", IDs{0, b, a}, f).message(),
            "transcript " + std::to_string(a) + " not found");
  // Repeated ids and the negative id raise nothing, so the guard returns an empty error.
  EXPECT_FALSE(log_->GuardVisibleCollectionAndItems("open", IDs{b, b, -1}, f));
}

TEST_F(VisibleTest, SearchVisibleReturnsTheEnginesError) {
  Add("word");
  // "AND OR" is not a valid full-text expression, and the error keeps a nonzero SQLite primary
  // code.
  auto bad = log_->SearchVisible("AND OR", PrivacyFilter{});
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(sqldb::PrimaryCode(bad.error()), 0) << bad.error().message();
}

TEST_F(VisibleTest, VisibleListingCountsVisibleMembersOnly) {
  MakeCollection("Secret", true);
  MakeCollection("Open", false);
  const auto a = Add("word", "", "", UTCTime(2026, 1, 1));
  const auto b = Add("word", "hidden", "", UTCTime(2026, 2, 1));
  const auto c = Add("word", "", "", UTCTime(2026, 3, 1));
  File("open", {a, b, c});
  File("secret", {c});
  // Open holds a, b and c, but b has a private mode and c is also in the private collection, so
  // only a counts.
  const PrivacyFilter f = NewPrivacyFilter({"hidden"}, {});
  auto list = log_->ListCollectionsVisible(f);
  ASSERT_TRUE(list.ok()) << list.error().message();
  ASSERT_EQ(list->size(), 2u);
  // Secret is left out of the listing, while the built-in inbox appears with no members.
  EXPECT_EQ((*list)[0].id, "inbox");
  EXPECT_EQ((*list)[0].count, 0);
  EXPECT_EQ((*list)[1].id, "open");
  EXPECT_EQ((*list)[1].count, 1);
  // Recent activity follows visible members only, here a's January time.
  EXPECT_EQ((*list)[1].recent_activity, UTCTime(2026, 1, 1));

  auto one = log_->CollectionByIDVisible("open", f);
  ASSERT_TRUE(one.ok()) << one.error().message();
  // The single read gives the same record as the listing does.
  EXPECT_EQ(*one, (*list)[1]);
  auto all = log_->CollectionByID("open");
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->count, 3) << "the plain read counts every membership";

  // A visible entry's collections leave out private ones, and a hidden entry shows none.
  auto of_a = log_->CollectionsForHistoryIDVisible(a, f);
  ASSERT_TRUE(of_a.ok());
  ASSERT_EQ(of_a->size(), 1u);
  EXPECT_EQ((*of_a)[0].id, "open");
  auto of_c = log_->CollectionsForHistoryIDVisible(c, f);
  ASSERT_TRUE(of_c.ok());
  EXPECT_TRUE(of_c->empty()) << "a hidden entry shows no collections";
}

}  // namespace
}  // namespace talvor::history
