/*
 * Exercises the collection routes through the fixture's HTTP Call helper and history log. Tests
 * check status codes, exact reply bodies, the history_changed counter and the save dialog's
 * recorded calls. Table tests call safeExportFilenamePart, normalizeCollectionRuleConfig and
 * collectionRuleErrorMessage directly. The export test compares the written file with a file under
 * testdata after blanking values that depend on the clock. Most tests seed entries before
 * StartWithHistory, and SemanticIndex stops and restarts the server so it can seed between runs.
 */
#include "ui/collection_routes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/files.h"
#include "testing/source_path.h"
#include "ui/history_fixture.h"

namespace talvor::ui {
namespace {

using routetest::HistoryRoutesFixture;
using talvor::testing::ReadAll;

class CollectionRoutesTest : public HistoryRoutesFixture {
 protected:
  // POSTs a collection and returns its id. After a recorded failure it returns "" so the test
  // carries on.
  std::string Create(const std::string& body) {
    auto got = Call("POST", "/collections", body);
    EXPECT_EQ(got.status, 200) << got.body;
    return got.status == 200 ? JSONOf(got)["id"].get<std::string>() : "";
  }
};

TEST_F(CollectionRoutesTest, CreatingChangingAndDeleting) {
  StartWithHistory();
  // Blank names are refused both when absent and when all spaces, with the store's message as the
  // body.
  for (const std::string body : {R"({})", R"({"name":"   "})"}) {
    auto got = Call("POST", "/collections", body);
    EXPECT_EQ(got.status, 400);
    EXPECT_EQ(got.body, "collection name is required\n");
  }
  const std::string id =
      Create(R"({"name":"Work Notes","description":"weekly","color":"blue","is_private":true})");
  // The id is derived from the name, "Work Notes" giving "work-notes".
  EXPECT_EQ(id, "work-notes");
  // The PATCH leaves out description and is_private. The reply and the store both show them reset,
  // so an update replaces every field.
  auto patched = Call("PATCH", "/collections/" + id, R"({"name":"Work Notes","color":"red"})");
  ASSERT_EQ(patched.status, 200) << patched.body;
  const auto p = JSONOf(patched);
  EXPECT_FALSE(p.contains("description"));
  EXPECT_EQ(p["color"], "red");
  EXPECT_EQ(p["is_private"], false);
  EXPECT_EQ(log_->CollectionByID(id)->description, "");
  // An unknown id is 404, while a blank name on a known id is 400.
  EXPECT_EQ(Call("PATCH", "/collections/nope", R"({"name":"x"})").status, 404);
  EXPECT_EQ(Call("PATCH", "/collections/" + id, R"({"name":" "})").status, 400);

  const auto list = JSONOf(Call("GET", "/collections"));
  // The count of 2 includes the built-in inbox, which is listed first.
  EXPECT_EQ(list["count"], 2);
  EXPECT_EQ(list["collections"][0]["id"], "inbox");

  auto inbox = Call("DELETE", "/collections/inbox");
  EXPECT_EQ(inbox.status, 400);
  EXPECT_EQ(inbox.body, "built-in collection \"inbox\" cannot be deleted\n");
  // The first delete answers 204 with no body; the second finds nothing and answers 404.
  EXPECT_EQ(Call("DELETE", "/collections/" + id).status, 204);
  auto again = Call("DELETE", "/collections/" + id);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body, "collection not found\n");
  // None of the routes above call the history_changed callback.
  EXPECT_EQ(history_changes_.load(), 0);
}

TEST_F(CollectionRoutesTest, ItemsAreAddedListedAndRemoved) {
  const std::int64_t a = Seed("alpha", 0);
  const std::int64_t b = Seed("beta", 1);
  StartWithHistory();
  const std::string id = Create(R"({"name":"Picks"})");
  // The body repeats a and adds 0 and -2, yet only two memberships change; posting it again
  // changes none.
  const std::string body = "{\"ids\":[" + std::to_string(a) + "," + std::to_string(b) + "," +
                           std::to_string(a) + ",0,-2]}";
  EXPECT_EQ(Call("POST", "/collections/picks/items", body).body, "{\"changed\":2}\n");
  EXPECT_EQ(Call("POST", "/collections/picks/items", body).body, "{\"changed\":0}\n");
  EXPECT_EQ(history_changes_.load(), 2);  // also when nothing changed
  // An unknown collection is a 400 from the store, not a 404.
  auto missing = Call("POST", "/collections/nope/items", body);
  EXPECT_EQ(missing.status, 400);

  // The encoded spaces around the id are trimmed by the handler. With page_size=1, two entries
  // make two pages, and the first page holds only b.
  auto items = Call("GET", "/collections/%20picks%20/items?page_size=1");
  ASSERT_EQ(items.status, 200) << items.body;
  const auto v = JSONOf(items);
  EXPECT_EQ(v["total"], 2);
  EXPECT_EQ(v["pages"], 2);
  EXPECT_EQ(IDsOf(v["entries"]), (std::vector<std::int64_t>{b}));
  EXPECT_TRUE(v["modes"].is_null());
  EXPECT_FALSE(v.contains("collections"));
  // An unknown collection lists an empty page instead of failing, while an invalid range filter is
  // 400.
  EXPECT_EQ(JSONOf(Call("GET", "/collections/none/items"))["total"], 0);
  EXPECT_EQ(Call("GET", "/collections/picks/items?range=later").status, 400);

  EXPECT_EQ(Call("DELETE", "/collections/picks/items", "{\"ids\":[" + std::to_string(a) + "]}")
                .body,
            "{\"changed\":1}\n");
  // Removing also triggers a notification, bringing the count to three.
  EXPECT_EQ(history_changes_.load(), 3);

  // An unparsable related limit does not fail the request. Unknown collections are 404 for both
  // related and semantic-profile.
  EXPECT_EQ(Call("GET", "/collections/picks/related?limit=x").status, 200);
  auto profile = Call("GET", "/collections/picks/semantic-profile");
  EXPECT_EQ(profile.status, 200) << profile.body;
  EXPECT_EQ(Call("GET", "/collections/nope/semantic-profile").status, 404);
  EXPECT_EQ(Call("GET", "/collections/nope/related").status, 404);
}

TEST_F(CollectionRoutesTest, ExportScopes) {
  Seed("alpha", 0);
  StartWithHistory();
  Create(R"({"name":"Picks"})");
  struct Case {
    std::string body;
    int status;
    std::string answer;
    std::string default_name;
  };
  // The dialog is not answered here, so a successful build ends in a canceled save. An empty
  // default_name marks cases that must fail before any dialog opens.
  for (const Case& c : std::vector<Case>{
           {R"({"scope":" Collection ","collection_id":"picks"})", 200,
            "{\"path\":\"\",\"canceled\":true}\n", "talvor-collection-picks.json"},
           {R"({})", 200, "{\"path\":\"\",\"canceled\":true}\n", "talvor-collections-export.json"},
           {R"({"scope":"collection"})", 400, "choose a collection before exporting\n", ""},
           {R"({"scope":"collection","collection_id":"nope"})", 404,
            "sql: no rows in result set\n", ""},
           {R"({"scope":" Foo"})", 400, "unsupported collections export scope \" Foo\"\n", ""},
       }) {
    SCOPED_TRACE(c.body);
    // Recording the call count first lets the failing cases prove no dialog was opened.
    const std::size_t calls = dialog_.calls().size();
    auto got = Call("POST", "/collections/export/save", c.body);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.body, c.answer);
    if (c.default_name.empty()) {
      EXPECT_EQ(dialog_.calls().size(), calls);
    } else {
      EXPECT_EQ(dialog_.calls().back().default_name, c.default_name);
      EXPECT_EQ(dialog_.calls().back().prompt, "Save Talvor collections export");
    }
  }
}

