/*
 * Checks the similarity helpers directly, from term extraction and FTS query building to the score
 * functions. It then drives related entries, collection suggestions and related collections
 * through a log fixture. The fixture adds entries with a chosen time, mode and source, creates
 * collections and files entries into them; the tests read back ids, boosts, scores and order.
 * Scores that include full-text similarity are compared with a tolerance, and the fixed boosts
 * exactly.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/log.h"
#include "history/related.h"
#include "history/test_fixtures.h"
#include "sqldb/errors.h"

namespace talvor::history {
namespace {

using testfix::UTCTime;
using Terms = std::vector<std::string>;
using IDs = std::vector<std::int64_t>;

// Covers repeats and stop words and words of two letters or fewer. It also covers non-ASCII
// letters, where the hyphen in 'Öl-Preise' splits off the two-rune 'öl', which is dropped, plus
// the eight-term cap and empty input.
TEST(SimilarityTerms, CharacteristicWords) {
  struct Case {
    std::string text;
    Terms want;
  };
  for (const Case& c : std::vector<Case>{
           {"The budget, the BUDGET and a plan for 2024!", {"budget", "plan", "2024"}},
           {"to be or not to be", {"not"}},
           {"Ärger über Öl-Preise", {"ärger", "über", "preise"}},
           {"one two three four five six seven eight nine ten", {"one", "two", "three", "four",
                                                                 "five", "six", "seven", "eight"}},
           {"", {}},
       }) {
    EXPECT_EQ(SimilarityTerms(c.text), c.want) << c.text;
  }
  // Quotes are removed, so the term made only of quotes disappears and pl"an becomes plan.
  EXPECT_EQ(SimilarityFTSQueryFromTerms({"budget", "\"\"", "pl\"an"}),
            R"(processed_text : "budget"* OR processed_text : "plan"*)");
  // Every word here is too short, so there is no term and the query is empty.
  EXPECT_EQ(SimilarityFTSQuery("a an to"), "");
  // The result follows the order of the given terms; cash is not in the text.
  EXPECT_EQ(OverlappingTerms({"plan", "budget", "cash"}, "Budget and plan"),
            (Terms{"plan", "budget"}));
  EXPECT_EQ(OverlappingTerms({"plan"}, "  "), (Terms{}));
  EXPECT_EQ(RelatedHistoryReason({"a", "b", "c", "d", "e"}), "Related Words: a, b, c, d");
  EXPECT_EQ(RelatedHistoryReason({}), "Similar Content");
}

// 360 hours is halfway through the 720-hour window, so 0.03; exactly 720 gives 0, and so do a
// stamp a minute ahead and a zero time.
TEST(RelatedScores, BoostsAndLimits) {
  const base::Time now = UTCTime(2026, 3, 1, 12);
  EXPECT_DOUBLE_EQ(RelatedRecentItemScore(now, now), 0.06);
  EXPECT_DOUBLE_EQ(RelatedRecentItemScore(now, now.Add(-360 * base::kHour)), 0.03);
  EXPECT_DOUBLE_EQ(RelatedRecentItemScore(now, now.Add(-720 * base::kHour)), 0);
  EXPECT_DOUBLE_EQ(RelatedRecentItemScore(now, now.Add(base::kMinute)), 0) << "in the future";
  EXPECT_DOUBLE_EQ(RelatedRecentItemScore(now, base::Time()), 0);

  Entry given, other;
  given.mode_id = "Notes";
  other.mode_id = "notes";
  other.mode_name = "Other";
  // The mode ids match despite case; the other entry's name is not consulted.
  EXPECT_DOUBLE_EQ(RelatedSameModeScore(given, other), 0.08);
  given.mode_id = " ";
  given.mode_name = "other";
  // A blank id lets the names decide.
  EXPECT_DOUBLE_EQ(RelatedSameModeScore(given, other), 0.08) << "names only without an id";
  given.mode_id = "x";
  // A non-blank id that differs gives 0 even though the names still match.
  EXPECT_DOUBLE_EQ(RelatedSameModeScore(given, other), 0);
  given.source = "Voice";
  other.source = "voice";
  EXPECT_DOUBLE_EQ(RelatedSameSourceScore(given, other), 0.04);

  // 20 times the limit, raised to 50 and capped at 100.
  for (auto [limit, want] : {std::pair{1, 50}, {2, 50}, {3, 60}, {4, 80}, {5, 100}, {9, 100}}) {
    EXPECT_EQ(CandidateLimit(limit), want) << limit;
  }
  // bm25 values are negative for hits, and more negative means stronger.
  EXPECT_GT(TextScore(-1.13), TextScore(-0.62)) << "a stronger hit scores higher";
  EXPECT_DOUBLE_EQ(TextScore(-1.0), 0.5);
}

// Add stores an entry and returns 0 after a failed expectation. Collection returns the new id, or
// an empty one on failure. Related runs the unfiltered query and returns an empty list on error.
class RelatedTest : public testfix::HistoryTest {
 protected:
  std::int64_t Add(std::string text, base::Time at, std::string mode_id = "m",
                   std::string source = "voice") {
    Entry e;
    e.raw_text = std::move(text);
    e.timestamp = at;
    e.mode_id = std::move(mode_id);
    e.source = std::move(source);
    auto id = log_->AddEntry(e, 0);
    EXPECT_TRUE(id.ok()) << id.error().message();
    return id.ok() ? *id : 0;
  }
  std::string Collection(std::string name, bool is_private = false) {
    auto c = log_->CreateCollection(CollectionInput{std::move(name), "", "", "", is_private});
    EXPECT_TRUE(c.ok());
    return c.ok() ? c->id : "";
  }
  void File(std::string_view id, const IDs& ids) {
    ASSERT_FALSE(log_->AddItemsToCollection(id, ids, "system").error);
  }
  std::vector<RelatedHistoryEntry> Related(std::int64_t id, int limit = 5) {
    auto r = log_->RelatedHistoryByID(id, limit);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : std::vector<RelatedHistoryEntry>{};
  }
  base::Time Now() { return clock_.Now(); }
};

// 'budget review' shares only budget and is left out; the match terms and the reason follow the
// given entry's term order.
TEST_F(RelatedTest, TwoSharedTermsMakeAnEntryRelated) {
  const auto given = Add("budget planning meeting", Now());
  Add("budget review", Now());                 // one shared term
  const auto two = Add("planning the budget", Now());  // two
  auto related = Related(given);
  ASSERT_EQ(related.size(), 1u);
  EXPECT_EQ(related[0].entry.id, two);
  EXPECT_EQ(related[0].match_terms, (Terms{"budget", "planning"}));
  EXPECT_EQ(related[0].reason, "Related Words: budget, planning");
  // An unknown id fails with the lookup's no-rows error.
  EXPECT_TRUE(base::Is(log_->RelatedHistoryByID(999, 5).error(), sqldb::kErrNoRows));
  EXPECT_TRUE(Related(Add("to be", Now())).empty()) << "no terms, no search";
}

// same has a mode and source that differ only in case, is 360 hours old and shares collections a
// and b. plain differs in mode and source and lies an hour in the future, so it gets no boost at
// all.
TEST_F(RelatedTest, BoostsAddUp) {
  Collection("A");
  Collection("B");
  Collection("C");
  const auto given = Add("alpha beta gamma", Now(), "m", "voice");
  const auto same = Add("alpha beta gamma", Now().Add(-360 * base::kHour), "M", "VOICE");
  const auto plain = Add("alpha beta gamma", Now().Add(base::kHour), "other", "text");
  File("a", {given, same});
  File("b", {given, same});
  auto related = Related(given);
  ASSERT_EQ(related.size(), 2u);
  const RelatedHistoryEntry& top = related[0];
  EXPECT_EQ(top.entry.id, same);
  EXPECT_DOUBLE_EQ(top.same_mode_boost, 0.08);
  EXPECT_DOUBLE_EQ(top.same_source_boost, 0.04);
  EXPECT_DOUBLE_EQ(top.recent_item_boost, 0.03);
  EXPECT_EQ(top.shared_collections, 2);
  EXPECT_DOUBLE_EQ(top.shared_collection_boost, 0.15);
  const RelatedHistoryEntry& low = related[1];
  EXPECT_EQ(low.entry.id, plain);
  EXPECT_EQ(low.same_mode_boost + low.same_source_boost + low.recent_item_boost +
                low.shared_collection_boost,
            0)
      << "a future time stamp gets no recency";
  // Identical texts give nearly equal text scores, so the gap is the sum of top's boosts: 0.08 +
  // 0.04 + 0.03 + 0.15 = 0.30.
  EXPECT_NEAR(top.score - low.score, 0.08 + 0.04 + 0.03 + 0.15, 1e-9)
      << "identical texts have nearly identical text scores";
  EXPECT_NEAR(top.score, top.text_similarity + 0.30, 1e-12);

  // Four shared collections: 0.12 + 0.03 × 3 = 0.21, capped to 0.18.
  File("c", {given, same});
  File("inbox", {given, same});
  related = Related(given);
  EXPECT_EQ(related[0].shared_collections, 4) << "the inbox counts";
  EXPECT_DOUBLE_EQ(related[0].shared_collection_boost, 0.18);

  // A default filter hides nothing here, but the visible path still drops the collection boost, so
  // the score falls by exactly 0.18.
  PrivacyFilter none;
  auto visible = log_->RelatedHistoryByIDVisible(given, 5, none);
  ASSERT_TRUE(visible.ok()) << visible.error().message();
  ASSERT_EQ(visible->size(), 2u);
  EXPECT_EQ((*visible)[0].entry.id, same);
  EXPECT_EQ((*visible)[0].shared_collections, 0);
  EXPECT_EQ((*visible)[0].shared_collection_boost, 0);
  EXPECT_NEAR((*visible)[0].score, related[0].score - 0.18, 1e-12);
}

// strong repeats its terms and weak buries them in a long text, so their bm25 values differ. The
// six fillers share river and delta, which meets the two-term minimum and gives more than five
// candidates for the limit checks.
TEST_F(RelatedTest, StrongestMatchFirstAndLimits) {
  const auto given = Add("river delta sediment", Now());
  const auto weak = Add("river delta sediment and a great many other words that dilute the "
                        "match of this long entry considerably more",
                        Now());
  const auto strong = Add("river delta sediment river delta", Now());
  for (int i = 0; i < 6; ++i) Add("river delta filler " + std::to_string(i), Now());
  auto related = Related(given);
  ASSERT_GE(related.size(), 2u);
  EXPECT_EQ(related[0].entry.id, strong);
  EXPECT_GT(related[0].text_similarity, related[1].text_similarity);
  EXPECT_NE(related[0].entry.id, weak);
  // Limit 2 cuts to two; limit 0 falls back to five of the eight qualifying entries.
  EXPECT_EQ(Related(given, 2).size(), 2u);
  EXPECT_EQ(Related(given, 0).size(), 5u) << "0 means 5";
}

TEST_F(RelatedTest, CandidateGoneSinceTheSearchIsSkipped) {
  const auto given = Add("orbit comet tail", Now());
  const auto gone = Add("orbit comet tail", Now());
  const auto kept = Add("orbit comet", Now());
  // The row goes while the index keeps it, as when another process prunes between the two.
  ASSERT_TRUE(log_->db()
                  .Exec("DROP TRIGGER transcriptions_ad; DELETE FROM transcriptions WHERE id = ?",
                        gone)
                  .ok());
  // The search still returns gone, ByID finds no row, and the entry is skipped rather than failing
  // the call; kept shares orbit and comet, which is enough to qualify.
  auto related = Related(given);
  ASSERT_EQ(related.size(), 1u);
  EXPECT_EQ(related[0].entry.id, kept);
}

// given is filed in work, so work is never suggested. a and b both sit in home, which comes first
// with two matches. Without a filter, the inbox and the private secret collection are offered too.
// Each similar entry shares exactly two terms with the given one.
TEST_F(RelatedTest, SuggestionsNameOnlyOtherCollections) {
  Collection("Work");
  Collection("Home");
  Collection("Secret", true);
  const auto given = Add("quarterly revenue forecast", Now());
  const auto a = Add("revenue forecast draft", Now());
  const auto b = Add("quarterly revenue numbers", Now());
  const auto c = Add("forecast revenue secret", Now());
  File("work", {given, a});
  File("home", {a, b});
  File("inbox", {b});
  File("secret", {c});
  auto s = log_->SuggestCollectionsForEntry(given, 5);
  ASSERT_TRUE(s.ok()) << s.error().message();
  std::vector<std::string> ids;
  for (const auto& x : *s) ids.push_back(x.collection.id);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "work"), 0) << "its own collection";
  EXPECT_EQ(ids.front(), "home");
  EXPECT_EQ((*s)[0].matched_items, 2);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "inbox"), ids.end()) << "the inbox can be suggested";
  EXPECT_NE(std::find(ids.begin(), ids.end(), "secret"), ids.end());

  // With a filter, private collections are skipped, so secret drops out.
  auto visible = log_->SuggestCollectionsForEntryVisible(given, 5, PrivacyFilter{});
  ASSERT_TRUE(visible.ok()) << visible.error().message();
  for (const auto& x : *visible) EXPECT_NE(x.collection.id, "secret");
}

// a holds entries 0 to 3 and b entries 2 to 11, so they share 2 and 3. Each direction scores 2 /
// min(4, 10) = 0.5, and total_items is the other collection's size.
TEST_F(RelatedTest, RelatedCollectionsShareOfTheSmaller) {
  Collection("A");
  Collection("B");
  IDs ids;
  for (int i = 0; i < 12; ++i) ids.push_back(Add("entry " + std::to_string(i), Now()));
  File("a", {ids[0], ids[1], ids[2], ids[3]});
  File("b", {ids[2], ids[3], ids[4], ids[5], ids[6], ids[7], ids[8], ids[9], ids[10], ids[11]});
  for (auto [from, to, total] : {std::tuple{"a", "b", 10}, {"b", "a", 4}}) {
    auto r = log_->RelatedCollections(from, 5);
    ASSERT_TRUE(r.ok()) << r.error().message();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].collection.id, to);
    EXPECT_DOUBLE_EQ((*r)[0].score, 0.5);
    EXPECT_EQ((*r)[0].shared_items, 2);
    EXPECT_EQ((*r)[0].total_items, total);
    auto v = log_->RelatedCollectionsVisible(from, 5, PrivacyFilter{});
    ASSERT_TRUE(v.ok()) << v.error().message();
    ASSERT_EQ(v->size(), 1u);
    EXPECT_DOUBLE_EQ((*v)[0].score, 0.5);
  }
  // A blank id is rejected, an unknown one fails with no rows, and the inbox id gives an empty,
  // successful list.
  EXPECT_EQ(log_->RelatedCollections(" ", 5).error().message(), "collection id is required");
  EXPECT_TRUE(base::Is(log_->RelatedCollections("nope", 5).error(), sqldb::kErrNoRows));
  auto empty = log_->RelatedCollections("inbox", 5);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace talvor::history
