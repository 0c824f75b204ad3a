/*
 * Checks that Log's fast semantic search and related-entry queries give exactly the same results
 * as reference functions that score every stored document, and covers edge cases, searching during
 * concurrent rebuilds, local-time month buckets and privacy-filtered "Visible" variants. The
 * reference functions take a 96-dimension dot product clamped at zero and BM25 text scores, weight
 * them, add boosts for related entries, then sort by score, match-term count, newer time stamp and
 * higher id. The fixture supplies log_, clock_ and AddText. Documents exist only for entries added
 * before Rebuild, so an entry added after it has no document.
 */
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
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

// Adds Rebuild to the text-entry fixture. Tests call it after adding entries so that documents
// exist, and any entry added afterwards stays without one.
class SemanticQueryTest : public testfix::TextEntryTest {
 protected:
  void Rebuild() {
    auto r = log_->RebuildSemanticIndex(0);
    // ASSERT_TRUE in a void helper returns only from Rebuild, so the calling test keeps running
    // after a failed rebuild.
    ASSERT_TRUE(r.ok()) << r.error().message();
  }
};

// Reads every document, as the plain algorithm does.
std::vector<SemanticSearchResult> ReferenceSearch(Log& log, const std::string& q, int limit) {
  std::vector<SemanticSearchResult> out;
  // The query vector comes from the same model as the stored document vectors; the dot product
  // below reads 96 entries of both.
  const std::vector<double> qv = SemanticVector(q);
  auto text = SemanticBM25Scores(log.db(), q, 100);
  // A failed BM25 lookup counts as no text hits, so only embedding similarity can then place a
  // document.
  const auto text_scores = text.ok() ? *text : std::map<std::int64_t, double>{};
  // Up to 16 query terms; they are used only for match_terms and the reason text, not for the
  // score.
  const auto terms = SemanticTopTerms(q, 16);
  auto docs = LoadSemanticDocuments(log.db());
  EXPECT_TRUE(docs.ok());
  for (const SemanticDocument& d : *docs) {
    auto e = log.ByID(d.history_id);
    // Documents whose entry was deleted after the rebuild are skipped here, as in the fast path.
    if (!e.ok()) continue;
    double emb = 0;
    for (int i = 0; i < 96; ++i) emb += qv[i] * d.vector[i];
    // Negative similarity is clamped to zero, so opposite vectors add nothing rather than lowering
    // the score.
    if (emb < 0) emb = 0;
    auto it = text_scores.find(d.history_id);
    const double ts = it == text_scores.end() ? 0 : it->second;
    // A document with neither embedding nor text similarity is left out entirely instead of being
    // listed with score 0.
    if (emb == 0 && ts == 0) continue;
    SemanticSearchResult r;
    r.entry = *e;
    r.embedding_similarity = emb;
    r.text_similarity = ts;
    r.match_terms = OverlappingTerms(terms, CanonicalSearchableText(*e));
    r.reason = SemanticReason(r.match_terms, emb, ts);
    // Embedding similarity is weighted three to one, e.g. emb 0.8 and ts 0.4 give 0.6 + 0.1 = 0.7.
    r.score = 0.75 * emb + 0.25 * ts;
    out.push_back(r);
  }
  // Order: higher score, then more match terms, then newer time stamp. On an equal time stamp the
  // higher id comes first.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.match_terms.size() != b.match_terms.size()) return a.match_terms.size() > b.match_terms.size();
    if (a.entry.timestamp == b.entry.timestamp) return a.entry.id > b.entry.id;
    return a.entry.timestamp.After(b.entry.timestamp);
  });
  // The whole list is scored and sorted first and cut to the limit only afterwards, which is what
  // the fast search must reproduce.
  if (out.size() > static_cast<std::size_t>(limit)) out.resize(limit);
  return out;
}

