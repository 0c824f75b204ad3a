/*
 * Checks the history statistics end to end. Entries are stored through the log of the fixture's
 * fresh database, read back as Stats, and compared field by field or as marshalled JSON. The cases
 * trace the 45 words-per-minute typing baseline and averages taken only over entries with a
 * duration. They also cover the per-mode clean-up change and skip rates, the fallback that picks
 * the text whose words are counted, and the range, label and filter rules of the ranged queries.
 */
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/strings.h"
#include "history/log.h"
#include "history/stats.h"
#include "history/test_fixtures.h"

namespace talvor::history {
namespace {

using testfix::UTCTime;

class StatsTest : public testfix::HistoryTest {
 protected:
  // Stores one entry whose raw and replacement texts are `words` copies of "word". Words are
  // counted on the final text, so a non-blank `processed` changes the count. An empty prompt with
  // empty processed text makes the entry count as skipped by the clean-up.
  void Add(int words, std::int64_t duration, std::string mode = "Notes",
           std::string prompt = "", std::string processed = "", std::string source = "voice",
           base::Time at = UTCTime(2026, 3, 1, 12)) {
    Entry e;
    e.raw_text = base::TrimSpace(base::Repeat("word ", static_cast<std::size_t>(words)));
    e.replacement_text = e.raw_text;
    e.processed_text = processed;
    e.prompt_used = prompt;
    e.duration_ms = duration;
    e.mode_name = mode;
    e.source = source;
    e.language = "en";
    e.timestamp = at;
    ASSERT_FALSE(log_->Add(e, 0));
  }
  // Fails the test on a read error, then returns zeroed statistics so the later assertions still
  // run.
  history::Stats All() {
    auto s = log_->Stats();
    EXPECT_TRUE(s.ok()) << s.error().message();
    return s.ok() ? *s : history::Stats{};
  }
};

TEST_F(StatsTest, TypingBaselineOfFortyFiveWordsPerMinute) {
  Add(90, 30000);
  history::Stats s = All();
  EXPECT_EQ(s.total_count, 1);
  EXPECT_EQ(s.total_words, 90);
  EXPECT_EQ(s.total_duration_ms, 30000);
  EXPECT_EQ(s.time_saved_ms, 90000) << "typing 120,000 ms minus 30,000 ms spoken";
  EXPECT_DOUBLE_EQ(s.avg_duration_ms, 30000);
  // 90 words over half a minute is 180 words per minute. With a single entry, the mode and source
  // breakdowns repeat the totals.
  EXPECT_DOUBLE_EQ(s.avg_wpm, 180);
  const UsageBreakdown& u = s.mode_usage.at("Notes");
  EXPECT_EQ(u.time_saved_ms, 90000);
  EXPECT_DOUBLE_EQ(u.avg_wpm, 180);
  EXPECT_EQ(s.source_usage.at("voice").time_saved_ms, 90000);
}

TEST_F(StatsTest, NoDurationCountsWordsOnly) {
  Add(90, 0);
  Add(10, 60000);  // slower than typing: nothing saved
  history::Stats s = All();
  EXPECT_EQ(s.total_count, 2);
  EXPECT_EQ(s.total_words, 100);
  EXPECT_EQ(s.total_duration_ms, 60000);
  // Typing 10 words at 45 per minute takes about 13,333 ms, which is below the 60,000 ms spoken,
  // so the saving comes out as zero and not negative. The 90-word entry has no duration and saves
  // nothing.
  EXPECT_EQ(s.time_saved_ms, 0);
  EXPECT_DOUBLE_EQ(s.avg_duration_ms, 60000) << "over the entries with a duration";
  EXPECT_DOUBLE_EQ(s.avg_wpm, 10) << "only spoken words count for speed";
  const UsageBreakdown& u = s.mode_usage.at("Notes");
  EXPECT_EQ(u.count, 2);
  EXPECT_EQ(u.total_words, 100);
  EXPECT_DOUBLE_EQ(u.avg_duration_ms, 60000);
  EXPECT_DOUBLE_EQ(u.avg_wpm, 10);
  EXPECT_EQ(s.modes.at("Notes"), 2);
  EXPECT_EQ(s.languages.at("en"), 2);
}

TEST_F(StatsTest, LLMChangeAndSkipRates) {
  Add(2, 0, "A", "clean", "Changed text");  // changed
  Add(2, 0, "A", "clean", "word word");     // the clean-up left it as it was: neither
  Add(2, 0, "A", "", "");                   // no clean-up: skipped
  Add(2, 0, "A", "", "");                   // skipped
  history::Stats s = All();
  const UsageBreakdown& u = s.mode_usage.at("A");
  // One of the four entries changed, giving 0.25, and two had no clean-up, giving 0.5. The
  // unchanged clean-up counts in neither rate but still in the denominator.
  EXPECT_DOUBLE_EQ(u.llm_change_rate, 0.25);
  EXPECT_DOUBLE_EQ(u.llm_skip_rate, 0.5);
  const ModeQuality& q = s.mode_quality.at("A");
  EXPECT_EQ(q.count, 4);
  EXPECT_DOUBLE_EQ(q.llm_change_rate, 0.25);
  EXPECT_DOUBLE_EQ(q.llm_skip_rate, 0.5);
}

TEST_F(StatsTest, FinalTextFallsBackPastBlankTexts) {
  EXPECT_EQ(FinalOutputText("raw", "repl", " \n"), "repl");
  EXPECT_EQ(FinalOutputText("raw", " ", ""), "raw");
  EXPECT_EQ(FinalOutputText("raw", "repl", "done"), "done");
  // Tabs, newlines and runs of spaces all separate fields, and a no-break space on its own counts
  // as no word.
  EXPECT_EQ(CountWords("  one\ttwo \n three  "), 3);
  EXPECT_EQ(CountWords(" \u00a0 "), 0);
}

TEST_F(StatsTest, EmptyHistoryGivesZerosAndEmptyObjects) {
  // With no entries every average stays 0 instead of dividing by zero, every map marshals as an
  // empty object, and the empty label leaves date_range out.
  auto json = base::json::Marshal(ToJSON(All()));
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json,
            R"({"total_count":0,"total_words":0,"total_duration_ms":0,"avg_duration_ms":0,)"
            R"("avg_wpm":0,"time_saved_ms":0,"languages":{},"modes":{},"sources":{},)"
            R"("mode_quality":{},"mode_usage":{},"source_usage":{}})");
}

TEST_F(StatsTest, JSONWithMapsAndLabel) {
  Add(90, 30000, "Notes", "p", "Changed");
  // Words come from the final text "Changed", one word, not from the 90 raw words. One word over
  // half a minute gives 2 wpm, and typing it would take about 1,333 ms, so nothing is saved.
  auto s = log_->StatsForRange(UTCTime(2026, 1, 1), UTCTime(2027, 1, 1), "all");
  ASSERT_TRUE(s.ok()) << s.error().message();
  auto json = base::json::Marshal(ToJSON(*s));
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json,
            R"({"total_count":1,"total_words":1,"total_duration_ms":30000,)"
            R"("avg_duration_ms":30000,"avg_wpm":2,"time_saved_ms":0,"languages":{"en":1},)"
            R"("modes":{"Notes":1},"sources":{"voice":1},"mode_quality":{"Notes":{"count":1,)"
            R"("avg_duration_ms":30000,"llm_change_rate":1,"llm_skip_rate":0}},)"
            R"("mode_usage":{"Notes":{"count":1,"total_words":1,"total_duration_ms":30000,)"
            R"("avg_duration_ms":30000,"avg_wpm":2,"time_saved_ms":0,"llm_change_rate":1,)"
            R"("llm_skip_rate":0}},"source_usage":{"voice":{"count":1,"total_words":1,)"
            R"("total_duration_ms":30000,"avg_duration_ms":30000,"avg_wpm":2,"time_saved_ms":0,)"
            R"("llm_change_rate":1,"llm_skip_rate":0}},"date_range":"all"})");
}

