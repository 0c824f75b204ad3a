/*
 * Tests the local collection summary through the history log: the sentence it builds, how it is
 * stored and replaced, its errors and null columns, and the visible variant that applies a privacy
 * filter. Each test files entries into fresh collections with File, then calls the log's generate
 * and read methods and compares text, fields and stored rows. Generation times come from the
 * fixture's clock_, so they can be compared exactly. SummaryZone pins the process time zone,
 * because the "latest item" time is written on the local clock.
 */
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "history/collection_summary.h"
#include "history/log.h"
#include "history/test_fixtures.h"
#include "sqldb/errors.h"

namespace talvor::history {
namespace {

using testfix::UTCTime;

// Sets the process's time zone for the test's lifetime.
class SummaryZone {
 public:
  // Keeps any existing TZ so the destructor can put it back; tzset makes the C library reread the
  // zone at once.
  explicit SummaryZone(const char* zone) {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Restores the saved zone, or removes TZ when none was set, so later tests see the environment
  // as it was.
  ~SummaryZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Left empty when TZ was unset at construction, which tells the destructor to unset rather than
  // restore.
  std::optional<std::string> saved_;
};

class CollectionSummaryTest : public testfix::TextEntryTest {
 protected:
  // On failure it records a non-fatal failure and returns "", so the calling test keeps running.
  std::string NewCollection(const std::string& name) {
    auto c = log_->CreateCollection(testfix::NamedCollection(name));
    EXPECT_TRUE(c.ok()) << c.error().message();
    return c.ok() ? c->id : "";
  }
  // ASSERT here ends only this helper, not the calling test; members are filed as "user".
  void File(const std::string& collection, std::vector<std::int64_t> ids) {
    ASSERT_FALSE(log_->AddItemsToCollection(collection, ids, "user").error);
  }
  std::int64_t SummaryRows() { return testfix::Count(log_->db(), "collection_summaries"); }
};

// Terms are ranked by count with ties in alphabetical order (budget before review, roadmap before
// team), and only six are named, so zebra at 5 drops out.
TEST_F(CollectionSummaryTest, TheDescribedSentence) {
  SummaryZone zone("Europe/Berlin");
  const std::string id = NewCollection("Meetings");
  // Counts: budget and review 12, roadmap and team 10, quarter 8, hiring 6, zebra 5 (seventh).
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 12; ++i) {
    std::string text = "review budget";
    if (i < 10) text += " team roadmap";
    if (i < 8) text += " quarter";
    if (i < 6) text += " hiring";
    if (i < 5) text += " zebra";
    // The newest id is the latest item, at 9:15 on the local clock.
    const base::Time at =
        base::Date(2026, 3, 1, 9, 15, 0, 0, base::Location::kLocal).Add(-(11 - i) * base::kHour);
    // For i = 11 the offset is zero, so the newest entry is 9:15 Berlin time; it is stored as UTC,
    // yet the sentence shows 9:15 AM, so the time is written in the local zone.
    ids.push_back(AddText(text, at.UTC()));
  }
  File(id, ids);
  // The padded id is trimmed, as the collection_id check shows; a limit of 50 covers all twelve
  // members.
  auto s = log_->GenerateCollectionSummary(" " + id + " ", 50);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->summary,
            "Meetings contains 12 items. recurring terms: budget, review, roadmap, team, quarter, "
            "hiring. latest item: Mar 1, 2026 9:15 AM.");
  EXPECT_EQ(s->collection_id, id);
  EXPECT_EQ(s->source_model, "local-extractive-v1");
  EXPECT_EQ(s->source_provider, "talvor");
  // The generation time comes from the fixture's clock, not from any entry.
  EXPECT_EQ(s->generated_at, clock_.Now());
}

TEST_F(CollectionSummaryTest, SentenceForms) {
  struct Case {
    std::string name;
    std::vector<std::string> texts;  // oldest first
    int limit;
    std::string want;
  };
  // Capped reads only the two newest ("garden plans", "garden"), so "oldest words" never counts;
  // Wordless shows that single letters yield no terms and the whole terms clause is left out.
  const Case cases[] = {
      {"One", {"garden plans"}, 50, "One contains 1 item. recurring terms: garden, plans. latest item: "},
      {"Empty", {}, 50, "Empty has no items yet."},
      // Three members, two listed: the count is the collection's, the terms the listed ones'.
      {"Capped", {"oldest words", "garden plans", "garden"}, 2,
       "Capped contains 3 items. recurring terms: garden, plans. latest item: "},
      {"Wordless", {"a b c"}, 50, "Wordless contains 1 item. latest item: "},
  };
  SummaryZone zone("UTC");
  for (const Case& c : cases) {
    const std::string id = NewCollection(c.name);
    std::vector<std::int64_t> ids;
    // Every entry is at 14:05 UTC, and with the zone set to UTC each suffix reads 2:05 PM.
    for (const std::string& t : c.texts) ids.push_back(AddText(t, UTCTime(2026, 2, 1, 14, 5)));
    // An empty case files nothing, leaving the collection without members.
    if (!ids.empty()) File(id, ids);
    auto s = log_->GenerateCollectionSummary(id, c.limit);
    ASSERT_TRUE(s.ok()) << s.error().message();
    // Only cases with members get the "latest item" clause; the empty sentence ends without it.
    const std::string want = c.texts.empty() ? c.want : c.want + "Feb 1, 2026 2:05 PM.";
    EXPECT_EQ(s->summary, want) << c.name;
  }
}

// Two generations 90 seconds apart leave a single stored row holding the second one's text and
// time.
TEST_F(CollectionSummaryTest, RegeneratingReplacesTheOneRow) {
  const std::string id = NewCollection("Work");
  File(id, {AddText("budget review")});
  auto first = log_->GenerateCollectionSummary(id, 0);
  ASSERT_TRUE(first.ok());
  // Advancing the clock makes the second generated_at strictly later than the first.
  clock_.Advance(90 * base::kSecond);
  File(id, {AddText("budget plans")});
  auto second = log_->GenerateCollectionSummary(id, 0);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(SummaryRows(), 1);
  EXPECT_TRUE(second->generated_at.After(first->generated_at));
  EXPECT_NE(second->summary, first->summary);
  // The stored read returns exactly what the last generation wrote.
  auto stored = log_->CollectionSummary(id);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->summary, second->summary);
  EXPECT_EQ(stored->generated_at, second->generated_at);
}