TEST_F(SemanticQueryTest, FastSearchEqualsReadingEverything) {
  const std::vector<std::string> words = {"budget", "review", "meeting", "travel", "hiring",
                                          "report", "garden", "invoice", "design", "launch",
                                          "summer", "planning"};
  // A fixed seed makes the 300 texts, their days and the deleted ids the same on every run.
  std::mt19937 rng(7);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 300; ++i) {
    std::string text;
    // Each text has 2 to 5 words drawn from the twelve, with repeats allowed.
    const int n = 2 + static_cast<int>(rng() % 4);
    for (int w = 0; w < n; ++w) text += words[rng() % words.size()] + " ";
    // Repeated time stamps make the id tie-break matter.
    ids.push_back(AddText(text, UTCTime(2026, 1, 1 + static_cast<int>(rng() % 20))));
  }
  // Rebuild before the deletes, so the index still holds documents for entries that no longer
  // exist.
  Rebuild();
  // Entries gone after the rebuild are skipped by both.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(log_->Delete(ids[rng() % ids.size()]).ok());
  // Four queries times four limits. The small limits test the cut at the limit, and 40 tests a
  // longer ranked list.
  for (const std::string q : {"budget review", "travel", "summer planning hiring", "garden"}) {
    for (int limit : {1, 3, 10, 40}) {
      auto fast = log_->SemanticSearch(q, limit);
      ASSERT_TRUE(fast.ok()) << fast.error().message();
      const auto want = ReferenceSearch(*log_, q, limit);
      // Sizes must match exactly, so the fast path must drop the same zero-score and deleted
      // entries.
      ASSERT_EQ(fast->size(), want.size()) << q << " " << limit;
      for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ((*fast)[i].entry.id, want[i].entry.id) << q << " " << limit << " #" << i;
        // EXPECT_EQ on doubles requires bit-for-bit equality, so the fast path must compute the
        // score with the same arithmetic.
        EXPECT_EQ((*fast)[i].score, want[i].score);
        EXPECT_EQ((*fast)[i].match_terms, want[i].match_terms);
        EXPECT_EQ((*fast)[i].reason, want[i].reason);
      }
    }
  }
}

