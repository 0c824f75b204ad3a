/*
 * Tests the collection MCP tools end to end on a real encrypted history and config manager,
 * calling each tool through the server's registry the way a client would. The fixture writes a
 * mode configuration in which the journal mode is private. It adds three standard entries and one
 * journal entry, and files them into a public and a private collection. The tests check that
 * private collections, private-mode entries and counts that would include them never reach a
 * response. They also check limit defaults and clamps, error messages, and that rule, summary and
 * AI paths keep the same boundary.
 */
#include "mcp/collection_tools.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/json_decode.h"
#include "config/datadir.h"
#include "config/manager.h"
#include "history/collection.h"
#include "history/collection_rule.h"
#include "history/collection_summary.h"
#include "history/log.h"
#include "history/related.h"
#include "history/test_fixtures.h"
#include "mcp/collection_common.h"
#include "mcp/llm_client.h"
#include "mcp/server.h"
#include "mcp/start.h"
#include "store/private_files.h"
#include "testing/fake_llm_server.h"

namespace talvor::mcp {
namespace {

using history::testfix::UTCTime;

// The journal mode is marked private, so entries recorded under it are hidden from every tool.
constexpr const char* kCollectionModes = R"(modes:
  - id: standard
    name: standard
  - id: journal
    name: Journal
    private: true
)";

// The collection tools on a real encrypted history: a public "Projects" collection holding one
// visible entry and one Journal entry, a private "Secret" collection, and a rule on each.
class CollectionToolsTest : public history::testfix::HistoryTest {
 protected:
  // Entries are added on days 1 to 4, which makes j1 the newest; Projects then holds e1 and j1
  // (two members, one visible) and Secret holds e3, which keeps e3 out of the semantic index and
  // the related results.
  void SetUp() override {
    history::testfix::HistoryTest::SetUp();
    const std::string path = config::PrepareDefaultStorage().value();
    ASSERT_FALSE(store::WritePrivateFileAtomic(path, kCollectionModes));
    manager_ = config::Manager::Load(path).value();
    ToolContext ctx;
    ctx.manager = manager_.get();
    ctx.log = log_.get();
    // Registers the whole tool set rather than only the collection tools, so names resolve as a
    // real server would resolve them.
    registerTools(server_, ctx);

    e1_ = Add("standard", "standard", "quarterly budget review meeting with finance", 1);
    e2_ = Add("standard", "standard", "quarterly budget review followup with finance", 2);
    e3_ = Add("standard", "standard", "grocery shopping list apples pears", 3);
    j1_ = Add("journal", "Journal", "quarterly budget review diary with finance", 4);
    projects_ = Create("Projects", false);
    secret_ = Create("Secret", true);
    File(projects_, {e1_, j1_});
    File(secret_, {e3_});
  }
  // The manager is closed before the base fixture tears down the history it was built on.
  void TearDown() override {
    manager_->Close();
    history::testfix::HistoryTest::TearDown();
  }

  // The same text goes into raw, replacement and processed text, so searches match whichever field
  // they read; each entry is stamped at 9:00 on the given day of one fixed month.
  std::int64_t Add(std::string mode_id, std::string mode_name, std::string text, int day) {
    history::Entry e;
    e.timestamp = UTCTime(2026, 3, day, 9);
    e.mode_id = std::move(mode_id);
    e.mode_name = std::move(mode_name);
    e.source = "voice";
    e.raw_text = e.replacement_text = e.processed_text = std::move(text);
    e.language = "en";
    e.duration_ms = 1000;
    return log_->AddEntry(e, 0).value();
  }
  // Creates directly through the log, bypassing the tools, so that a private collection can exist
  // for the tools to hide.
  std::string Create(std::string name, bool is_private) {
    history::CollectionInput in;
    in.name = std::move(name);
    in.description = "about " + in.name;
    in.color = "blue";
    in.is_private = is_private;
    return log_->CreateCollection(in).value().id;
  }
  // Filing through the log marks assignments "user", which keeps them apart from the "mcp" mark
  // the tools write.
  void File(const std::string& collection, std::vector<std::int64_t> ids) {
    ASSERT_FALSE(log_->AddItemsToCollection(collection, ids, "user").error);
  }
  // Rules are created directly through the log, so rules the tool would refuse, such as one naming
  // the private mode, can still exist.
  std::string Rule(const std::string& collection, const std::string& type,
                   const std::string& config) {
    history::CollectionRuleInput in;
    in.collection_id = collection;
    in.enabled = true;
    in.rule_type = type;
    in.rule_config = config;
    return log_->CreateCollectionRule(in).value().id;
  }