TEST_F(CollectionSummaryTest, ErrorsAndNullColumns) {
  // Whitespace-only ids count as missing for both reading and generating.
  EXPECT_EQ(log_->CollectionSummary("  ").error().message(), "collection id is required");
  EXPECT_EQ(log_->GenerateCollectionSummary("\t", 10).error().message(),
            "collection id is required");
  // An unknown collection reports sqldb::kErrNoRows, and the row count below shows nothing was
  // stored for it.
  EXPECT_TRUE(base::Is(log_->GenerateCollectionSummary("nope", 10).error(), sqldb::kErrNoRows));
  const std::string id = NewCollection("Work");
  // A real collection that was never summarised also reads as no rows.
  EXPECT_TRUE(base::Is(log_->CollectionSummary(id).error(), sqldb::kErrNoRows));
  EXPECT_EQ(SummaryRows(), 0) << "an unknown collection stores nothing";

  // Writes a row directly, with an unparsable time and NULL model and provider, bypassing
  // generation.
  ASSERT_TRUE(log_->db()
                  .Exec("INSERT INTO collection_summaries (collection_id, summary, generated_at, "
                        "source_model, source_provider) VALUES (?, 'old text', 'not a time', "
                        "NULL, NULL)",
                        id)
                  .ok());
  auto s = log_->CollectionSummary(id);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->summary, "old text");
  // The bad time becomes the zero time instead of failing the read.
  EXPECT_TRUE(s->generated_at.IsZero());
  EXPECT_EQ(s->source_model, "");
  EXPECT_EQ(s->source_provider, "");
  auto json = base::json::Marshal(ToJSON(*s));
  ASSERT_TRUE(json.ok());
  // Empty model and provider are left out of the JSON, and the zero time renders as year 1 with no
  // fraction.
  EXPECT_EQ(*json, R"({"collection_id":")" + id +
                       R"(","summary":"old text","generated_at":"0001-01-01T00:00:00Z"})");
}

