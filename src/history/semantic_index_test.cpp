/*
 * Drives the Log's semantic index through a fixture that adds text entries, creates and files
 * collections, reads the status and counts profile rows. The tests cover how rebuild limits and
 * later edits change the indexed and stale counts, and how a rebuild over an empty history leaves
 * no rows. They check that rows deleted inside the rebuild transaction through the test hook are
 * skipped, and that collection profiles follow filing, removal and explicit refreshes. A corrupted
 * stored vector must make the search and every loader fail.
 */
#include <algorithm>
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

class SemanticTest : public testfix::TextEntryTest {
 protected:
  std::string Collection(const std::string& name) {
    auto c = log_->CreateCollection(testfix::NamedCollection(name));
    EXPECT_TRUE(c.ok());
    // An empty id on failure lets the test go on and fail at its later checks.
    return c.ok() ? c->id : "";
  }
  void File(const std::string& collection, std::vector<std::int64_t> ids) {
    MembershipChange ch = log_->AddItemsToCollection(collection, ids, "user");
    ASSERT_FALSE(ch.error) << ch.error.message();
  }
  SemanticIndexStatus Status() {
    auto s = log_->SemanticIndexStatus();
    EXPECT_TRUE(s.ok()) << s.error().message();
    return s.ok() ? *s : SemanticIndexStatus{};
  }
  // Counts rows for the collection across every model; -1 remains when the query fails.
  std::int64_t ProfileRows(const std::string& id) {
    std::int64_t n = -1;
    (void)log_->db()
        .QueryRow("SELECT count(*) FROM semantic_collection_profiles WHERE collection_id = ?", id)
        .Scan(n);
    return n;
  }
};

// Three entries with limit 2: two documents are written and one entry stays stale, and the limit
// leaves out the oldest. The generated time equals the fixture clock's Now.
TEST_F(SemanticTest, StatusAndRebuildCounts) {
  const std::int64_t oldest = AddText("budget review for the quarter");
  AddText("meeting notes about hiring");
  AddText("travel plans for the summer");
  auto built = log_->RebuildSemanticIndex(2);
  ASSERT_TRUE(built.ok()) << built.error().message();
  EXPECT_EQ(built->indexed_items, 2);
  EXPECT_EQ(built->status.history_items, 3);
  EXPECT_EQ(built->status.indexed_items, 2);
  EXPECT_EQ(built->status.stale_items, 1);
  EXPECT_EQ(built->status.model_id, "local-hash-v1");
  EXPECT_EQ(built->status.provider, "talvor-local");
  EXPECT_EQ(built->status.last_generated_at, clock_.Now());
  auto v = SemanticDocumentVector(log_->db(), oldest);
  ASSERT_TRUE(v.ok());
  EXPECT_FALSE(v->has_value()) << "the oldest entry lies beyond the limit";

  AddText("a new entry arrives");
  // The unindexed oldest entry and the new one make two stale items.
  EXPECT_EQ(Status().stale_items, 2);
  built = log_->RebuildSemanticIndex(0);
  ASSERT_TRUE(built.ok());
  // All four are written, since the upsert counts the rewrite of an existing document as a written
  // row.
  EXPECT_EQ(built->indexed_items, 4);
  EXPECT_EQ(built->status.stale_items, 0);

  // A document built from another text than the entry's current one is stale.
  ASSERT_TRUE(log_->db().Exec("UPDATE semantic_documents SET content_hash = 'x' WHERE history_id = ?",
                              oldest).ok());
  EXPECT_EQ(Status().stale_items, 1);
  // Rows of another model are neither counted nor read.
  ASSERT_TRUE(log_->db().Exec("UPDATE semantic_documents SET model_id = 'other' WHERE history_id = ?",
                              oldest).ok());
  // Once relabelled with another model id, the oldest document leaves the indexed count of 4 - 1 =
  // 3, and the loader skips it too.
  EXPECT_EQ(Status().indexed_items, 3);
  auto docs = LoadSemanticDocuments(log_->db());
  ASSERT_TRUE(docs.ok());
  EXPECT_EQ(docs->size(), 3u);
}

// Deleting the only entry leaves a rebuild with nothing to write. Its document and the Work
// profile are both removed, and the generated time falls back to zero.
TEST_F(SemanticTest, RebuildOfAnEmptyHistory) {
  const std::int64_t id = AddText("budget review");
  const std::string work = Collection("Work");
  File(work, {id});
  ASSERT_TRUE(log_->RebuildSemanticIndex(0).ok());
  ASSERT_FALSE(log_->Delete(id).error());
  auto built = log_->RebuildSemanticIndex(0);
  ASSERT_TRUE(built.ok()) << built.error().message();
  EXPECT_EQ(built->indexed_items, 0);
  EXPECT_EQ(built->collection_profiles, 0);
  EXPECT_EQ(built->status.history_items, 0);
  EXPECT_EQ(built->status.indexed_items, 0);
  EXPECT_EQ(built->status.collection_profiles, 0);
  EXPECT_EQ(built->status.last_generated_at, base::Time());
}