TEST_F(StatsTest, RangeOnlyWithALabelAndFilters) {
  Add(1, 0, "Notes", "", "", "voice", UTCTime(2026, 1, 1));
  Add(2, 0, "email", "", "", "text", UTCTime(2026, 3, 1));
  Add(4, 0, "Email", "", "", "voice", UTCTime(2026, 3, 2));
  const base::Time start = UTCTime(2026, 2, 1), end = UTCTime(2026, 4, 1);
  // With an empty label the range is not applied, so the January entry counts too.
  auto unlabeled = log_->StatsForRange(start, end, "");
  ASSERT_TRUE(unlabeled.ok());
  EXPECT_EQ(unlabeled->total_count, 3) << "an empty label covers every entry";
  // With a label, only the two March entries fall between February and April: 2 + 4 words.
  auto labeled = log_->StatsForRange(start, end, "feb-mar");
  ASSERT_TRUE(labeled.ok());
  EXPECT_EQ(labeled->total_words, 6);
  EXPECT_EQ(labeled->date_range, "feb-mar");
  // "EMAIL" matches mode "Email" in any case, and " Voice " is trimmed and matched in any case.
  // That leaves the one voice entry, with 4 words.
  auto filtered = log_->StatsFiltered("x", start, end, "EMAIL", " Voice ");
  ASSERT_TRUE(filtered.ok()) << filtered.error().message();
  EXPECT_EQ(filtered->total_count, 1);
  EXPECT_EQ(filtered->total_words, 4);
}

}  // namespace
}  // namespace talvor::history