TEST_F(CollectionSummaryTest, VisibleSummaryIsNotStored) {
  const PrivacyFilter filter = NewPrivacyFilter({"secret"}, {});
  const std::string hidden_only = NewCollection("Hidden only");
  const std::string mixed = NewCollection("Mixed");
  // The third argument tags this entry "secret", which the filter hides; it is filed into both
  // collections.
  const std::int64_t secret = AddText("salary numbers", UTCTime(2026, 2, 1), "secret");
  File(hidden_only, {secret});
  // Only the ten oldest of 60 visible members have "lettuce": fifty read never see it.
  std::vector<std::int64_t> open;
  for (int i = 0; i < 60; ++i) open.push_back(AddText(i < 10 ? "garden plans lettuce" : "garden plans"));
  File(mixed, open);
  File(mixed, {secret});
  // A clock with nanoseconds checks that generated_at keeps full precision in the struct and in
  // JSON.
  clock_.Set(UTCTime(2026, 3, 1, 9, 15, 0).Add(123456789 * base::kNanosecond));

  auto s = log_->GenerateCollectionSummaryVisible(hidden_only, 50, filter);
  ASSERT_TRUE(s.ok()) << s.error().message();
  // With its only member hidden, the collection reads as having no items.
  EXPECT_EQ(s->summary, "Hidden only has no items yet.");
  EXPECT_EQ(s->source_provider, "talvor-mcp-visible");
  EXPECT_EQ(s->source_model, "local-extractive-v1");
  EXPECT_EQ(s->generated_at, clock_.Now()) << "full precision";
  auto json = base::json::Marshal(ToJSON(*s));
  ASSERT_TRUE(json.ok());
  EXPECT_NE(json->find(R"("generated_at":"2026-03-01T09:15:00.123456789Z")"), std::string::npos)
      << *json;

  // Only visible members count and are read; a limit of 0 reads 50 of them.
  auto m = log_->GenerateCollectionSummaryVisible(mixed, 0, filter);
  ASSERT_TRUE(m.ok()) << m.error().message();
  // The count of 60 leaves out the secret member, and the terms come from the fifty newest, none
  // with lettuce.
  EXPECT_EQ(m->summary.rfind("Mixed contains 60 items. recurring terms: garden, plans", 0), 0u)
      << m->summary;
  EXPECT_EQ(m->summary.find("salary"), std::string::npos);
  EXPECT_EQ(m->summary.find("lettuce"), std::string::npos);
  // A limit of 60 reads every visible member, so lettuce (10 uses) ranks after garden and plans
  // (60 each).
  auto all = log_->GenerateCollectionSummaryVisible(mixed, 60, filter);
  ASSERT_TRUE(all.ok());
  EXPECT_NE(all->summary.find("garden, plans, lettuce"), std::string::npos) << all->summary;
  // Neither visible generation wrote a summary row.
  EXPECT_EQ(SummaryRows(), 0);

  // A private collection is refused the same way as an unknown id.
  CollectionInput vault = testfix::NamedCollection("Vault");
  vault.is_private = true;
  const std::string vault_id = log_->CreateCollection(vault)->id;
  for (const std::string& id : {vault_id, std::string("nope")}) {
    EXPECT_TRUE(base::Is(log_->GenerateCollectionSummaryVisible(id, 50, filter).error(),
                         sqldb::kErrNoRows))
        << id;
  }
}

}  // namespace
}  // namespace talvor::history