// Related entries by reading every document, as the plain algorithm does.
std::vector<SemanticRelatedHistoryEntry> ReferenceRelated(Log& log, std::int64_t id, int limit,
                                                          const base::Time& now) {
  std::vector<SemanticRelatedHistoryEntry> out;
  auto given = log.ByID(id);
  EXPECT_TRUE(given.ok());
  // Its text serves both as the BM25 query and, when no document is stored, as the source of its
  // vector.
  const std::string& text = CanonicalSearchableText(*given);
  auto stored = SemanticDocumentVector(log.db(), id);
  EXPECT_TRUE(stored.ok());
  // The stored vector when the entry has a document, otherwise one computed from its text;
  // `**stored` unwraps the Result and then the optional.
  const std::vector<double> gv = *stored ? **stored : SemanticVector(text);
  // A limit below 1 becomes 5, which is why a limit of 0 at RelatedEntriesAndBoosts still yields
  // all three candidates.
  if (limit < 1) limit = 5;
  auto bm25 = SemanticBM25Scores(log.db(), text, CandidateLimit(limit));
  const auto text_scores = bm25.ok() ? *bm25 : std::map<std::int64_t, double>{};
  const auto terms = SemanticTopTerms(text, 16);
  auto docs = LoadSemanticDocuments(log.db());
  EXPECT_TRUE(docs.ok());
  // The given id is included so that its own collections are known even when it has no document.
  std::vector<std::int64_t> all_ids = {id};
  for (const SemanticDocument& d : *docs) all_ids.push_back(d.history_id);
  auto collections = log.CollectionsForHistoryIDs(all_ids);
  EXPECT_TRUE(collections.ok());
  std::set<std::string> own;
  // Collection ids of the given entry; a candidate's boost counts only memberships found in this
  // set.
  for (const Collection& c : (*collections)[id]) own.insert(c.id);
  for (const SemanticDocument& d : *docs) {
    // The given entry never relates to itself, even though its document may be in the list.
    if (d.history_id == id) continue;
    auto e = log.ByID(d.history_id);
    if (!e.ok()) continue;
    double emb = 0;
    for (int i = 0; i < 96; ++i) emb += gv[i] * d.vector[i];
    if (emb < 0) emb = 0;
    auto it = text_scores.find(d.history_id);
    const double ts = it == text_scores.end() ? 0 : it->second;
    if (emb == 0 && ts == 0) continue;
    SemanticRelatedHistoryEntry r;
    r.entry = *e;
    r.embedding_similarity = emb;
    r.text_similarity = ts;
    r.match_terms = OverlappingTerms(terms, CanonicalSearchableText(*e));
    // Mode, source and recency boosts are added to the score after weighting and are not scaled.
    r.same_mode_boost = RelatedSameModeScore(*given, *e);
    r.same_source_boost = RelatedSameSourceScore(*given, *e);
    // Recency is measured against the passed `now`, so the caller must use the same clock as the
    // fast path.
    r.recent_item_boost = RelatedRecentItemScore(now, e->timestamp);
    for (const Collection& c : (*collections)[d.history_id]) {
      if (own.contains(c.id)) ++r.shared_collections;
    }
    if (r.shared_collections > 0) {
      // One shared collection gives 0.12 and each further one adds 0.03, capped at 0.18: 2 → 0.15,
      // 3 → 0.18, 4 → min(0.18, 0.21) = 0.18.
      r.shared_collection_boost = std::min(0.18, 0.12 + 0.03 * (r.shared_collections - 1));
    }
    r.reason = SemanticReason(r.match_terms, emb, ts);
    // Text similarity weighs more here than in search, e.g. emb 0.6, ts 0.4, mode boost 0.08 and
    // two shared collections give 0.33 + 0.18 + 0.08 + 0.15 = 0.74.
    r.score = 0.55 * emb + 0.45 * ts;
    r.score += r.same_mode_boost;
    r.score += r.same_source_boost;
    r.score += r.recent_item_boost;
    r.score += r.shared_collection_boost;
    out.push_back(r);
  }
  // The same ordering as ReferenceSearch, applied to the boosted score.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.match_terms.size() != b.match_terms.size()) return a.match_terms.size() > b.match_terms.size();
    if (a.entry.timestamp == b.entry.timestamp) return a.entry.id > b.entry.id;
    return a.entry.timestamp.After(b.entry.timestamp);
  });
  if (out.size() > static_cast<std::size_t>(limit)) out.resize(limit);
  return out;
}

