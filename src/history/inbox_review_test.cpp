/*
 * Tests the inbox review against a history log from the TextEntryTest fixture. Two table tests
 * cover MergeLimitedStrings and InboxReviewSuggestionReason without a database. The fixture tests
 * put entries in the inbox, file similar entries into collections and then call ReviewInbox or
 * ReviewInboxVisible. Text evidence is tested alone by deleting the profiles that filing builds,
 * and profile evidence by storing a hand-made profile vector. The JSON tests compare whole
 * marshalled strings, so they fix both the fields left out and the key order.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/strings.h"
#include "history/inbox_review.h"
#include "history/log.h"
#include "history/semantic_model.h"
#include "history/semantic_store.h"
#include "history/test_fixtures.h"

namespace talvor::history {
namespace {

using testfix::UTCTime;

class InboxReviewTest : public testfix::TextEntryTest {
 protected:
  // Uses EXPECT rather than ASSERT because gtest's ASSERT can only be used in functions returning
  // void; on failure it returns an empty id instead of stopping.
  std::string NewCollection(const std::string& name, bool is_private = false) {
    CollectionInput in = testfix::NamedCollection(name);
    in.is_private = is_private;
    auto c = log_->CreateCollection(in);
    EXPECT_TRUE(c.ok()) << c.error().message();
    return c.ok() ? c->id : "";
  }
  // "system" leaves the item in the inbox; "user" would take it out.
  void File(const std::string& collection, std::vector<std::int64_t> ids,
            const std::string& by = "user") {
    // ASSERT inside a void helper returns only from this helper, so the calling test goes on after
    // a failed filing.
    ASSERT_FALSE(log_->AddItemsToCollection(collection, ids, by).error);
  }
  std::int64_t AddToInbox(const std::string& text, const std::string& mode = "notes") {
    const std::int64_t id = AddText(text, UTCTime(2026, 2, 1), mode);
    // Filed by "system" so the entry stays an inbox item; TextEvidenceFromSimilarFiledEntries also
    // files an item elsewhere this way and relies on it staying in the inbox.
    File(std::string(kInboxCollectionID), {id}, "system");
    return id;
  }
  // Filing builds profiles; tests of the text evidence alone drop them.
  void DropProfiles() {
    // Deletes every stored profile, including those that filing just built, so only full-text
    // evidence can produce proposals.
    ASSERT_TRUE(log_->db().Exec("DELETE FROM semantic_collection_profiles").ok());
  }
  void StoreProfile(const std::string& collection, std::vector<double> vector,
                    std::vector<std::string> terms) {
    // Writes one profile with the given vector and top terms; the test fails unless the upsert
    // reports 1.
    auto r = UpsertSemanticCollectionProfileTx(log_->db(), collection, 1, vector, terms,
                                               "2026-03-01T09:00:00Z");
    ASSERT_TRUE(r.ok()) << r.error().message();
    ASSERT_EQ(*r, 1);
  }
  std::vector<InboxReviewItem> Review(int n) {
    // Gives an empty list after a recorded failure, so callers that index the result must check
    // its size first.
    auto r = log_->ReviewInbox(n);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : std::vector<InboxReviewItem>{};
  }
};

TEST(MergeLimitedStringsTest, Table) {
  using V = std::vector<std::string>;
  struct Case {
    V first, more;
    int limit;
    V want;
  };
  // The rows cover, in order: trimming plus case-insensitive duplicates across both lists, the
  // limit cutting the second list, blanks dropped, the limit cutting the first list, a limit of 0
  // returning the first list untouched, and non-ASCII case folding that keeps only the first
  // spelling.
  const Case cases[] = {
      {{"Budget", " review "}, {"budget", "REVIEW", "plan"}, 4, {"Budget", "review", "plan"}},
      {{"a", "b"}, {"c", "d", "e"}, 4, {"a", "b", "c", "d"}},
      {{"", "  ", "x"}, {"X", "y"}, 4, {"x", "y"}},
      {{"a", "b", "c"}, {"d"}, 2, {"a", "b"}},
      {{"a", "A", " a "}, {"b"}, 0, {"a", "A", " a "}},  // below 1: the first list as it is
      {{}, {"Über", "über", "ÜBER"}, 4, {"Über"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MergeLimitedStrings(c.first, c.more, c.limit), c.want) << c.limit;
  }
}

TEST(InboxReviewReasonTest, Table) {
  struct Case {
    std::vector<std::string> words;
    double text, profile;
    const char* want;
  };
  // The fourth row shows that equal scores give "Similar Content", because the profile reason
  // needs the text score to be strictly below the profile score. The last row has no evidence at
  // all.
  const Case cases[] = {
      {{"budget", "review"}, 0.5, 0.9, "Related Words: budget, review"},
      {{}, 0.1, 0.2, "Similar collection profile"},
      {{}, 0.3, 0.2, "Similar Content"},
      {{}, 0.2, 0.2, "Similar Content"},
      {{}, 0, 0, "Possible collection match"},
  };
  for (const Case& c : cases) {
    InboxReviewSuggestion s;
    s.related_words = c.words;
    s.components.text_score = c.text;
    s.components.profile_score = c.profile;
    EXPECT_EQ(InboxReviewSuggestionReason(s), c.want);
  }
}

TEST_F(InboxReviewTest, ItemCountsAndOrder) {
  std::vector<std::int64_t> inbox;
  for (int i = 0; i < 30; ++i) inbox.push_back(AddToInbox("note number " + std::to_string(i)));
  AddText("not in the inbox");
  struct Case {
    int asked;
    std::size_t want;
  };
  // With 30 inbox items: asking for 100 is capped at 25, asking for 0 or a negative count gives
  // the default of 10, and asking for 7 gives exactly 7.
  for (const Case& c : {Case{100, 25}, Case{0, 10}, Case{-3, 10}, Case{7, 7}}) {
    const auto items = Review(c.asked);
    ASSERT_EQ(items.size(), c.want) << c.asked;
    for (std::size_t i = 0; i < items.size(); ++i) {
      // `inbox` is in insertion order, so the first reviewed item must be inbox[29], the second
      // inbox[28], and so on.
      EXPECT_EQ(items[i].entry.id, inbox[inbox.size() - 1 - i]) << "newest first";
      // Only the inbox exists: nothing to propose, written as [].
      EXPECT_TRUE(items[i].local_suggestions.empty());
    }
  }
  // An empty local list is still written as [], while the empty AI list and the empty error are
  // left out.
  auto json = base::json::Marshal(ToJSON(Review(1)[0]));
  ASSERT_TRUE(json.ok());
  EXPECT_NE(json->find("\"local_suggestions\":[]"), std::string::npos) << *json;
  EXPECT_EQ(json->find("ai_suggestions"), std::string::npos);
  EXPECT_EQ(json->find("\"error\""), std::string::npos);
}

TEST_F(InboxReviewTest, TextEvidenceFromSimilarFiledEntries) {
  const std::string work = NewCollection("Work");
  const std::string home = NewCollection("Home");
  const std::string own = NewCollection("Own");
  const std::int64_t item = AddToInbox("budget review for the quarterly planning");
  // Own is never proposed because the item is already in it, even though the similar entry `a` is
  // filed there as well.
  File(own, {item}, "system");  // still in the inbox, but never proposed for Own
  const std::int64_t a = AddText("budget review meeting");
  const std::int64_t b = AddText("quarterly budget planning");
  const std::int64_t one_word = AddText("budget only");  // one match term: no evidence
  File(work, {a, b});
  File(own, {a});
  File(home, {one_word});
  DropProfiles();

  const auto items = Review(5);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0].local_suggestions.size(), 1u) << "neither Own nor Home";
  const InboxReviewSuggestion& s = items[0].local_suggestions[0];
  EXPECT_EQ(s.source, "local");
  EXPECT_EQ(s.collection_id, work);
  ASSERT_TRUE(s.collection.has_value());
  EXPECT_EQ(s.collection->name, "Work");
  EXPECT_EQ(s.collection->count, 2) << "the collection as listed for the review";
  EXPECT_EQ(s.components.matched_items, 2);
  EXPECT_EQ(s.components.profile_score, 0);
  EXPECT_GT(s.score, 0);
  // With profiles dropped and a sum below 1, the score is the text score alone and the confidence
  // equals it.
  EXPECT_EQ(s.score, s.components.text_score);
  EXPECT_EQ(s.confidence, s.score);
  // The same full-text evidence the collection suggestions sum.
  auto suggested = log_->SuggestCollectionsForEntry(item, 5);
  ASSERT_TRUE(suggested.ok());
  bool compared = false;
  // The review and the collection suggestions must agree: Work's score matches the suggestion
  // score exactly, and both count 2 matched entries.
  for (const CollectionSuggestion& cs : *suggested) {
    if (cs.collection.id != work) continue;
    EXPECT_DOUBLE_EQ(s.score, cs.score);
    EXPECT_EQ(cs.matched_items, 2);
    compared = true;
  }
  EXPECT_TRUE(compared);
  // Words of the first candidate first (the stronger one), then the second's new ones.
  EXPECT_LE(s.related_words.size(), 4u);
  EXPECT_EQ(s.reason, "Related Words: " + base::Join(s.related_words, ", "));
}

TEST_F(InboxReviewTest, ScoreAboveOneHasConfidenceOne) {
  const std::string work = NewCollection("Work");
  AddToInbox("budget review planning");
  std::vector<std::int64_t> similar;
  for (int i = 0; i < 8; ++i) similar.push_back(AddText("budget review planning " + std::to_string(i)));
  // Words that few entries have weigh more in the full-text scores.
  for (int i = 0; i < 40; ++i) AddText("garden flowers " + std::to_string(i));
  // All eight similar entries go into Work, so one proposal sums eight pieces of text evidence.
  File(work, similar);
  DropProfiles();
  const auto items = Review(1);
  ASSERT_EQ(items[0].local_suggestions.size(), 1u);
  const auto& s = items[0].local_suggestions[0];
  EXPECT_EQ(s.components.matched_items, 8);
  // The summed score passes 1 while the confidence is clamped to 1.
  EXPECT_GT(s.score, 1);
  EXPECT_EQ(s.confidence, 1);
}

TEST_F(InboxReviewTest, ProfileEvidenceThreshold) {
  // "budget" alone has the vector -1 in slot 8 and zeros elsewhere, so a profile with -x in
  // slot 8 has the similarity x.
  struct Case {
    double similarity;
    std::vector<std::string> top_terms;
    bool proposed;
    const char* reason;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {0.17, {"garden"}, false, "", {}},
      {0.18, {"garden"}, true, "Similar collection profile", {}},
      {0.18, {"garden", "budget"}, true, "Related Words: budget", {"budget"}},
  };
  int round = 0;
  for (const Case& c : cases) {
    // Clear empties the log so each row starts with no entries, collections or profiles. The round
    // number still gives each collection a fresh name.
    ASSERT_FALSE(log_->Clear());
    const std::string work = NewCollection("Work " + std::to_string(round++));
    AddToInbox("budget");
    std::vector<double> v(kSemanticDimensions, 0.0);
    v[8] = -c.similarity;
    // The top terms affect only the related words and the reason, as the second and third rows
    // show.
    StoreProfile(work, v, c.top_terms);
    const auto items = Review(1);
    ASSERT_EQ(items.size(), 1u);
    // At a similarity of 0.17 there is no proposal; at 0.18 there is one.
    if (!c.proposed) {
      EXPECT_TRUE(items[0].local_suggestions.empty()) << c.similarity;
      continue;
    }
    ASSERT_EQ(items[0].local_suggestions.size(), 1u) << c.similarity;
    const auto& s = items[0].local_suggestions[0];
    EXPECT_EQ(s.collection_id, work);
    // Both proposed rows expect the same score, so adding "budget" to the top terms changes the
    // words and the reason but not the score.
    EXPECT_DOUBLE_EQ(s.score, 0.063);
    EXPECT_DOUBLE_EQ(s.confidence, 0.063);
    EXPECT_EQ(s.components.profile_score, c.similarity);
    EXPECT_EQ(s.components.text_score, 0);
    EXPECT_EQ(s.reason, c.reason);
    EXPECT_EQ(s.related_words, c.words);
  }
}

TEST_F(InboxReviewTest, TiesGoByNameIgnoringCase) {
  // Byte order would put "Zeta" before "alpha".
  const std::string zeta = NewCollection("Zeta");
  const std::string alpha = NewCollection("alpha");
  AddToInbox("budget review planning");
  const std::int64_t similar = AddText("budget review planning again");
  File(zeta, {similar});
  File(alpha, {similar});
  DropProfiles();
  const auto items = Review(1);
  ASSERT_EQ(items[0].local_suggestions.size(), 2u);
  EXPECT_EQ(items[0].local_suggestions[0].collection_id, alpha);
  EXPECT_EQ(items[0].local_suggestions[1].collection_id, zeta);
  // The scores are equal, so the order comes from the names compared without case: "alpha" before
  // "Zeta".
  EXPECT_EQ(items[0].local_suggestions[0].score, items[0].local_suggestions[1].score);
}

TEST_F(InboxReviewTest, AFailingItemCarriesItsErrorAndTheOthersGoOn) {
  const std::string work = NewCollection("Work");
  const std::int64_t failing = AddToInbox("garden planting schedule");
  const std::int64_t fine = AddToInbox("budget review planning");
  // A similar entry that cannot be read: its mode snapshot no longer decodes.
  const std::int64_t broken = AddText("garden planting schedule notes", UTCTime(2026, 2, 1), "broken");
  const std::int64_t similar = AddText("budget review planning notes");
  File(work, {broken, similar});
  // The snapshot is corrupted after filing, so the failure shows only when the review reads the
  // similar entry of the garden item.
  ASSERT_TRUE(log_->db()
                  .Exec("UPDATE mode_snapshots SET vocabulary_json = 'not json' "
                        "WHERE mode_id = 'broken'")
                  .ok());
  const auto items = Review(5);
  ASSERT_EQ(items.size(), 2u);
  // `fine` was added after `failing`, so newest-first order puts it at index 0.
  EXPECT_EQ(items[0].entry.id, fine);
  EXPECT_TRUE(items[0].error.empty()) << items[0].error;
  ASSERT_FALSE(items[0].local_suggestions.empty());
  EXPECT_EQ(items[0].local_suggestions[0].collection_id, work);
  EXPECT_EQ(items[1].entry.id, failing);
  EXPECT_FALSE(items[1].error.empty());
  EXPECT_TRUE(items[1].local_suggestions.empty());
  auto json = base::json::Marshal(ToJSON(items[1]));
  ASSERT_TRUE(json.ok());
  // The error key follows the empty local list directly, because the keys are written in that
  // order.
  EXPECT_NE(json->find("\"local_suggestions\":[],\"error\":"), std::string::npos) << *json;
}

TEST_F(InboxReviewTest, PrivateInboxGivesAnEmptyVisibleReview) {
  const std::string work = NewCollection("Work");
  AddToInbox("budget review planning");
  File(work, {AddText("budget review planning notes")});
  // The inbox is marked private directly in the table, without any other change.
  ASSERT_TRUE(log_->db().Exec("UPDATE collections SET is_private = 1 WHERE id = 'inbox'").ok());
  // With a default PrivacyFilter the private inbox hides every item. The plain review below
  // ignores privacy and still proposes Work.
  auto visible = log_->ReviewInboxVisible(5, PrivacyFilter{});
  ASSERT_TRUE(visible.ok()) << visible.error().message();
  EXPECT_TRUE(visible->empty());
  const auto plain = Review(5);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].local_suggestions.size(), 1u);
}

TEST_F(InboxReviewTest, HiddenEntriesChangeNoVisibleProposal) {
  // The filter hides entries of the "secret" mode.
  const PrivacyFilter filter = NewPrivacyFilter({"secret"}, {});
  const std::string by_text = NewCollection("By text");
  const std::string by_profile = NewCollection("By profile");
  const std::string vault = NewCollection("Vault", true);
  const std::string open = NewCollection("Open");
  const std::int64_t item = AddToInbox("budget review planning");
  const std::int64_t hidden_inbox = AddToInbox("budget review secret", "secret");
  // A hidden similar entry is the only text evidence for "By text"; "By profile" has a visible
  // but unrelated member and a hidden similar one, so its stored profile knows the hidden words.
  const std::int64_t hidden = AddText("budget review planning hidden", UTCTime(2026, 2, 1), "secret");
  const std::int64_t unrelated = AddText("garden flowers");
  File(by_text, {hidden});
  File(by_profile, {unrelated, hidden});
  // Similar entries in a private collection (which hides them too) and in an open one.
  File(vault, {AddText("budget review planning private")});
  File(open, {AddText("budget review planning visible")});

  // The plain review ignores privacy. The hidden inbox item is the newest, so `item` sits at index
  // 1.
  const auto plain = Review(5);
  ASSERT_EQ(plain.size(), 2u);
  std::set<std::string> plain_ids;
  for (const auto& s : plain[1].local_suggestions) plain_ids.insert(s.collection_id);
  ASSERT_EQ(plain[1].entry.id, item);
  EXPECT_TRUE(plain_ids.contains(by_text));
  EXPECT_TRUE(plain_ids.contains(by_profile));
  EXPECT_TRUE(plain_ids.contains(vault));

  // In the visible review only Open is left. By text had only hidden evidence. By profile's
  // profile was built with a hidden member, and its visible member is unrelated. Vault is private.
  auto visible = log_->ReviewInboxVisible(5, filter);
  ASSERT_TRUE(visible.ok()) << visible.error().message();
  ASSERT_EQ(visible->size(), 1u) << "the hidden inbox item is not reviewed";
  EXPECT_EQ((*visible)[0].entry.id, item);
  EXPECT_NE(hidden_inbox, item);
  ASSERT_EQ((*visible)[0].local_suggestions.size(), 1u);
  const auto& s = (*visible)[0].local_suggestions[0];
  EXPECT_EQ(s.collection_id, open);
  // Open's only member is visible, so its profile counts; its text evidence is that one entry.
  EXPECT_EQ(s.components.matched_items, 1);
  // Starts at the first plain suggestion and is replaced by Open's suggestion once found.
  const auto* plain_open = &plain[1].local_suggestions[0];
  for (const auto& p : plain[1].local_suggestions) {
    if (p.collection_id == open) plain_open = &p;
  }
  // Hiding entries in other collections must leave Open's score and profile score exactly as in
  // the plain review.
  EXPECT_EQ(s.score, plain_open->score);
  EXPECT_EQ(s.components.profile_score, plain_open->components.profile_score);
  EXPECT_GT(s.components.profile_score, 0);
}

TEST(InboxReviewJSONTest, Forms) {
  InboxReviewSuggestion s;
  s.source = "ai";
  s.no_match = true;
  auto json = base::json::Marshal(ToJSON(s));
  ASSERT_TRUE(json.ok());
  // Components are written as {} even when all zero, zero and empty fields are left out, and
  // no_match appears only as true.
  EXPECT_EQ(*json, R"({"source":"ai","no_match":true,"components":{}})");
  s = {};
  s.source = "local";
  s.collection_id = "work";
  s.score = 1.25;
  s.confidence = 1;
  // Aggregate order is text score, profile score, matched items.
  s.components = {0.5, 0.75, 2};
  s.related_words = {"budget"};
  s.reason = "Related Words: budget";
  json = base::json::Marshal(ToJSON(s));
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json,
            R"({"source":"local","collection_id":"work","score":1.25,"confidence":1,)"
            R"("components":{"text_score":0.5,"profile_score":0.75,"matched_items":2},)"
            R"("related_words":["budget"],"reason":"Related Words: budget"})");
  InboxReviewAIStatus st;
  json = base::json::Marshal(ToJSON(st));
  ASSERT_TRUE(json.ok());
  // requested and available are always written, even when false.
  EXPECT_EQ(*json, R"({"requested":false,"available":false})");
  // Positional order is requested, available, provider, model, error.
  st = {true, true, "openai", "gpt", "boom"};
  json = base::json::Marshal(ToJSON(st));
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json,
            R"({"requested":true,"available":true,"provider":"openai","model":"gpt","error":"boom"})");
}

}  // namespace
}  // namespace talvor::history