TEST_F(CollectionRoutesTest, TheExportFile) {
  history::Entry e;
  e.timestamp = base::Unix(1'750'000'000, 0).UTC();
  e.mode_id = "default";
  e.mode_name = "Default";
  e.source = "voice";
  // The text holds <, > and &, so the comparison with the testdata file also fixes how they are
  // written.
  e.raw_text = "a <b> & c";
  e.replacement_text = "a <b> & c";
  e.processed_text = "A <b> & c.";
  e.global_replacements = {{.from = "teh", .to = "the"}};
  const std::int64_t id = *log_->AddEntry(e, 0);
  StartWithHistory();
  Create(R"({"name":"Picks"})");
  ASSERT_EQ(Call("POST", "/collections/picks/items", "{\"ids\":[" + std::to_string(id) + "]}").status,
            200);
  // The rule config is sent as a JSON string, so it takes the string branch of normalization.
  ASSERT_EQ(Call("POST", "/collection-rules",
                 R"({"collection_id":"picks","rule_type":"keyword_match","rule_config":"{\"keywords\":[\"b\"]}"})")
                .status,
            200);
  const std::string path = manager_->Dir() + "/picks.json";
  // Answering the dialog with a path makes the save write the file there.
  dialog_.Answer(path);
  auto got = Call("POST", "/collections/export/save", R"({"scope":"collection","collection_id":"picks"})");
  ASSERT_EQ(got.status, 200) << got.body;
  std::string text = ReadAll(path);
  // The written file must have mode 0644.
  EXPECT_EQ(talvor::testing::ModeOf(path), 0644);
  // Times stored now (membership, rule, collection) are the real clock's: blank them out.
  const auto doc = base::json::Value::parse(text);
  // Each value is read from the parsed document, then replaced wherever it appears in the raw
  // text, including the copies nested in the rule's collection object.
  for (const std::string& t :
       {doc["collections"][0]["collection"]["created_at"].get<std::string>(),
        doc["collections"][0]["assignments"][0]["added_at"].get<std::string>(),
        doc["collections"][0]["rules"][0]["created_at"].get<std::string>(),
        doc["collections"][0]["rules"][0]["updated_at"].get<std::string>(),
        doc["collections"][0]["rules"][0]["collection"]["created_at"].get<std::string>(),
        doc["collections"][0]["rules"][0]["collection"]["updated_at"].get<std::string>(),
        doc["collections"][0]["collection"]["updated_at"].get<std::string>(),
        doc["collections"][0]["rules"][0]["id"].get<std::string>()}) {
    // Searching again from the start replaces every occurrence, not just the first.
    for (std::size_t at = text.find(t); at != std::string::npos; at = text.find(t)) {
      text.replace(at, t.size(), "<varies>");
    }
  }
  EXPECT_EQ(text, ReadAll(talvor::testing::SourceDirOf(__FILE__) +
                          "/testdata/collection-export.json"));
}

TEST_F(CollectionRoutesTest, InboxReviewLimitsAndTheAIStatus) {
  std::string ids;
  // Thirty inbox entries exceed kMaxInboxReviewItems, so the cap can be seen.
  for (int i = 0; i < 30; ++i) {
    ids += (ids.empty() ? "" : ",") + std::to_string(Seed("inbox note " + std::to_string(i), i));
  }
  StartWithHistory();
  ASSERT_EQ(Call("POST", "/collections/inbox/items", "{\"ids\":[" + ids + "]}").status, 200);
  struct Case {
    std::string body;
    std::size_t items;
    std::string ai;
  };
  // Limits of 100, 0 and absent give 25, 10 and 10 items. include_ai without a configured provider
  // still answers 200, with the error inside the ai status.
  for (const Case& c : std::vector<Case>{
           {R"({"limit":100})", 25, R"({"requested":false,"available":false})"},
           {R"({"limit":0})", 10, R"({"requested":false,"available":false})"},
           {R"({})", 10, R"({"requested":false,"available":false})"},
           {R"({"limit":3,"include_ai":true})", 3,
            R"({"requested":true,"available":false,"error":"No LLM provider is configured."})"},
       }) {
    SCOPED_TRACE(c.body);
    auto got = Call("POST", "/collections/inbox/review", c.body);
    ASSERT_EQ(got.status, 200) << got.body;
    const auto v = JSONOf(got);
    EXPECT_EQ(v["items"].size(), c.items);
    EXPECT_EQ(v["count"], c.items);
    // The ai status is compared as compact JSON text, so key order and absent keys are checked
    // too.
    EXPECT_EQ(base::json::Marshal(v["ai"]).value(), c.ai);
    EXPECT_TRUE(v["items"][0]["entry"].contains("mode_snapshot_hash"));
    // No case returns AI suggestions, including the one that asked for them.
    EXPECT_FALSE(v["items"][0].contains("ai_suggestions"));
  }
}

TEST_F(CollectionRoutesTest, Summaries) {
  const std::int64_t id = Seed("quarterly budget review", 0);
  StartWithHistory();
  Create(R"({"name":"Budget"})");
  ASSERT_EQ(Call("POST", "/collections/budget/items", "{\"ids\":[" + std::to_string(id) + "]}").status,
            200);
  // Reading a summary before one is generated is 404, and generating one for an unknown collection
  // is also 404.
  EXPECT_EQ(Call("GET", "/collections/budget/summary").status, 404);
  EXPECT_EQ(Call("POST", "/collections/nope/summary").status, 404);
  auto made = Call("POST", "/collections/budget/summary");
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(JSONOf(made)["collection_id"], "budget");
  auto read = Call("GET", "/collections/budget/summary");
  ASSERT_EQ(read.status, 200);
  // The GET after generation returns exactly the body the POST returned.
  EXPECT_EQ(read.body, made.body);

  const std::string path = manager_->Dir() + "/all.json";
  dialog_.Answer(path);
  ASSERT_EQ(Call("POST", "/collections/export/save", R"({"scope":"all"})").status, 200);
  const auto doc = base::json::Value::parse(ReadAll(path));
  // The all-scope export has both collections with the inbox first, and only the one with a
  // generated summary has a summary key.
  ASSERT_EQ(doc["collections"].size(), 2u);
  EXPECT_EQ(doc["collections"][0]["collection"]["id"], "inbox");
  EXPECT_FALSE(doc["collections"][0].contains("summary"));  // none was made for the inbox
  ASSERT_TRUE(doc["collections"][1].contains("summary"));
  EXPECT_EQ(doc["collections"][1]["summary"], JSONOf(made));
}

TEST(SafeExportFilenamePartTest, Table) {
  // "a  b" keeps both hyphens, "ÄÖü" becomes only hyphens and so "collection", and "-x_y-" loses
  // its end hyphens but keeps the underscore.
  for (const auto& [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"picks", "picks"},
           {"  Work Notes ", "work-notes"},
           {"a  b", "a--b"},
           {"ÄÖü", "collection"},
           {"!!!", "collection"},
           {"-x_y-", "x_y"},
           {"été-2024", "t--2024"},  // one hyphen per character, runs kept
           {"", "collection"},
       }) {
    EXPECT_EQ(safeExportFilenamePart(in), want) << in;
  }
}