TEST_F(SemanticQueryTest, FastRelatedEqualsReadingEverything) {
  // A wide vocabulary spreads the similarities, so the boosts decide many places.
  std::vector<std::string> words;
  // Forty distinct words of the form k + two letters + x, e.g. i = 27 gives "kbbx".
  for (int i = 0; i < 40; ++i) words.push_back(std::string("k") + char('a' + i % 26) + char('a' + i / 26) + "x");
  const std::vector<std::string> modes = {"notes", "email", "code"};
  std::mt19937 rng(11);
  std::vector<std::string> cs;
  for (const char* n : {"A", "B", "C", "D"}) {
    // Four collections whose ids are kept for the random memberships below.
    cs.push_back(log_->CreateCollection(testfix::NamedCollection(n))->id);
  }
  std::vector<std::int64_t> ids;
  // Half the texts repeat one of three, so long runs of candidates tie before their boosts.
  std::vector<std::string> repeated(3);
  for (std::string& t : repeated) {
    for (int w = 0; w < 4; ++w) t += words[rng() % words.size()] + " ";
  }
  for (int i = 0; i < 300; ++i) {
    std::string text;
    // About half the entries reuse one of the three fixed texts; the rest get 3 to 8 random words.
    if (rng() % 2 == 0) {
      text = repeated[rng() % repeated.size()];
    } else {
      const int n = 3 + static_cast<int>(rng() % 6);
      for (int w = 0; w < n; ++w) text += words[rng() % words.size()] + " ";
    }
    // Times from a month back up to the clock's day, so the recency boost varies; repeats make
    // the id tie-break matter.
    const base::Time at = UTCTime(2026, 2, 1 + static_cast<int>(rng() % 28));
    // The mode is drawn from three, so the same-mode boost varies among candidates.
    ids.push_back(AddText(text, at, modes[rng() % modes.size()]));
  }
  // Memberships give every shared-collection boost from none to the largest.
  for (std::size_t c = 0; c < cs.size(); ++c) {
    std::vector<std::int64_t> members;
    for (std::int64_t id : ids) {
      // Each entry joins each collection with even odds, so two entries can share anywhere from 0
      // to 4 collections.
      if (rng() % 2 == 0) members.push_back(id);
    }
    // AddItemsToCollection reports failure through its error field, which must be empty.
    ASSERT_FALSE(log_->AddItemsToCollection(cs[c], members, "user").error);
  }
  Rebuild();
  // The same id may be drawn twice, so up to ten entries are removed after the rebuild.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(log_->Delete(ids[rng() % ids.size()]).ok());
  // One given entry without a document: its vector comes from its text.
  const std::int64_t unindexed = AddText(words[0] + " " + words[1] + " " + words[2], UTCTime(2026, 2, 27));
  // Membership in cs[0] lets the unindexed entry also collect shared-collection boosts.
  ASSERT_FALSE(log_->AddItemsToCollection(cs[0], std::vector<std::int64_t>{unindexed}, "user").error);

  std::vector<std::int64_t> given = {unindexed};
  // Five random given ids besides the unindexed one; any deleted among them is skipped at the loop
  // head.
  for (int i = 0; i < 5; ++i) given.push_back(ids[rng() % ids.size()]);
  bool boosted = false;
  for (std::int64_t id : given) {
    if (!log_->ByID(id).ok()) continue;  // deleted above
    for (int limit : {1, 3, 5, 20}) {
      auto fast = log_->SemanticRelatedHistoryByID(id, limit);
      ASSERT_TRUE(fast.ok()) << fast.error().message();
      // The fixture clock's time is passed so that the reference recency boost matches the fast
      // path.
      const auto want = ReferenceRelated(*log_, id, limit, clock_.Now());
      ASSERT_EQ(fast->size(), want.size()) << id << " " << limit;
      for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& got = (*fast)[i];
        EXPECT_EQ(got.entry.id, want[i].entry.id) << id << " " << limit << " #" << i;
        EXPECT_EQ(got.score, want[i].score);
        EXPECT_EQ(got.shared_collections, want[i].shared_collections);
        EXPECT_EQ(got.recent_item_boost, want[i].recent_item_boost);
        EXPECT_EQ(got.match_terms, want[i].match_terms);
        EXPECT_EQ(got.reason, want[i].reason);
        // Only the 0.18 cap exceeds 0.17, since the next lower boost is 0.15.
        boosted = boosted || got.shared_collection_boost > 0.17;
      }
    }
  }
  EXPECT_TRUE(boosted) << "the fixture should reach the largest shared-collection boost";
}