  // A protocol-level error fails the test at once; for a normal result the text content, parsed as
  // JSON, must equal structuredContent whenever that is present.
  Value Call(std::string_view tool, const Value& arguments) {
    Value params = Value::object();
    params["name"] = tool;
    params["arguments"] = arguments;
    CallOutcome out = server_.tools().Call(params);
    EXPECT_FALSE(out.error) << tool << ": " << out.error->message;
    Value r = out.result.value_or(Value());
    if (!r.value("isError", false)) {
      // The text is the structured content, where there is any.
      Value text = base::json::Parse(r["content"][0]["text"].get<std::string>()).value();
      if (r.contains("structuredContent")) {
        EXPECT_EQ(text, r["structuredContent"]) << tool;
      }
    }
    return r;
  }
  // Returns the parsed text of a result that must not be an error.
  Value Ok(std::string_view tool, const Value& arguments) {
    Value r = Call(tool, arguments);
    EXPECT_FALSE(r.value("isError", false)) << tool << ": " << r.dump();
    return base::json::Parse(r["content"][0]["text"].get<std::string>()).value();
  }
  // Returns the raw text of a result that must be an error; that text is the error message
  // compared in the tests.
  std::string Err(std::string_view tool, const Value& arguments) {
    Value r = Call(tool, arguments);
    EXPECT_TRUE(r.value("isError", false)) << tool << ": " << r.dump();
    return r["content"][0]["text"].get<std::string>();
  }
  // Returns an empty string when the entry is not a member of the collection.
  std::string AddedBy(const std::string& collection, std::int64_t id) {
    const std::vector<history::CollectionItemAssignment> all =
        log_->CollectionAssignments(collection).value();
    for (const history::CollectionItemAssignment& a : all) {
      if (a.history_id == id) return a.added_by;
    }
    return "";
  }
  static std::vector<std::int64_t> TranscriptIDs(const Value& list) {
    std::vector<std::int64_t> ids;
    for (const Value& t : list["transcripts"]) ids.push_back(t["id"].get<std::int64_t>());
    return ids;
  }
  // Turns off prompt and snapshot output so listing results stay small.
  static Value View(Value v) {
    v["include_prompt"] = false;
    v["include_snapshot"] = false;
    return v;
  }

