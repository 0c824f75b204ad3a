/*
 * Tests collections through the history log: slugs and identifier choice, creating, reading and
 * updating, listing order and counts, adding and removing members, how filing moves items out of
 * the inbox, deletion, per-entry lookups and JSON forms. The CollectionsTest fixture wraps log
 * calls in helpers that record failures and return ids or counts, so each test reads as a short
 * run of creates, adds and checks. In returns an entry's collection ids in the order the per-entry
 * read gives them, which several tests use to see whether an item left the inbox. Times come from
 * the fixture's clock.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "history/collection.h"
#include "history/log.h"
#include "history/memberships_tx.h"
#include "history/test_fixtures.h"
#include "sqldb/errors.h"

namespace talvor::history {
namespace {

using testfix::Count;
using testfix::UTCTime;
using IDs = std::vector<std::int64_t>;

class CollectionsTest : public testfix::HistoryTest {
 protected:
  // Returns the new collection's id, or "" after recording a failure.
  std::string Create(std::string name, bool is_private = false) {
    CollectionInput in;
    in.name = std::move(name);
    in.is_private = is_private;
    auto c = log_->CreateCollection(in);
    EXPECT_TRUE(c.ok()) << in.name << ": " << c.error().message();
    return c.ok() ? c->id : "";
  }
  // The default time is the zero time; tests that need ordering pass one.
  std::int64_t AddEntry(std::string text = "text", base::Time at = {}) {
    Entry e;
    e.raw_text = std::move(text);
    e.timestamp = at;
    auto id = log_->AddEntry(e, 0);
    EXPECT_TRUE(id.ok()) << id.error().message();
    return id.ok() ? *id : 0;
  }
  // Goes through AddEntryToInbox with the quick_capture source, so the entry starts in the inbox.
  std::int64_t AddCapture() {
    Entry e;
    e.raw_text = "captured";
    e.source = "quick_capture";
    auto id = log_->AddEntryToInbox(e, 0);
    EXPECT_TRUE(id.ok()) << id.error().message();
    return id.ok() ? *id : 0;
  }
  // The entry's collection ids, in the order the per-entry read gives them.
  std::vector<std::string> In(std::int64_t id) {
    auto list = log_->CollectionsForHistoryID(id);
    EXPECT_TRUE(list.ok()) << list.error().message();
    std::vector<std::string> out;
    if (list.ok()) {
      for (const Collection& c : *list) out.push_back(c.id);
    }
    return out;
  }
  // Returns the count of memberships the call newly added, not the count of ids passed.
  std::int64_t Added(std::string_view collection, const IDs& ids, std::string_view by = "user") {
    MembershipChange ch = log_->AddItemsToCollection(collection, ids, by);
    EXPECT_FALSE(ch.error) << ch.error.message();
    return ch.count;
  }

};

// Slugs lowercase, join runs of other characters with a single dash and trim dashes at both ends;
// letters and digits of any script stay, including the Arabic-Indic digit U+0663.
TEST(CollectionSlug, KeepsLettersAndDigitsOfAnyScript) {
  struct Case {
    std::string name, want;
  };
  for (const Case& c : std::vector<Case>{{"My Notes!", "my-notes"},
                                         {"  --A  b--  ", "a-b"},
                                         {"Café Über", "café-über"},
                                         {"日本 語", "日本-語"},
                                         {"x_y.z", "x-y-z"},
                                         {"Q\u0663 2", "q\u0663-2"},
                                         {"!!!", ""},
                                         {"", ""}}) {
    EXPECT_EQ(CollectionSlug(c.name), c.want) << c.name;
  }
}

TEST_F(CollectionsTest, IdentifiersFromNames) {
  // "my notes" slugs to the same my-notes, so it gets the -2 suffix.
  EXPECT_EQ(Create("My Notes!"), "my-notes");
  EXPECT_EQ(Create("my notes"), "my-notes-2");
  // Names with no letters or digits share the fallback "collection" and count up from it.
  EXPECT_EQ(Create("!!!"), "collection");
  EXPECT_EQ(Create("???"), "collection-2");
  EXPECT_EQ(Create(" Café Über "), "café-über");
  // The built-in inbox already holds the id inbox.
  EXPECT_EQ(Create("inbox"), "inbox-2");

  CollectionInput same;
  same.name = "Inbox";
  // The id search avoids only id clashes; a repeated name is refused by the table's unique
  // constraint and that error passes through.
  auto refused = log_->CreateCollection(same);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("UNIQUE constraint failed: collections.name"),
            std::string::npos)
      << refused.error().message();

  CollectionInput blank;
  blank.name = " \t";
  // A whitespace-only name counts as missing.
  EXPECT_EQ(log_->CreateCollection(blank).error().message(), "collection name is required");
}

TEST_F(CollectionsTest, RandomSuffixWhenAHundredAreTaken) {
  // Fills x and x-2 through x-100 directly so every numbered candidate is taken.
  ASSERT_FALSE(log_->db().InTx([](sqldb::Tx& tx) -> base::Error {
    for (int n = 1; n <= 100; ++n) {
      const std::string id = n == 1 ? "x" : "x-" + std::to_string(n);
      TALVOR_RETURN_IF_ERROR(tx.Exec("INSERT INTO collections (id, name, created_at, "
                                     "updated_at) VALUES (?, ?, 'now', 'now')",
                                     id, "taken " + id)
                                 .error());
    }
    return {};
  }));
  const std::string id = Create("X");
  // The fallback is x- followed by eight hexadecimal digits.
  EXPECT_TRUE(testfix::PrefixAndHex(id, "x-", 8)) << id;
}

TEST_F(CollectionsTest, CreateReadUpdate) {
  // Every text field is padded, to show that each one is trimmed on create.
  CollectionInput in{" Work ", " about work ", " blue ", " briefcase ", true};
  auto c = log_->CreateCollection(in);
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->id, "work");
  EXPECT_EQ(c->name, "Work");
  EXPECT_EQ(c->description, "about work");
  EXPECT_EQ(c->color, "blue");
  EXPECT_EQ(c->icon, "briefcase");
  EXPECT_TRUE(c->is_private);
  EXPECT_FALSE(c->is_builtin);
  // created_at is the fixture clock's instant; a new collection has count 0 and zero recent
  // activity.
  EXPECT_EQ(c->created_at, UTCTime(2026, 3, 1, 9, 15, 0));
  EXPECT_EQ(c->count, 0);
  EXPECT_TRUE(c->recent_activity.IsZero());

  clock_.Advance(base::kHour);
  // Empty description and private false replace the old values; the padded id still finds the row.
  auto u = log_->UpdateCollection(" work ", CollectionInput{"Jobs", "", "", "", false});
  ASSERT_TRUE(u.ok()) << u.error().message();
  EXPECT_EQ(u->id, "work") << "the identifier stays";
  EXPECT_EQ(u->name, "Jobs");
  EXPECT_EQ(u->description, "");
  EXPECT_FALSE(u->is_private);
  EXPECT_EQ(u->created_at, c->created_at);
  // updated_at moves with the clock while created_at stays.
  EXPECT_EQ(u->updated_at, UTCTime(2026, 3, 1, 10, 15, 0));

  // A built-in collection can be renamed and stays built-in.
  auto inbox = log_->UpdateCollection("inbox", CollectionInput{"Tray", "", "", "", false});
  ASSERT_TRUE(inbox.ok()) << inbox.error().message();
  EXPECT_TRUE(inbox->is_builtin);

  EXPECT_TRUE(base::Is(log_->UpdateCollection("nope", CollectionInput{"N", "", "", "", false})
                           .error(),
                       sqldb::kErrNoRows));
  EXPECT_EQ(log_->UpdateCollection(" ", CollectionInput{"N", "", "", "", false}).error().message(),
            "collection id is required");
  // The name check runs even when the id exists.
  EXPECT_EQ(log_->UpdateCollection("work", CollectionInput{" ", "", "", "", false})
                .error()
                .message(),
            "collection name is required");
  EXPECT_TRUE(base::Is(log_->CollectionByID("nope").error(), sqldb::kErrNoRows));
}

TEST_F(CollectionsTest, ListingOrderCountsAndRecentActivity) {
  // Created out of order to show the listing sorts by name regardless of case.
  Create("b");
  Create("A");
  Create("c");
  const std::int64_t old_entry = AddEntry("old", UTCTime(2026, 1, 1));
  const std::int64_t new_entry = AddEntry("new", UTCTime(2026, 2, 1, 8, 30));
  // Membership with added_by "system" leaves other collections alone, which keeps the inbox out of
  // the picture here.
  Added("b", {old_entry, new_entry}, "system");
  Added("inbox", {old_entry}, "system");
  auto list = log_->ListCollections();
  ASSERT_TRUE(list.ok()) << list.error().message();
  std::vector<std::string> order;
  for (const Collection& c : *list) order.push_back(c.id);
  // Built-in inbox first, then a, b, c by lowercased name.
  EXPECT_EQ(order, (std::vector<std::string>{"inbox", "a", "b", "c"}));
  EXPECT_EQ((*list)[2].count, 2);
  // recent_activity is the newest member entry's timestamp, not the filing time.
  EXPECT_EQ((*list)[2].recent_activity, UTCTime(2026, 2, 1, 8, 30));
  EXPECT_EQ((*list)[0].count, 1);
  EXPECT_EQ((*list)[0].recent_activity, UTCTime(2026, 1, 1));
  EXPECT_EQ((*list)[3].count, 0);
  EXPECT_TRUE((*list)[3].recent_activity.IsZero());

  auto one = log_->CollectionByID(" b ");
  ASSERT_TRUE(one.ok()) << one.error().message();
  // Reading one collection by padded id gives exactly its listing row.
  EXPECT_EQ(*one, (*list)[2]);
}

TEST_F(CollectionsTest, AddingDropsRepeatsAndNonPositiveIDs) {
  Create("Work");
  for (int i = 0; i < 7; ++i) AddEntry();
  // Only 5 and 7 are added: the repeat, 0 and -3 are dropped.
  EXPECT_EQ(Added("work", {5, 5, 0, -3, 7}), 2);
  // The same ids again add nothing, and the padded collection id is trimmed.
  EXPECT_EQ(Added(" work ", {5, 5, 0, -3, 7}), 0);
  // An id with no entry behind it adds nothing and is no error.
  EXPECT_EQ(Added("work", {99}), 0) << "no such entry";
  EXPECT_EQ(Added("work", {}), 0);

  MembershipChange unknown = log_->AddItemsToCollection("x", IDs{1}, "user");
  // An unknown collection is an error for adding, unlike the zero counts above.
  EXPECT_EQ(unknown.error.message(), R"(collection "x" not found)");
  EXPECT_EQ(log_->AddItemsToCollection(" ", IDs{1}, "user").error.message(),
            "collection id is required");
  EXPECT_EQ(log_->RemoveItemsFromCollection("", IDs{1}).error.message(),
            "collection id is required");
  EXPECT_EQ(log_->CollectionAssignments(" ").error().message(), "collection id is required");

  // 7 is a member, 6 is not and 0 is dropped, so one membership goes.
  MembershipChange removed = log_->RemoveItemsFromCollection("work", IDs{7, 7, 6, 0});
  EXPECT_FALSE(removed.error);
  EXPECT_EQ(removed.count, 1);
  EXPECT_EQ(In(5), (std::vector<std::string>{"work"}));
  EXPECT_EQ(In(7), (std::vector<std::string>{}));
}

TEST_F(CollectionsTest, WhoFilesAnInboxItemDecidesWhetherItLeaves) {
  Create("Work");
  struct Case {
    std::string added_by;
    bool leaves_inbox;
  };
  // added_by is trimmed but compared case-sensitively: empty, user, rule and mcp take the item out
  // of the inbox, while system, "User" and other values leave it there.
  for (const Case& c : std::vector<Case>{{"", true},
                                         {"user", true},
                                         {" rule ", true},
                                         {"mcp", true},
                                         {"system", false},
                                         {"User", false},
                                         {"someone", false}}) {
    const std::int64_t id = AddCapture();
    EXPECT_EQ(Added("work", {id}, c.added_by), 1);
    const std::vector<std::string> want =
        c.leaves_inbox ? std::vector<std::string>{"work"}
                       : std::vector<std::string>{"inbox", "work"};
    EXPECT_EQ(In(id), want) << "added by \"" << c.added_by << "\"";
  }

  const std::int64_t into_inbox = AddCapture();
  // Filing into the inbox itself adds nothing, as the capture is already there.
  EXPECT_EQ(Added("inbox", {into_inbox}, "user"), 0);
  EXPECT_EQ(In(into_inbox), (std::vector<std::string>{"inbox"}));

  const std::int64_t both = AddCapture();
  Added("work", {both}, "system");
  EXPECT_EQ(In(both), (std::vector<std::string>{"inbox", "work"}));
  // Refiling by "user" adds no membership but still takes the item out of the inbox.
  EXPECT_EQ(Added("work", {both}, "user"), 0) << "nothing new";
  EXPECT_EQ(In(both), (std::vector<std::string>{"work"})) << "but it left the inbox";
}

TEST_F(CollectionsTest, QuickCaptureGoesToTheInbox) {
  const std::int64_t id = AddCapture();
  auto assignments = log_->CollectionAssignments("inbox");
  ASSERT_TRUE(assignments.ok()) << assignments.error().message();
  ASSERT_EQ(assignments->size(), 1u);
  const CollectionItemAssignment& a = (*assignments)[0];
  EXPECT_EQ(a.history_id, id);
  EXPECT_EQ(a.collection_id, "inbox");
  // The capture's inbox membership records system, the reason "Quick Capture" and no confidence.
  EXPECT_EQ(a.added_by, "system");
  EXPECT_EQ(a.reason, "Quick Capture");
  EXPECT_FALSE(a.confidence.has_value());
  EXPECT_EQ(a.added_at, UTCTime(2026, 3, 1, 9, 15, 0));
}

TEST_F(CollectionsTest, QuickCaptureWithoutAnInboxStoresNothing) {
  // Removes the built-in inbox so capture has nowhere to go.
  ASSERT_TRUE(log_->db().Exec("DELETE FROM collections WHERE id = 'inbox'").ok());
  Entry e;
  e.raw_text = "captured";
  auto id = log_->AddEntryToInbox(e, 10);
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error().message(), R"(collection "inbox" not found)");
  // The failed capture leaves neither a transcription nor a mode snapshot behind.
  EXPECT_EQ(Count(log_->db(), "transcriptions"), 0);
  EXPECT_EQ(Count(log_->db(), "mode_snapshots"), 0);
}

TEST_F(CollectionsTest, ReprocessedEntryInheritsEveryMembershipWithoutClearingTheInbox) {
  Create("Work");
  const std::int64_t source = AddCapture();
  // Files with rule, confidence 0.75 and a padded reason, written directly through the transaction
  // helper.
  ASSERT_FALSE(AddItemsToCollectionTx(log_->db(), "work", IDs{source}, "rule", 0.75, " keyword ",
                                      clock_.Now())
                   .error);
  // Puts the item back in the inbox beside work, so the source holds both memberships.
  Added("inbox", {source}, "system");  // back into the inbox beside work
  Entry again;
  again.raw_text = "again";
  again.reprocessed_from_entry_id = source;
  auto id = log_->AddEntry(again, 0);
  ASSERT_TRUE(id.ok()) << id.error().message();
  // The reprocessed entry copies both memberships; the rule membership does not take it out of the
  // inbox.
  EXPECT_EQ(In(*id), (std::vector<std::string>{"inbox", "work"}));
  auto work = log_->CollectionAssignments("work");
  ASSERT_TRUE(work.ok());
  ASSERT_EQ(work->size(), 2u);
  // The new entry is listed first, carrying over added_by, confidence and the trimmed reason.
  EXPECT_EQ((*work)[0].history_id, *id);
  EXPECT_EQ((*work)[0].added_by, "rule");
  EXPECT_EQ((*work)[0].confidence, 0.75);
  EXPECT_EQ((*work)[0].reason, "keyword");
}

TEST_F(CollectionsTest, DeletingACollection) {
  // The built-in check runs on the trimmed id.
  EXPECT_EQ(log_->DeleteCollection(" inbox ").error().message(),
            R"(built-in collection "inbox" cannot be deleted)");
  auto unknown = log_->DeleteCollection("nope");
  ASSERT_TRUE(unknown.ok()) << unknown.error().message();
  // Deleting an unknown id succeeds with false.
  EXPECT_FALSE(*unknown);
  EXPECT_EQ(log_->DeleteCollection("").error().message(), "collection id is required");

  Create("Work");
  Create("Home");
  const std::int64_t id = AddEntry();
  Added("work", {id}, "system");
  Added("home", {id}, "system");
  // Gives work a rule, a summary and a profile so the delete has rows in each dependent table.
  ASSERT_TRUE(log_->db()
                  .Exec("INSERT INTO collection_rules (id, collection_id, rule_type, rule_config, "
                        "created_at, updated_at) VALUES ('r', 'work', 'keyword_match', '{}', "
                        "'now', 'now');"
                        "INSERT INTO collection_summaries (collection_id, summary, generated_at) "
                        "VALUES ('work', 's', 'now');"
                        // Filing members already refreshed this collection's profile.
                        "INSERT OR REPLACE INTO semantic_collection_profiles (collection_id, "
                        "model_id, provider, dimensions, item_count, vector_json, generated_at) "
                        "VALUES ('work', 'm', 'p', 1, 1, '[]', 'now')")
                  .ok());
  auto deleted = log_->DeleteCollection("work");
  ASSERT_TRUE(deleted.ok()) << deleted.error().message();
  EXPECT_TRUE(*deleted);
  for (const char* table :
       {"collection_rules", "collection_summaries", "semantic_collection_profiles"}) {
    // Only the deleted collection's rows go ("home" keeps the profile its filing built).
    std::int64_t left = -1;
    ASSERT_FALSE(log_->db()
                     .QueryRow("SELECT count(*) FROM " + std::string(table) +
                               " WHERE collection_id = 'work'")
                     .Scan(left));
    EXPECT_EQ(left, 0) << table;
  }
  // The entry loses only its work membership.
  EXPECT_EQ(In(id), (std::vector<std::string>{"home"}));
  // The entry itself is never deleted with a collection.
  EXPECT_EQ(Count(log_->db(), "transcriptions"), 1);
}

TEST_F(CollectionsTest, CollectionsPerEntry) {
  Create("Work");
  for (int i = 0; i < 4; ++i) AddEntry();
  Added("work", {3}, "system");
  Added("inbox", {3}, "system");
  // The repeated 4 and the 0 are dropped, so only 3 and 4 become keys.
  auto map = log_->CollectionsForHistoryIDs(IDs{3, 4, 4, 0});
  ASSERT_TRUE(map.ok()) << map.error().message();
  ASSERT_EQ(map->size(), 2u);
  ASSERT_EQ(map->at(3).size(), 2u);
  EXPECT_EQ(map->at(3)[0].id, "inbox") << "built-in first";
  EXPECT_EQ(map->at(3)[1].name, "Work");
  // This lookup does not fill membership counts.
  EXPECT_EQ(map->at(3)[1].count, 0) << "no counts here";
  // An entry with no collections still gets a key with an empty list.
  EXPECT_TRUE(map->at(4).empty());

  auto none = log_->CollectionsForHistoryIDs(IDs{});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  // Id 0 gives an empty list rather than an error.
  EXPECT_EQ(In(0), (std::vector<std::string>{}));
}

// Far more ids than one statement may bind.
TEST_F(CollectionsTest, CollectionsOfFortyThousandEntries) {
  constexpr int kEntries = 40000;
  Create("Even");
  // Every entry joins inbox and the even-numbered ones also join even, in one transaction.
  ASSERT_FALSE(log_->db().InTx([](sqldb::Tx& tx) -> base::Error {
    if (!testfix::InsertEntries(tx, kEntries)) return base::NewError("insert failed");
    TALVOR_RETURN_IF_ERROR(tx.Exec("INSERT INTO history_collections (history_id, collection_id, "
                                   "added_at, added_by) SELECT id, 'inbox', 'now', 'system' "
                                   "FROM transcriptions")
                               .error());
    return tx
        .Exec("INSERT INTO history_collections (history_id, collection_id, added_at, added_by) "
              "SELECT id, 'even', 'now', 'system' FROM transcriptions WHERE id % 2 = 0")
        .error();
  }));
  IDs ids;
  // Ids run in descending order and 17 is added twice, so the result must drop the repeat and
  // cover all 40000.
  for (std::int64_t id = kEntries; id >= 1; --id) ids.push_back(id);
  ids.push_back(17);
  auto map = log_->CollectionsForHistoryIDs(ids);
  ASSERT_TRUE(map.ok()) << map.error().message();
  ASSERT_EQ(map->size(), static_cast<std::size_t>(kEntries));
  std::size_t wrong = 0;
  for (const auto& [id, list] : *map) {
    const bool even = id % 2 == 0;
    // Each list must start with the built-in inbox, with even following for even ids.
    const bool ok = list.size() == (even ? 2u : 1u) && list[0].id == "inbox" &&
                    (!even || list[1].id == "even");
    if (!ok) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
}

TEST_F(CollectionsTest, JSONForms) {
  Collection c;
  c.id = "work";
  c.name = "Work";
  c.created_at = UTCTime(2026, 3, 1, 9, 15, 0);
  c.updated_at = c.created_at.Add(500 * base::kMillisecond);
  auto json = base::json::Marshal(ToJSON(c));
  ASSERT_TRUE(json.ok());
  // Empty description, colour and icon and a zero count are left out; the fraction keeps only its
  // significant digits (.5Z) and the zero recent_activity renders as year 1.
  EXPECT_EQ(*json,
            R"({"id":"work","name":"Work","is_builtin":false,"is_private":false,)"
            R"("created_at":"2026-03-01T09:15:00Z","updated_at":"2026-03-01T09:15:00.5Z",)"
            R"("recent_activity":"0001-01-01T00:00:00Z"})");
  c.description = "d";
  c.color = "slate";
  c.icon = "inbox";
  c.count = 3;
  json = base::json::Marshal(ToJSON(c));
  ASSERT_TRUE(json.ok());
  EXPECT_NE(json->find(R"("description":"d","color":"slate","icon":"inbox","is_builtin")"),
            std::string::npos);
  EXPECT_NE(json->find(R"("count":3,"recent_activity")"), std::string::npos);

  // Assignment fields in order: history id, collection, added_at, added_by, confidence, reason.
  CollectionItemAssignment a{7, "work", UTCTime(2026, 3, 1), "rule", 0.5, "why"};
  json = base::json::Marshal(ToJSON(a));
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json, R"({"history_id":7,"collection_id":"work","added_at":"2026-03-01T00:00:00Z",)"
                   R"("added_by":"rule","confidence":0.5,"reason":"why"})");
  a.confidence.reset();
  a.reason.clear();
  json = base::json::Marshal(ToJSON(a));
  ASSERT_TRUE(json.ok());
  // An unset confidence and an empty reason are both left out of the JSON.
  EXPECT_EQ(json->find("confidence"), std::string::npos);
  EXPECT_EQ(json->find("reason"), std::string::npos);
}

}  // namespace
}  // namespace talvor::history