// Past the first batch of candidates, an entry with a lower score before its boosts can
// still take the first place.
TEST_F(SemanticQueryTest, RelatedReadsOnWhileBoostsCanStillWin) {
  std::vector<std::string> cs;
  for (const char* n : {"A", "B", "C"}) {
    cs.push_back(log_->CreateCollection(testfix::NamedCollection(n))->id);
  }
  const base::Time at = UTCTime(2026, 2, 20);
  // Equal texts: the full-text hits (50 for a limit of 1) go to the newest ids, so the boosted
  // copy has no text score and comes after the older copies before its boosts.
  for (int i = 0; i < 15; ++i) AddText("budget review quarterly", at, "email");
  // The boosted copy shares the given entry's "notes" mode, and below it joins all three of the
  // given entry's collections.
  const std::int64_t boosted = AddText("budget review quarterly", at, "notes");
  for (int i = 0; i < 49; ++i) AddText("budget review quarterly", at, "email");
  // The given entry has the newest id, added after all copies.
  const std::int64_t given = AddText("budget review quarterly", at, "notes");
  for (const std::string& c : cs) {
    ASSERT_FALSE(
        log_->AddItemsToCollection(c, std::vector<std::int64_t>{given, boosted}, "user").error);
  }
  Rebuild();
  // Limit 1 is the case where the fast path must read past its first candidates to find the
  // boosted entry.
  auto fast = log_->SemanticRelatedHistoryByID(given, 1);
  ASSERT_TRUE(fast.ok()) << fast.error().message();
  ASSERT_EQ(fast->size(), 1u);
  EXPECT_EQ((*fast)[0].entry.id, boosted);
  // Zero text similarity confirms the winner was outside the full-text hits and won through its
  // boosts.
  EXPECT_EQ((*fast)[0].text_similarity, 0);
  const auto want = ReferenceRelated(*log_, given, 1, clock_.Now());
  ASSERT_EQ(want.size(), 1u);
  // The reference agrees on the exact score, not just on the winner.
  EXPECT_EQ((*fast)[0].score, want[0].score);
}

TEST_F(SemanticQueryTest, SearchEdges) {
  const std::int64_t older = AddText("budget review", UTCTime(2026, 1, 1));
  const std::int64_t newer = AddText("budget review", UTCTime(2026, 1, 2));
  // Same time stamp as `newer` but a higher id, so it ranks ahead of `newer`.
  const std::int64_t same_a = AddText("budget review", UTCTime(2026, 1, 2));
  // Same words plus two more, which lowers its score below the three plain copies.
  AddText("other budget review words", UTCTime(2026, 1, 3));
  // Twelve more "budget" entries so that a search for "budget" has more than ten hits.
  for (int i = 0; i < 12; ++i) AddText("budget item " + std::to_string(i));
  Rebuild();
  // Added after the rebuild, so it has no document and must not appear in any result.
  const std::int64_t unindexed = AddText("budget review unindexed");
  // A blank query returns an empty result, not an error.
  auto blank = log_->SemanticSearch("   ", 5);
  ASSERT_TRUE(blank.ok());
  EXPECT_TRUE(blank->empty());
  // A query made only of such common words also yields an empty result, not an error.
  auto stop = log_->SemanticSearch("the and to", 5);
  ASSERT_TRUE(stop.ok());
  EXPECT_TRUE(stop->empty());
  // A limit of 0 falls back to the default count.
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
  // The reason text lists the query words the entry contains, in query order.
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
  // `given` and `three` share all three collections, and `two` shares A and B, so the expected
  // boosts are 0.18 and 0.15.
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(log_->AddItemsToCollection(cs[i], std::vector<std::int64_t>{given, three}, "user").error);
  }
  for (int i = 0; i < 2; ++i) {
    ASSERT_FALSE(log_->AddItemsToCollection(cs[i], std::vector<std::int64_t>{two}, "user").error);
  }
  Rebuild();
  // Limit 0 acts as 5, and only three other entries exist, so three come back.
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
  // All four entries were added with the fixture's default mode, so `none` still gets the
  // same-mode boost.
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
  // `fresh` was added after the rebuild, so its vector is computed from its text.
  auto from_text = log_->SemanticRelatedHistoryByID(fresh, 2);
  ASSERT_TRUE(from_text.ok());
  EXPECT_EQ(from_text->size(), 2u);
  // An unknown id reports kErrNoRows rather than an empty list.
  EXPECT_TRUE(base::Is(log_->SemanticRelatedHistoryByID(99999, 2).error(), sqldb::kErrNoRows));
}

TEST_F(SemanticQueryTest, SearchBesideARebuild) {
  // 200 indexed entries ensure each search below has at least five hits.
  for (int i = 0; i < 200; ++i) AddText("budget review number " + std::to_string(i));
  Rebuild();
  // Five full rebuilds run on another thread while this thread searches. Every search must succeed
  // and still find five entries, so a search can never see a partial index.
  std::thread rebuilder([&] {
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(log_->RebuildSemanticIndex(0).ok());
  });
  for (int i = 0; i < 20; ++i) {
    auto r = log_->SemanticSearch("budget review", 5);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->size(), 5u);
  }
  // The lambda captures by reference, so the thread must be joined before the test ends.
  rebuilder.join();
}