  std::unique_ptr<config::Manager> manager_;
  Server server_;
  std::int64_t e1_ = 0, e2_ = 0, e3_ = 0, j1_ = 0;
  std::string projects_, secret_;
};

// The related and semantic queries widen their candidates to 20 times the limit in int.
TEST(RankedLimitTest, TwentyTimesTheLimitStaysInRange) {
  // 107374183 times 20 is 2147483660, 13 more than int max, so RankedLimit must shrink it; the
  // int64 extremes test both directions of the clamp.
  for (std::int64_t given :
       {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
        std::int64_t{1} << 40, std::int64_t{107374183}}) {
    SCOPED_TRACE(given);
    const std::int64_t widened = std::int64_t{RankedLimit(given)} * 20;
    EXPECT_LE(widened, std::numeric_limits<int>::max());
    EXPECT_GE(widened, std::numeric_limits<int>::min());
  }
  // Even at the largest possible limit, the candidate count comes out as 100.
  EXPECT_EQ(history::CandidateLimit(RankedLimit(std::numeric_limits<std::int64_t>::max())), 100);
  EXPECT_EQ(RankedLimit(7), 7);
  EXPECT_EQ(RankedLimit(0), 0);
  EXPECT_EQ(IntLimit(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<int>::max());
}

TEST_F(CollectionToolsTest, CollectionsShowOnlyVisibleCollectionsAndCounts) {
  Value list = Ok("list_collections", Value::object());
  // Two collections, inbox and Projects; Secret is absent from both the list and the count.
  ASSERT_EQ(list["count"], 2);
  EXPECT_EQ(list["collections"][0]["id"], "inbox");
  const Value& projects = list["collections"][1];
  EXPECT_EQ(projects["id"], projects_);
  EXPECT_EQ(projects["count"], 1);  // the Journal member is not counted
  EXPECT_EQ(projects["is_private"], false);
  // Activity dates the visible member only (the Journal entry is newer).
  EXPECT_EQ(projects["recent_activity"], "2026-03-01T09:00:00Z");

  EXPECT_EQ(Ok("get_collection", {{"id", projects_}})["count"], 1);
  // A private collection cannot be fetched directly by id.
  EXPECT_FALSE(Err("get_collection", {{"id", secret_}}).empty());

  // The entry of a private mode has no collections to show, and that is no error.
  Value none = Ok("get_history_collections", {{"id", j1_}});
  // An entry of a private mode gets an empty list, not an error.
  EXPECT_EQ(none, (Value{{"collections", Value::array()}, {"count", 0}, {"history_id", j1_}}));
  Value mine = Ok("get_history_collections", {{"id", e1_}});
  ASSERT_EQ(mine["count"], 1);
  EXPECT_EQ(mine["collections"][0]["count"], 1);

  // Limit 0 falls back to the default, and only e1 is returned because j1 is hidden.
  Value items = Ok("get_collection_items", View({{"collection_id", projects_}, {"limit", 0}}));
  EXPECT_EQ(TranscriptIDs(items), (std::vector<std::int64_t>{e1_}));
  EXPECT_FALSE(
      Err("get_collection_items", View({{"collection_id", secret_}, {"limit", 0}})).empty());
}

TEST_F(CollectionToolsTest, CreateRenameUpdateAndDelete) {
  Value made = Ok("create_collection",
                  {{"name", "Trips 2026"}, {"description", "d"}, {"color", "red"}, {"icon", "i"}});
  const std::string id = made["id"];
  EXPECT_EQ(id, "trips-2026");
  EXPECT_EQ(made["is_private"], false);
  // A collection with no members reports the zero time as its recent activity.
  EXPECT_EQ(made["recent_activity"], "0001-01-01T00:00:00Z");

  EXPECT_EQ(Err("rename_collection", {{"id", id}, {"name", ""}}), "collection name is required");
  Value renamed = Ok("rename_collection", {{"id", id}, {"name", "Holidays"}});
  EXPECT_EQ(renamed["name"], "Holidays");
  EXPECT_EQ(renamed["description"], "d");
  EXPECT_EQ(renamed["color"], "red");

  // An all-space name keeps "Holidays"; the empty description and icon are dropped from the JSON,
  // and the color is replaced.
  Value updated =
      Ok("update_collection",
         {{"id", id}, {"name", "  "}, {"description", ""}, {"color", "green"}, {"icon", ""}});
  EXPECT_EQ(updated["name"], "Holidays");
  EXPECT_FALSE(updated.contains("description"));
  EXPECT_FALSE(updated.contains("icon"));
  EXPECT_EQ(updated["color"], "green");
  // A private collection cannot be changed or seen.
  EXPECT_FALSE(
      Err("update_collection",
          {{"id", secret_}, {"name", "Open"}, {"description", ""}, {"color", ""}, {"icon", ""}})
          .empty());
  // The flag is read straight from the log, because the tools themselves can no longer see Secret.
  EXPECT_TRUE(log_->CollectionByID(secret_).value().is_private);

  // The built-in inbox gets its own refusal, while the private collection answers as not found and
  // still exists afterwards.
  EXPECT_EQ(Err("delete_collection", {{"id", "inbox"}}),
            "built-in collection \"inbox\" cannot be deleted");
  EXPECT_EQ(Err("delete_collection", {{"id", secret_}}), "collection \"secret\" not found");
  EXPECT_TRUE(log_->CollectionByID(secret_).ok());
  EXPECT_EQ(Ok("delete_collection", {{"id", id}}), (Value{{"deleted", true}, {"id", id}}));
}

TEST_F(CollectionToolsTest, MembershipIsGuardedAndAddedByMCP) {
  const std::string hidden = "transcript " + std::to_string(j1_) + " not found";
  // j1 is hidden, so the whole call fails and Projects still holds only its two original
  // assignments, with e2 not added.
  EXPECT_EQ(Err("add_items_to_collection", {{"collection_id", projects_}, {"ids", {e2_, j1_}}}),
            hidden);
  EXPECT_EQ(log_->CollectionAssignments(projects_).value().size(), 2u);
  EXPECT_EQ(Err("add_items_to_collection", {{"collection_id", secret_}, {"ids", {e2_}}}),
            "collection \"secret\" not found");

  // The list {e2, 0} passes the guard but changes only one row.
  EXPECT_EQ(Ok("add_items_to_collection", {{"collection_id", projects_}, {"ids", {e2_, 0}}}),
            (Value{{"changed", 1}, {"collection_id", projects_}}));
  EXPECT_EQ(AddedBy(projects_, e2_), "mcp");
  EXPECT_EQ(Ok("remove_items_from_collection", {{"collection_id", projects_}, {"ids", {e2_}}}),
            (Value{{"changed", 1}, {"collection_id", projects_}}));
  // A null ids argument is treated as an empty list.
  EXPECT_EQ(Ok("add_items_to_collection", {{"collection_id", projects_}, {"ids", nullptr}}),
            (Value{{"changed", 0}, {"collection_id", projects_}}));
}

TEST_F(CollectionToolsTest, SearchesAllHistoryForABlankCollectionAndDefaultTo20) {
  // 22 fillers plus e1, e2 and e3 are more than the default 20, so a limit of 0 must cut the
  // result to exactly 20.
  for (int i = 0; i < 22; ++i) Add("standard", "standard", "filler entry " + std::to_string(i), 5);
  Value args = View({{"query", ""}, {"collection_id", "   "}, {"limit", 0}});
  for (const char* tool : {"search_collections", "search_collection_items"}) {
    SCOPED_TRACE(tool);
    Value all = Ok(tool, args);
    EXPECT_EQ(all["count"], 20);
    std::vector<std::int64_t> ids = TranscriptIDs(all);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), j1_), 0);
    Value found = Ok(tool, View({{"query", "budget"}, {"collection_id", ""}, {"limit", 50}}));
    // "budget" appears in e1, e2 and j1, but only the two visible entries come back.
    EXPECT_EQ(TranscriptIDs(found).size(), 2u);  // e1 and e2, never the Journal entry
    Value inside =
        Ok(tool, View({{"query", "budget"}, {"collection_id", projects_}, {"limit", 5}}));
    EXPECT_EQ(TranscriptIDs(inside), (std::vector<std::int64_t>{e1_}));
    // Naming the private collection fails instead of returning an empty result.
    EXPECT_FALSE(
        Err(tool, View({{"query", ""}, {"collection_id", secret_}, {"limit", 5}})).empty());
  }
}

