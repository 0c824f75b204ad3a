#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "history/collection_rule.h"
#include "history/log.h"
#include "history/semantic_model.h"
#include "history/semantic_store.h"
#include "history/test_fixtures.h"
#include "sqldb/errors.h"

namespace talvor::history {
namespace {

using testfix::UTCTime;

class SemanticQueryTest : public testfix::TextEntryTest {
 protected:
  void Rebuild() {
    auto r = log_->RebuildSemanticIndex(0);
    ASSERT_TRUE(r.ok()) << r.error().message();
  }
};

// Reads every document, as the plain algorithm does.
std::vector<SemanticSearchResult> ReferenceSearch(Log& log, const std::string& q, int limit) {
  std::vector<SemanticSearchResult> out;
  const std::vector<double> qv = SemanticVector(q);
  auto text = SemanticBM25Scores(log.db(), q, 100);
  const auto text_scores = text.ok() ? *text : std::map<std::int64_t, double>{};
  const auto terms = SemanticTopTerms(q, 16);
  auto docs = LoadSemanticDocuments(log.db());
  EXPECT_TRUE(docs.ok());
  for (const SemanticDocument& d : *docs) {
    auto e = log.ByID(d.history_id);
    if (!e.ok()) continue;
    double emb = 0;
    for (int i = 0; i < 96; ++i) emb += qv[i] * d.vector[i];
    if (emb < 0) emb = 0;
    auto it = text_scores.find(d.history_id);
    const double ts = it == text_scores.end() ? 0 : it->second;
    if (emb == 0 && ts == 0) continue;
    SemanticSearchResult r;
    r.entry = *e;
    r.embedding_similarity = emb;
    r.text_similarity = ts;
    r.match_terms = OverlappingTerms(terms, CanonicalSearchableText(*e));
    r.reason = SemanticReason(r.match_terms, emb, ts);
    r.score = 0.75 * emb + 0.25 * ts;
    out.push_back(r);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.match_terms.size() != b.match_terms.size()) return a.match_terms.size() > b.match_terms.size();
    if (a.entry.timestamp == b.entry.timestamp) return a.entry.id > b.entry.id;
    return a.entry.timestamp.After(b.entry.timestamp);
  });
  if (out.size() > static_cast<std::size_t>(limit)) out.resize(limit);
  return out;
}

TEST_F(SemanticQueryTest, FastSearchEqualsReadingEverything) {
  const std::vector<std::string> words = {"budget", "review", "meeting", "travel", "hiring",
                                          "report", "garden", "invoice", "design", "launch",
                                          "summer", "planning"};
  std::mt19937 rng(7);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 300; ++i) {
    std::string text;
    const int n = 2 + static_cast<int>(rng() % 4);
    for (int w = 0; w < n; ++w) text += words[rng() % words.size()] + " ";
    // Repeated time stamps make the id tie-break matter.
    ids.push_back(AddText(text, UTCTime(2026, 1, 1 + static_cast<int>(rng() % 20))));
  }
  Rebuild();
  // Entries gone after the rebuild are skipped by both.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(log_->Delete(ids[rng() % ids.size()]).ok());
  for (const std::string q : {"budget review", "travel", "summer planning hiring", "garden"}) {
    for (int limit : {1, 3, 10, 40}) {
      auto fast = log_->SemanticSearch(q, limit);
      ASSERT_TRUE(fast.ok()) << fast.error().message();
      const auto want = ReferenceSearch(*log_, q, limit);
      ASSERT_EQ(fast->size(), want.size()) << q << " " << limit;
      for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ((*fast)[i].entry.id, want[i].entry.id) << q << " " << limit << " #" << i;
        EXPECT_EQ((*fast)[i].score, want[i].score);
        EXPECT_EQ((*fast)[i].match_terms, want[i].match_terms);
        EXPECT_EQ((*fast)[i].reason, want[i].reason);
      }
    }
  }
}