TEST_F(SemanticQueryTest, InboxProfileAndTimelineInLocalMonths) {
  std::optional<std::string> saved;
  // The TZ value is saved so that it can be restored after the loop changes the process time zone.
  if (const char* tz = std::getenv("TZ")) saved = tz;
  for (const char* zone : {"America/New_York", "Asia/Tokyo"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    // Clear returns an error value, which must be empty, so each zone starts from an empty log.
    ASSERT_FALSE(log_->Clear());
    // Stored in UTC; the months are those of the local clock.
    const base::Time late = base::Date(2026, 1, 31, 23, 30, 0, 0, base::Location::kLocal).UTC();
    const base::Time early = base::Date(2026, 2, 1, 0, 30, 0, 0, base::Location::kLocal).UTC();
    const std::int64_t a = AddText("budget review", late);
    const std::int64_t b = AddText("garden plans", early);
    const std::string inbox(kInboxCollectionID);
    ASSERT_FALSE(log_->AddItemsToCollection(inbox, std::vector<std::int64_t>{a, b}, "system").error);
    Rebuild();
    // The padded id still resolves to the inbox.
    auto p = log_->SemanticCollectionProfile(" inbox ");
    ASSERT_TRUE(p.ok()) << p.error().message();
    EXPECT_EQ(p->item_count, 2) << zone;
    // The inbox has no top terms and no generation time, matching BuildSemanticCollectionProfile,
    // which builds no profile for the inbox.
    EXPECT_TRUE(p->top_terms.empty());
    EXPECT_EQ(p->generated_at, base::Time());
    ASSERT_EQ(p->timeline.size(), 2u) << zone;
    EXPECT_EQ(p->timeline[0].month, "2026-01");
    // Each bucket carries its own month's terms, here only those of entry a.
    EXPECT_EQ(p->timeline[0].terms, (std::vector<std::string>{"budget", "review"}));
    EXPECT_EQ(p->timeline[1].month, "2026-02");
    EXPECT_EQ(p->timeline[1].count, 1);
  }
  // TZ is restored, or unset if it was not set, and tzset is called again so the rest of the
  // process uses it.
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  // The plain form rejects a blank id with a message, while the visible form reports kErrNoRows
  // (see the loop at the end).
  EXPECT_EQ(log_->SemanticCollectionProfile("  ").error().message(), "collection id is required");
  EXPECT_TRUE(base::Is(log_->SemanticCollectionProfile("nope").error(), sqldb::kErrNoRows));
}

TEST_F(SemanticQueryTest, VisibleStatusAndSearchHidePrivateEntries) {
  const std::int64_t open = AddText("budget review open", UTCTime(2026, 2, 1), "notes");
  // The mode "secret" is hidden by the filter built below.
  const std::int64_t hidden = AddText("budget review hidden", UTCTime(2026, 2, 1), "secret");
  Rebuild();
  // Visible but added after the rebuild, so it counts as a history item without a document.
  AddText("budget later unindexed", UTCTime(2026, 2, 2), "notes");
  const PrivacyFilter filter = NewPrivacyFilter({"secret"}, {});
  auto s = log_->SemanticIndexStatusVisible(filter);
  ASSERT_TRUE(s.ok()) << s.error().message();
  // Two visible entries (open and the unindexed one), of which only `open` is indexed. The hidden
  // entry is excluded from both counts.
  EXPECT_EQ(s->history_items, 2);
  EXPECT_EQ(s->indexed_items, 1);
  EXPECT_EQ(s->stale_items, 0) << "a visible entry without a document is not stale";
  auto found = log_->SemanticSearchVisible("budget review", 5, filter);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].entry.id, open);
  // Without a filter, both indexed entries are found.
  auto all = log_->SemanticSearch("budget review", 5);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 2u);
  // A hidden given entry is reported as missing rather than as an empty list.
  EXPECT_TRUE(base::Is(log_->SemanticRelatedHistoryByIDVisible(hidden, 5, filter).error(),
                       sqldb::kErrNoRows));
}