TEST_F(CollectionRoutesTest, Rules) {
  Seed("alpha", 0);
  StartWithHistory();
  auto none = Call("GET", "/collection-rules");
  // With no rules, rules is null and count is 0, not an empty array.
  EXPECT_EQ(none.body, "{\"rules\":null,\"count\":0}\n");
  Create(R"({"name":"Picks"})");
  struct Case {
    std::string body;
    int status;
    std::string answer;
  };
  // The first three cases fail in normalization and the last two in the store, but each reaches
  // the user as a sentence rather than a raw error.
  for (const Case& c : std::vector<Case>{
           {R"({"collection_id":"picks","rule_type":"keyword_match","rule_config":5})", 400,
            std::string(kRuleDetailsInvalid) + "\n"},
           {R"({"collection_id":"picks","rule_type":"keyword_match","rule_config":"[1]"})", 400,
            std::string(kRuleDetailsInvalid) + "\n"},
           {R"({"collection_id":"picks","rule_type":"keyword_match","rule_config":"not json"})",
            400, std::string(kRuleDetailsInvalid) + "\n"},
           {R"({"collection_id":"  ","rule_type":"keyword_match"})", 400,
            "Choose a collection before saving this rule.\n"},
           {R"({"collection_id":"picks","rule_type":"telepathy"})", 400,
            "Choose a supported rule type before saving.\n"},
       }) {
    SCOPED_TRACE(c.body);
    auto got = Call("POST", "/collection-rules", c.body);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.body, c.answer);
  }
  auto made = Call("POST", "/collection-rules", R"({"collection_id":"picks","rule_type":"keyword_match"})");
  ASSERT_EQ(made.status, 200) << made.body;
  const auto rule = JSONOf(made);
  // An absent rule_config is stored as "{}", and enabled defaults to true.
  EXPECT_EQ(rule["rule_config"], "{}");
  EXPECT_EQ(rule["enabled"], true);
  const std::string id = rule["id"];

  // This time the config is a JSON object. It is stored as text with sorted keys, so "keywords"
  // comes before "match".
  auto patched = Call("PATCH", "/collection-rules/" + id,
                      R"({"collection_id":"picks","rule_type":"keyword_match","enabled":false,"rule_config":{"match":"all","keywords":["a"]}})");
  ASSERT_EQ(patched.status, 200) << patched.body;
  EXPECT_EQ(JSONOf(patched)["rule_config"], "{\"keywords\":[\"a\"],\"match\":\"all\"}");
  EXPECT_EQ(JSONOf(patched)["enabled"], false);
  // Updating an unknown rule id is 404.
  EXPECT_EQ(Call("PATCH", "/collection-rules/nope", R"({"collection_id":"picks","rule_type":"keyword_match"})")
                .status,
            404);
  const auto listed = JSONOf(Call("GET", "/collection-rules?collection_id=picks"));
  EXPECT_EQ(listed["count"], 1);
  // Deleting twice gives 204, then 404 with "rule not found".
  EXPECT_EQ(Call("DELETE", "/collection-rules/" + id).status, 204);
  auto again = Call("DELETE", "/collection-rules/" + id);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body, "rule not found\n");
}