TEST_F(SemanticQueryTest, SearchEdges) {
  const std::int64_t older = AddText("budget review", UTCTime(2026, 1, 1));
  const std::int64_t newer = AddText("budget review", UTCTime(2026, 1, 2));
  const std::int64_t same_a = AddText("budget review", UTCTime(2026, 1, 2));
  AddText("other budget review words", UTCTime(2026, 1, 3));
  for (int i = 0; i < 12; ++i) AddText("budget item " + std::to_string(i));
  Rebuild();
  const std::int64_t unindexed = AddText("budget review unindexed");
  auto blank = log_->SemanticSearch("   ", 5);
  ASSERT_TRUE(blank.ok());
  EXPECT_TRUE(blank->empty());
  auto stop = log_->SemanticSearch("the and to", 5);
  ASSERT_TRUE(stop.ok());
  EXPECT_TRUE(stop->empty());
  auto all = log_->SemanticSearch("budget", 0);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 10u) << "limit 0 means 10";
  auto exact = log_->SemanticSearch("budget review", 3);
  ASSERT_TRUE(exact.ok());
  ASSERT_EQ(exact->size(), 3u);
  // The text with more terms scores lower; the three equal texts lead, newest first,
  // the higher id first on the same time stamp.
  EXPECT_EQ((*exact)[0].entry.id, same_a);
  EXPECT_EQ((*exact)[1].entry.id, newer);
  EXPECT_EQ((*exact)[2].entry.id, older);
  EXPECT_EQ((*exact)[0].reason, "Related Words: budget, review");
  for (const auto& r : *exact) EXPECT_NE(r.entry.id, unindexed);
}

TEST_F(SemanticQueryTest, RelatedEntriesAndBoosts) {
  const std::int64_t given = AddText("budget review quarterly", UTCTime(2026, 2, 28));
  const std::int64_t two = AddText("budget review plans", UTCTime(2026, 2, 28));
  const std::int64_t three = AddText("budget review ideas", UTCTime(2026, 2, 28));
  const std::int64_t none = AddText("budget review items", UTCTime(2026, 2, 28));
  std::vector<std::string> cs;
  for (const char* n : {"A", "B", "C"}) cs.push_back(log_->CreateCollection(testfix::NamedCollection(n))->id);
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(log_->AddItemsToCollection(cs[i], std::vector<std::int64_t>{given, three}, "user").error);
  }
  for (int i = 0; i < 2; ++i) {
    ASSERT_FALSE(log_->AddItemsToCollection(cs[i], std::vector<std::int64_t>{two}, "user").error);
  }
  Rebuild();
  auto related = log_->SemanticRelatedHistoryByID(given, 0);
  ASSERT_TRUE(related.ok()) << related.error().message();
  ASSERT_EQ(related->size(), 3u);
  std::map<std::int64_t, SemanticRelatedHistoryEntry> by;
  for (const auto& r : *related) {
    EXPECT_NE(r.entry.id, given);
    by[r.entry.id] = r;
  }
  EXPECT_DOUBLE_EQ(by[two].shared_collection_boost, 0.15);
  EXPECT_EQ(by[two].shared_collections, 2);
  EXPECT_DOUBLE_EQ(by[three].shared_collection_boost, 0.18);
  EXPECT_EQ(by[none].shared_collection_boost, 0);
  EXPECT_DOUBLE_EQ(by[none].same_mode_boost, 0.08);

  // Without shared collections in the visible form.
  auto visible = log_->SemanticRelatedHistoryByIDVisible(given, 0, PrivacyFilter{});
  ASSERT_TRUE(visible.ok());
  for (const auto& r : *visible) {
    EXPECT_EQ(r.shared_collection_boost, 0);
    EXPECT_EQ(r.shared_collections, 0);
    EXPECT_DOUBLE_EQ(r.score, by[r.entry.id].score - by[r.entry.id].shared_collection_boost);
  }
  // An entry without a document still gets related entries, from its text.
  const std::int64_t fresh = AddText("budget review again");
  auto from_text = log_->SemanticRelatedHistoryByID(fresh, 2);
  ASSERT_TRUE(from_text.ok());
  EXPECT_EQ(from_text->size(), 2u);
  EXPECT_TRUE(base::Is(log_->SemanticRelatedHistoryByID(99999, 2).error(), sqldb::kErrNoRows));
}