TEST_F(CollectionToolsTest, RulesOfPrivateCollectionsAndModesStayHidden) {
  const std::string visible_rule = Rule(projects_, "source_match", R"({"source":"voice"})");
  const std::string private_rule = Rule(secret_, "source_match", R"({"source":"voice"})");
  // A rule on a public collection that names the private mode is hidden too, so the list shows one
  // rule out of three.
  Rule(projects_, "mode_match", R"({"mode_name":"Journal"})");

  Value rules = Ok("list_collection_rules", {{"collection_id", ""}});
  ASSERT_EQ(rules["count"], 1);
  EXPECT_EQ(rules["rules"][0]["id"], visible_rule);
  EXPECT_EQ(rules["rules"][0]["collection"]["count"], 1);
  EXPECT_EQ(rules["rules"][0]["rule_config"], R"({"source":"voice"})");

  Value preview = Ok("preview_collection_rules", {{"id", e2_}});
  ASSERT_EQ(preview["count"], 1);
  EXPECT_EQ(preview["matches"][0]["matched"], true);
  EXPECT_EQ(preview["matches"][0]["collection"]["count"], 1);
  EXPECT_EQ(preview["matches"][0]["rule"]["collection"]["count"], 1);
  // Previewing rules for a hidden entry fails as not found.
  EXPECT_EQ(Err("preview_collection_rules", {{"id", j1_}}),
            "transcript " + std::to_string(j1_) + " not found");

  Value applied = Ok("apply_collection_rules", {{"id", e2_}});
  EXPECT_EQ(applied["changed"], 1);
  EXPECT_EQ(applied["history_id"], e2_);
  EXPECT_EQ(applied["matches"].size(), 1u);
  // Applying again changes nothing, because e2 is already in Projects.
  EXPECT_EQ(Ok("apply_collection_rules", {{"id", e2_}})["changed"], 0);
  // The enabled rule on Secret also matches voice entries, yet e2 ends up only in Projects.
  EXPECT_EQ(log_->CollectionsForHistoryID(e2_).value().size(), 1u);  // not in Secret
  EXPECT_EQ(AddedBy(projects_, e2_), "mcp");

  // A private collection's rule is hidden from deletion but stays stored.
  EXPECT_EQ(Err("delete_collection_rule", {{"id", private_rule}}),
            "collection rule \"" + private_rule + "\" not found");
  EXPECT_TRUE(log_->CollectionRuleByID(private_rule).ok());
  EXPECT_EQ(Ok("delete_collection_rule", {{"id", visible_rule}}),
            (Value{{"deleted", true}, {"id", visible_rule}}));
  EXPECT_FALSE(Err("delete_collection_rule", {{"id", "rule_0000000000000000"}}).empty());
}