TEST_F(SemanticQueryTest, VisibleProfileIsComputedFromVisibleMembersOnly) {
  const std::string work = log_->CreateCollection(testfix::NamedCollection("Work"))->id;
  CollectionInput vault_in = testfix::NamedCollection("Vault");
  // A private collection; its members are hidden by the filter even when their mode is visible.
  vault_in.is_private = true;
  const std::string vault = log_->CreateCollection(vault_in)->id;
  const std::int64_t a = AddText("budget review", UTCTime(2026, 1, 10), "notes");
  const std::int64_t b = AddText("budget plans", UTCTime(2026, 2, 10), "notes");
  const std::int64_t secret = AddText("salary secrets salary", UTCTime(2026, 2, 11), "secret");
  ASSERT_FALSE(log_->AddItemsToCollection(work, std::vector<std::int64_t>{a, b, secret}, "user").error);
  // `a` is in both Work and the private Vault.
  ASSERT_FALSE(log_->AddItemsToCollection(vault, std::vector<std::int64_t>{a}, "user").error);
  const std::string inbox(kInboxCollectionID);
  // The inbox holds `b` and the hidden `secret`.
  ASSERT_FALSE(log_->AddItemsToCollection(inbox, std::vector<std::int64_t>{b, secret}, "system").error);
  Rebuild();
  const PrivacyFilter filter = NewPrivacyFilter({"secret"}, {});

  // The stored profile knows the hidden member; the visible one never reads it.
  auto stored = log_->SemanticCollectionProfile(work);
  ASSERT_TRUE(stored.ok()) << stored.error().message();
  EXPECT_EQ(stored->item_count, 3);
  // The stored profile was built from all three members, so the hidden entry's word is among its
  // top terms.
  EXPECT_NE(std::find(stored->top_terms.begin(), stored->top_terms.end(), "salary"),
            stored->top_terms.end());
  ASSERT_NE(stored->generated_at, base::Time());

  // a is a member of the private Vault, so the zero filter hides it as well.
  auto p = log_->SemanticCollectionProfileVisible(" " + work + " ", filter);
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(p->collection.id, work);
  EXPECT_EQ(p->model_id, "local-hash-v1");
  EXPECT_EQ(p->provider, "talvor-local");
  EXPECT_EQ(p->dimensions, 96);
  EXPECT_EQ(p->item_count, 1);
  EXPECT_EQ(p->top_terms, (std::vector<std::string>{"budget", "plan"}));
  // The visible profile is computed from visible members on the fly, so it has no generation time.
  EXPECT_EQ(p->generated_at, base::Time()) << "no stored profile is read";
  ASSERT_EQ(p->timeline.size(), 1u);
  EXPECT_EQ(p->timeline[0].month, "2026-02");
  EXPECT_EQ(p->timeline[0].count, 1);
  EXPECT_EQ(p->timeline[0].terms, (std::vector<std::string>{"budget", "plan"}));

  // The inbox is computed the same way, terms included.
  auto in = log_->SemanticCollectionProfileVisible(inbox, filter);
  ASSERT_TRUE(in.ok()) << in.error().message();
  EXPECT_EQ(in->item_count, 1);
  EXPECT_EQ(in->top_terms, (std::vector<std::string>{"budget", "plan"}));

  // The private collection, an unknown id and a blank id all report kErrNoRows in the visible
  // form.
  for (const std::string& id : {vault, std::string("nope"), std::string("  ")}) {
    EXPECT_TRUE(base::Is(log_->SemanticCollectionProfileVisible(id, filter).error(),
                         sqldb::kErrNoRows))
        << "\"" << id << "\"";
  }
}

}  // namespace
}  // namespace talvor::history