TEST_F(SemanticQueryTest, SearchBesideARebuild) {
  for (int i = 0; i < 200; ++i) AddText("budget review number " + std::to_string(i));
  Rebuild();
  std::thread rebuilder([&] {
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(log_->RebuildSemanticIndex(0).ok());
  });
  for (int i = 0; i < 20; ++i) {
    auto r = log_->SemanticSearch("budget review", 5);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->size(), 5u);
  }
  rebuilder.join();
}

TEST_F(SemanticQueryTest, InboxProfileAndTimelineInLocalMonths) {
  std::optional<std::string> saved;
  if (const char* tz = std::getenv("TZ")) saved = tz;
  for (const char* zone : {"America/New_York", "Asia/Tokyo"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    ASSERT_FALSE(log_->Clear());
    // Stored in UTC; the months are those of the local clock.
    const base::Time late = base::Date(2026, 1, 31, 23, 30, 0, 0, base::Location::kLocal).UTC();
    const base::Time early = base::Date(2026, 2, 1, 0, 30, 0, 0, base::Location::kLocal).UTC();
    const std::int64_t a = AddText("budget review", late);
    const std::int64_t b = AddText("garden plans", early);
    const std::string inbox(kInboxCollectionID);
    ASSERT_FALSE(log_->AddItemsToCollection(inbox, std::vector<std::int64_t>{a, b}, "system").error);
    Rebuild();
    auto p = log_->SemanticCollectionProfile(" inbox ");
    ASSERT_TRUE(p.ok()) << p.error().message();
    EXPECT_EQ(p->item_count, 2) << zone;
    EXPECT_TRUE(p->top_terms.empty());
    EXPECT_EQ(p->generated_at, base::Time());
    ASSERT_EQ(p->timeline.size(), 2u) << zone;
    EXPECT_EQ(p->timeline[0].month, "2026-01");
    EXPECT_EQ(p->timeline[0].terms, (std::vector<std::string>{"budget", "review"}));
    EXPECT_EQ(p->timeline[1].month, "2026-02");
    EXPECT_EQ(p->timeline[1].count, 1);
  }
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  EXPECT_EQ(log_->SemanticCollectionProfile("  ").error().message(), "collection id is required");
  EXPECT_TRUE(base::Is(log_->SemanticCollectionProfile("nope").error(), sqldb::kErrNoRows));
}

TEST_F(SemanticQueryTest, VisibleStatusAndSearchHidePrivateEntries) {
  const std::int64_t open = AddText("budget review open", UTCTime(2026, 2, 1), "notes");
  const std::int64_t hidden = AddText("budget review hidden", UTCTime(2026, 2, 1), "secret");
  Rebuild();
  AddText("budget later unindexed", UTCTime(2026, 2, 2), "notes");
  const PrivacyFilter filter = NewPrivacyFilter({"secret"}, {});
  auto s = log_->SemanticIndexStatusVisible(filter);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->history_items, 2);
  EXPECT_EQ(s->indexed_items, 1);
  EXPECT_EQ(s->stale_items, 0) << "a visible entry without a document is not stale";
  auto found = log_->SemanticSearchVisible("budget review", 5, filter);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].entry.id, open);
  auto all = log_->SemanticSearch("budget review", 5);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 2u);
  EXPECT_TRUE(base::Is(log_->SemanticRelatedHistoryByIDVisible(hidden, 5, filter).error(),
                       sqldb::kErrNoRows));
}

}  // namespace
}  // namespace talvor::history