TEST(NormalizeCollectionRuleConfigTest, Table) {
  using base::json::Value;
  struct Case {
    std::optional<Value> in;
    std::string want;  // "" for a failure
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, "{}"},
           {Value(nullptr), "{}"},
           {Value("  "), "{}"},
           {Value::parse(R"({"b":1,"a":{"d":[{"z":1,"y":2}],"c":"<"}})"),
            R"({"a":{"c":"\u003c","d":[{"y":2,"z":1}]},"b":1})"},
           {Value(R"( {"b":true,"a":"x"} )"), R"({"a":"x","b":true})"},
           {Value(5), ""},
           {Value(true), ""},
           {Value::parse("[1]"), ""},
           {Value("[1]"), ""},
           {Value("{oops"), ""},
       }) {
    // An empty optional is passed as nullptr, the case of a missing field.
    auto got = normalizeCollectionRuleConfig(c.in ? &*c.in : nullptr);
    if (c.want.empty()) {
      EXPECT_FALSE(got.ok()) << (c.in ? c.in->dump() : "absent");
    } else {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(CollectionRuleErrorMessageTest, Table) {
  // Matching is by substring, so prefixes such as "json: " do not matter. The last case shows an
  // unmatched message passed through as it is.
  for (const auto& [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"invalid rule config: x", std::string(kRuleDetailsInvalid)},
           {"invalid character 'x' looking for beginning of value", std::string(kRuleDetailsInvalid)},
           {"json: cannot unmarshal number", std::string(kRuleDetailsInvalid)},
           {"collection id is required", "Choose a collection before saving this rule."},
           {"rule type is required", "Choose a supported rule type before saving."},
           {"unsupported rule type \"x\"", "Choose a supported rule type before saving."},
           {"regex pattern is required", "regex pattern is required"},
       }) {
    EXPECT_EQ(collectionRuleErrorMessage(base::NewError(in)), want) << in;
  }
}

TEST_F(CollectionRoutesTest, SemanticIndex) {
  // An empty history reports zero items, a search finds nothing, and a blank q is 400.
  StartWithHistory();
  auto empty = Call("GET", "/semantic/status");
  ASSERT_EQ(empty.status, 200) << empty.body;
  EXPECT_EQ(JSONOf(empty)["history_items"], 0);
  EXPECT_EQ(JSONOf(empty)["indexed_items"], 0);
  EXPECT_EQ(Call("GET", "/semantic/search?q=anything").body, "{\"items\":[],\"count\":0}\n");
  auto blank = Call("GET", "/semantic/search?q=%20%20");
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.body, "missing q\n");
  // The server is stopped so entries can be seeded before it starts again.
  server_->Stop();

  for (int i = 0; i < 25; ++i) Seed("release planning meeting notes " + std::to_string(i), i);
  StartWithHistory();
  // A limit caps how many entries one rebuild indexes, while an unparsable limit indexes all 25.
  auto partial = Call("POST", "/semantic/rebuild?limit=20");
  ASSERT_EQ(partial.status, 200) << partial.body;
  EXPECT_EQ(JSONOf(partial)["indexed_items"], 20);
  EXPECT_EQ(JSONOf(Call("POST", "/semantic/rebuild?limit=abc"))["indexed_items"], 25);
  auto found = Call("GET", "/semantic/search?q=release%20planning&limit=abc");
  ASSERT_EQ(found.status, 200) << found.body;
  const auto f = JSONOf(found);
  // An unparsable search limit still answers, here with 10 items.
  EXPECT_EQ(f["count"], 10);
  EXPECT_TRUE(f["items"][0]["entry"].contains("mode_snapshot_hash"));
}

}  // namespace
}  // namespace talvor::ui