TEST_F(CollectionToolsTest, CreatingARule) {
  struct Case {
    std::string name, collection, type;
    Value config;
    std::string error;  // empty: created
  };
  // Mode names and ids are matched regardless of case, and a padded type is still recognized; only
  // the keyword rule is created, so the log ends with one rule.
  const std::vector<Case> cases = {
      {"names Journal",
       projects_,
       "mode_match",
       {{"mode_name", "journal"}},
       "collection rule references hidden data"},
      {"padded type naming Journal",
       projects_,
       " mode_match ",
       {{"mode_id", "JOURNAL"}},
       "collection rule references hidden data"},
      {"metadata on the private name",
       projects_,
       "metadata_match",
       {{"field", "mode_name"}, {"equals", "Journal"}},
       "collection rule references hidden data"},
      {"private collection",
       secret_,
       "source_match",
       {{"source", "voice"}},
       "collection \"secret\" not found"},
      {"blank type", projects_, " ", Value::object(), "rule type is required"},
      {"unknown type", projects_, "vibes", Value::object(), "unsupported rule type \"vibes\""},
      {"keywords", projects_, "keyword_match", {{"keywords", {"budget"}}, {"match", "any"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value args = {{"collection_id", c.collection},
                  {"enabled", true},
                  {"rule_type", c.type},
                  {"rule_config", c.config}};
    if (!c.error.empty()) {
      EXPECT_EQ(Err("create_collection_rule", args), c.error);
      continue;
    }
    Value rule = Ok("create_collection_rule", args);
    EXPECT_EQ(rule["collection_id"], projects_);
    EXPECT_EQ(rule["rule_type"], "keyword_match");
    // The config is sent as a JSON object but comes back as a string.
    EXPECT_TRUE(rule["rule_config"].is_string());
    EXPECT_EQ(rule["collection"]["count"], 1);
  }
  EXPECT_EQ(log_->ListCollectionRules("").value().size(), 1u);
}

TEST_F(CollectionToolsTest, SuggestionsAndOverlapCountVisibleMembers) {
  for (const char* tool : {"suggest_collections", "suggest_collections_for_history"}) {
    SCOPED_TRACE(tool);
    // e2 resembles e1, which is filed in Projects, so Projects is the one suggestion and reports
    // its visible count.
    Value s = Ok(tool, {{"id", e2_}, {"limit", 0}});
    ASSERT_EQ(s["count"], 1) << s.dump();
    EXPECT_EQ(s["suggestions"][0]["collection"]["id"], projects_);
    EXPECT_EQ(s["suggestions"][0]["collection"]["count"], 1);
  }
  const std::string other = Create("Finance", false);
  // Finance and Projects both hold e1 and j1, but only e1 counts as shared because j1 is hidden.
  File(other, {e1_, j1_});
  Value overlap = Ok("find_collection_overlap", {{"collection_id", projects_}, {"limit", 0}});
  ASSERT_EQ(overlap["count"], 1) << overlap.dump();
  EXPECT_EQ(overlap["related_collections"][0]["collection"]["id"], other);
  EXPECT_EQ(overlap["related_collections"][0]["collection"]["count"], 1);
  EXPECT_EQ(overlap["related_collections"][0]["shared_items"], 1);
  EXPECT_FALSE(Err("find_collection_overlap", {{"collection_id", secret_}, {"limit", 0}}).empty());
}

TEST_F(CollectionToolsTest, RelatedAndSemanticToolsLeaveHiddenEntriesOut) {
  // Only e1 and e2 are visible, so the index and its status count 2; the status returned after the
  // rebuild must equal what get_semantic_status reports.
  Value rebuilt = Ok("rebuild_semantic_index", {{"limit", 0}});
  // e3 (private collection) and j1 (private mode) are not counted.
  EXPECT_EQ(rebuilt["status"]["history_items"], 2);
  EXPECT_EQ(rebuilt["indexed_items"], rebuilt["status"]["indexed_items"]);
  EXPECT_EQ(rebuilt["indexed_items"], 2);
  EXPECT_EQ(rebuilt["collection_profiles"], rebuilt["status"]["collection_profiles"]);
  EXPECT_EQ(Ok("get_semantic_status", Value::object()), rebuilt["status"]);

  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::string tool;
    Value args;
  };
  // int64 max exercises the RankedLimit clamp inside each query, and 0 exercises the default.
  const std::vector<Case> cases = {
      {"get_related_history", {{"id", e1_}, {"limit", huge}}},
      {"get_related_history", {{"id", e1_}, {"limit", 0}}},
      {"semantic_search", {{"query", "quarterly budget"}, {"limit", huge}}},
      {"semantic_search", {{"query", "quarterly budget"}, {"limit", 0}}},
      {"get_semantic_related_history", {{"id", e1_}, {"limit", huge}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args.dump());
    Value out = Ok(c.tool, c.args);
    ASSERT_TRUE(out["items"].is_array());
    EXPECT_EQ(out["count"], out["items"].size());
    EXPECT_GE(out["items"].size(), 1u);
    for (const Value& item : out["items"]) {
      const std::int64_t id = item["entry"]["id"];
      EXPECT_NE(id, j1_);
      EXPECT_NE(id, e3_);
      EXPECT_TRUE(item["entry"].contains("snippet"));
    }
  }
  Value profile = Ok("get_collection_semantic_profile", {{"id", projects_}});
  EXPECT_EQ(profile["collection"]["id"], projects_);
  // Projects has two members, but its profile counts only the visible one.
  EXPECT_EQ(profile["item_count"], 1);
  EXPECT_FALSE(Err("get_collection_semantic_profile", {{"id", secret_}}).empty());
}

TEST_F(CollectionToolsTest, ReviewInboxOfVisibleItemsWithTheAIStatus) {
  // Inbox gets e2 and j1, then 27 newer quick captures: 28 visible items in all.
  File("inbox", {e2_, j1_});
  for (int i = 0; i < 27; ++i) {
    history::Entry e;
    e.timestamp = UTCTime(2026, 3, 6, 9, i);
    e.mode_id = e.mode_name = "standard";
    e.source = "quick_capture";
    e.raw_text = e.processed_text = "captured thought " + std::to_string(i);
    ASSERT_TRUE(log_->AddEntryToInbox(e, 0).ok());
  }
  Value most = Ok("review_inbox", {{"limit", 100}, {"include_ai", false}});
  // A limit of 100 is capped at 25 and a limit of 0 means 10; the inbox entries use "ID" and
  // "ModeName" keys rather than "id".
  EXPECT_EQ(most["count"], 25);
  EXPECT_EQ(most["ai"], (Value{{"requested", false}, {"available", false}}));
  Value ten = Ok("review_inbox", {{"limit", 0}, {"include_ai", false}});
  EXPECT_EQ(ten["count"], 10);

  // The 27 captures are newer; with all of them removed the two older items come up.
  Value items = Value::array();
  for (const Value& item : most["items"]) items.push_back(item["entry"]["ID"]);
  // Removing the 25 newest leaves two captures and e2, which makes three visible items, with j1
  // still hidden.
  EXPECT_EQ(log_->RemoveItemsFromCollection("inbox", items.get<std::vector<std::int64_t>>()).count,
            25);
  std::vector<std::int64_t> rest;
  const Value remaining = Ok("review_inbox", {{"limit", 25}, {"include_ai", false}});
  for (const Value& item : remaining["items"]) {
    rest.push_back(item["entry"]["ID"]);
  }
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(std::count(rest.begin(), rest.end(), j1_), 0);

  // Without an LLM processor the AI part reports itself unavailable with a message, while the
  // local suggestions are still produced.
  Value ai = Ok("review_inbox", {{"limit", 25}, {"include_ai", true}});
  EXPECT_EQ(ai["ai"], (Value{{"requested", true},
                             {"available", false},
                             {"error", "No LLM provider is configured."}}));
  // The local proposals still come: e2 is like e1, filed in Projects (count of visible ones).
  bool proposed = false;
  for (const Value& item : ai["items"]) {
    EXPECT_TRUE(item["entry"].contains("ModeName"));
    if (item["entry"]["ID"] != e2_) continue;
    ASSERT_FALSE(item["local_suggestions"].empty()) << item.dump();
    EXPECT_EQ(item["local_suggestions"][0]["collection"]["id"], projects_);
    EXPECT_EQ(item["local_suggestions"][0]["collection"]["count"], 1);
    proposed = true;
  }
  EXPECT_TRUE(proposed);
}

TEST_F(CollectionToolsTest, AIReviewSendsOnlyVisibleEntriesAndCollections) {
  File("inbox", {e2_, j1_});
  // A fake provider answers the chat route with a canned reply that puts e2 into Projects; only
  // this separate server has a processor set.
  testing::FakeLLMServer provider;
  ASSERT_TRUE(provider.started());
  const std::string answer = R"({"items":[{"history_id":)" + std::to_string(e2_) +
                             R"(,"suggestions":[{"collection_id":")" + projects_ +
                             R"(","no_match":false,"confidence":0.9,"reason":"budget work"}]}]})";
  Value reply = {{"message", {{"role", "assistant"}, {"content", answer}}}, {"done", true}};
  provider.Route("/api/chat", {.body = reply.dump()});
  LLMChoice choice;
  choice.client = LLMClientKind::kOllama;
  choice.model = "m";
  choice.base_url = provider.URL();
  choice.timeout_seconds = 10;
  ToolContext ctx;
  ctx.manager = manager_.get();
  ctx.log = log_.get();
  ctx.processor = NewLLMProcessor(choice);
  ctx.llm_provider = "ollama";
  ctx.llm_model = "m";
  Server with_llm;
  registerCollectionTools(with_llm, ctx);
  Value params = {{"name", "review_inbox"}, {"arguments", {{"limit", 0}, {"include_ai", true}}}};
  Value r = with_llm.tools().Call(params).result.value();
  ASSERT_FALSE(r.value("isError", false)) << r.dump();
  const Value& out = r["structuredContent"];
  EXPECT_EQ(
      out["ai"],
      (Value{{"requested", true}, {"available", true}, {"provider", "ollama"}, {"model", "m"}}));
  // Only e2 is visible in the inbox here, so exactly one item is reviewed.
  ASSERT_EQ(out["count"], 1);
  ASSERT_EQ(out["items"][0]["ai_suggestions"].size(), 1u);
  EXPECT_EQ(out["items"][0]["ai_suggestions"][0]["collection"]["count"], 1);

  const auto requests = provider.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& body = requests[0].body;
  EXPECT_NE(body.find("followup with finance"), std::string::npos);
  EXPECT_NE(body.find(projects_), std::string::npos);
  // The request sent to the provider must name nothing hidden; "secret" in lower case is the
  // private collection's id.
  for (const char* hidden : {"diary", "Secret", "secret", "grocery", "Journal"}) {
    EXPECT_EQ(body.find(hidden), std::string::npos) << hidden;
  }
}

TEST_F(CollectionToolsTest, SummaryOfVisibleMembersIsNotStored) {
  // A summary is first stored through the log, so the test can show that the tool neither replaces
  // nor updates it.
  const history::CollectionSummary stored = log_->GenerateCollectionSummary(projects_, 50).value();
  Value s = Ok("summarize_collection", {{"collection_id", projects_}});
  EXPECT_EQ(s["collection_id"], projects_);
  EXPECT_EQ(s["source_model"], "local-extractive-v1");
  EXPECT_EQ(s["source_provider"], "talvor-mcp-visible");
  const std::string text = s["summary"];
  // The summary counts one item, the visible member, and never quotes the journal text.
  EXPECT_EQ(text.rfind("Projects contains 1 item.", 0), 0u) << text;
  EXPECT_EQ(text.find("diary"), std::string::npos);
  const history::CollectionSummary after = log_->CollectionSummary(projects_).value();
  EXPECT_EQ(after.summary, stored.summary);
  EXPECT_EQ(after.generated_at, stored.generated_at);
  EXPECT_EQ(after.source_provider, "talvor");
  EXPECT_FALSE(Err("summarize_collection", {{"collection_id", secret_}}).empty());
}

}  // namespace
}  // namespace talvor::mcp