// The hook deletes b and the Gone collection inside the transaction, after both were prepared.
// Only a's document and Work's profile are written.
TEST_F(SemanticTest, EntryDeletedDuringRebuildIsSkipped) {
  const std::int64_t a = AddText("budget review");
  const std::int64_t b = AddText("budget planning");
  const std::string work = Collection("Work");
  File(work, {a});
  const std::string gone = Collection("Gone");
  File(gone, {b});
  log_->SetSemanticRebuildHookForTest([&](sqldb::Queryer& tx) {
    // As if another process had deleted them after the rebuild read them.
    ASSERT_TRUE(tx.Exec("DELETE FROM transcriptions WHERE id = ?", b).ok());
    ASSERT_TRUE(tx.Exec("DELETE FROM collections WHERE id = ?", gone).ok());
  });
  auto built = log_->RebuildSemanticIndex(0);
  log_->SetSemanticRebuildHookForTest(nullptr);
  ASSERT_TRUE(built.ok()) << built.error().message();
  EXPECT_EQ(built->indexed_items, 1);
  EXPECT_EQ(built->collection_profiles, 1);
  EXPECT_EQ(built->status.indexed_items, 1);
  EXPECT_EQ(ProfileRows(work), 1);
}

TEST_F(SemanticTest, ProfilesFollowMembership) {
  const std::int64_t a = AddText("budget review budget");
  const std::int64_t b = AddText("budget planning");
  const std::string work = Collection("Work");
  File(work, {a, b});
  EXPECT_EQ(ProfileRows(work), 1) << "filing refreshes the profile";
  auto vectors = SemanticCollectionProfileVectors(log_->db());
  ASSERT_TRUE(vectors.ok());
  ASSERT_TRUE(vectors->contains(work));
  EXPECT_EQ((*vectors)[work].top_terms, (std::vector<std::string>{"budget", "plann", "review"}));
  std::vector<double> want = SemanticVector("budget review budget");
  const std::vector<double> vb = SemanticVector("budget planning");
  // A profile's vector is the normalized slot-by-slot sum of its members' vectors.
  for (int i = 0; i < 96; ++i) want[i] += vb[i];
  NormalizeSemanticVector(want);
  EXPECT_EQ((*vectors)[work].vector, want);

  ASSERT_FALSE(log_->RemoveItemsFromCollection(work, std::vector<std::int64_t>{a, b}).error);
  // Removing the last member deletes the profile.
  EXPECT_EQ(ProfileRows(work), 0) << "the last member left";

  const std::string inbox(kInboxCollectionID);
  File(inbox, {a});
  // A hand-made inbox profile shows that a refresh leaves the inbox alone.
  ASSERT_TRUE(log_->db().Exec("INSERT INTO semantic_collection_profiles (collection_id, "
                              "model_id, provider, dimensions, item_count, vector_json, "
                              "generated_at) VALUES ('inbox', 'local-hash-v1', 'talvor-local', "
                              "96, 1, '[]', 'x')").ok());
  struct Case {
    std::vector<std::string> ids;
    std::int64_t written;
  };
  // Work is filed again so that refreshing it has something to write.
  File(work, {a});
  // Each case lists the ids given and the upserts expected. The inbox and a blank id are skipped.
  // A padded id, its trimmed repeat and a blank id give one upsert. An unknown id is a deletion,
  // which counts 0.
  for (const Case& c : std::vector<Case>{{{"inbox"}, 0},
                                         {{""}, 0},
                                         {{" " + work + " ", work, "  "}, 1},
                                         {{"unknown"}, 0}}) {
    auto n = log_->RefreshSemanticCollectionProfiles(c.ids);
    ASSERT_TRUE(n.ok()) << n.error().message();
    EXPECT_EQ(*n, c.written) << c.ids[0];
  }
  EXPECT_EQ(ProfileRows("inbox"), 1) << "the inbox is never touched";
  // An unknown id loses any profile stored under it.
  ASSERT_TRUE(log_->db().Exec("PRAGMA foreign_keys = OFF").ok());
  ASSERT_TRUE(log_->db().Exec("INSERT INTO semantic_collection_profiles (collection_id, "
                              "model_id, provider, dimensions, item_count, vector_json, "
                              "generated_at) VALUES ('ghost', 'local-hash-v1', 'talvor-local', "
                              "96, 1, '[]', 'x')").ok());
  ASSERT_TRUE(log_->db().Exec("PRAGMA foreign_keys = ON").ok());
  const std::string ghost[] = {"ghost"};
  auto n = log_->RefreshSemanticCollectionProfiles(ghost);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 0);
  EXPECT_EQ(ProfileRows("ghost"), 0);
}

// One indexed entry is found, then its stored vector is made undecodable.
TEST_F(SemanticTest, BrokenStoredVectorFailsTheLoaders) {
  const std::int64_t a = AddText("budget review");
  ASSERT_TRUE(log_->RebuildSemanticIndex(0).ok());
  auto found = log_->SemanticSearch("budget", 5);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 1u);
  ASSERT_TRUE(log_->db().Exec("UPDATE semantic_documents SET vector_json = '[1,' "
                              "WHERE history_id = ?", a).ok());
  // The cache sees total_changes move after this Log's own write, reloads the documents and fails
  // on the broken vector.
  EXPECT_FALSE(log_->SemanticSearch("budget", 5).ok()) << "the cache notices this Log's write";
  EXPECT_FALSE(LoadSemanticDocuments(log_->db()).ok());
  EXPECT_FALSE(SemanticDocumentVector(log_->db(), a).ok());
  EXPECT_FALSE(log_->SemanticRelatedHistoryByID(a, 5).ok());
}

}  // namespace
}  // namespace talvor::history
