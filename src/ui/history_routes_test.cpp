/*
 * Exercises the history HTTP routes through the fixture's Call helper, checking status codes,
 * exact bodies and JSON fields. Most tests seed entries with Seed, then start the server with
 * StartWithHistory, or with Start when there should be no log. They cover paging arithmetic and
 * query-number parsing, the entry view's keys, and date range and source filters. They also cover
 * status, downloads and saved exports through the fixture's dialog, deletes and the change
 * counter, reprocessing and comparison, related entries and collection rules. A final plain test
 * pins down how Atoi and parsePositiveInt read numbers.
 */
#include "ui/history_routes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/strings.h"
#include "history/date_range.h"
#include "history/export.h"
#include "testing/files.h"
#include "ui/history_fixture.h"
#include "ui/route_params.h"

namespace talvor::ui {
namespace {

using routetest::HistoryRoutesFixture;
using talvor::testing::ReadAll;

// Adds nothing to the fixture; it only gives these route tests their own suite name.
class HistoryRoutesTest : public HistoryRoutesFixture {};

// With no entries, pages is still 1 and modes is null, because the view writes null when the log
// has no distinct modes. The collections list still holds the first collection the log reports.
TEST_F(HistoryRoutesTest, AnEmptyHistoryListsOnePageOfNothing) {
  StartWithHistory();
  auto got = Call("GET", "/history");
  ASSERT_EQ(got.status, 200) << got.body;
  // Every JSON body in these tests ends with a newline after the encoded object.
  EXPECT_EQ(got.body,
            "{\"entries\":[],\"total\":0,\"page\":1,\"pages\":1,\"page_size\":10,\"modes\":null,"
            "\"collections\":[" +
                base::json::Marshal(history::ToJSON(log_->ListCollections()->front())).value() +
                "]}\n");
}

// Twenty-five entries are listed newest first, so id 25 leads page 1. For "?page=2", 10 entries
// are skipped and the page starts at 15. For "?page=%2B3" the value decodes to "+3", which parses,
// so 20 are skipped and only ids 5 down to 1 remain. With a page size of 7, the page count is
// ceil(25/7) = 4.
TEST_F(HistoryRoutesTest, PagingDefaultsAndLimits) {
  for (int i = 0; i < 25; ++i) Seed("entry number " + std::to_string(i), i);
  StartWithHistory();
  struct Case {
    std::string query;
    std::int64_t page, page_size, pages;
    std::vector<std::int64_t> first_ids;  // the first ids of the page, newest first
    std::size_t count;
  };
  // Unparsable, zero and negative sizes fall back to 10, and 500 is capped at 100. A page past the
  // last entry keeps its number but lists nothing. The int64 maximum page is echoed without
  // overflowing, and one more than that does not parse, so the page becomes 1.
  for (const Case& c : std::vector<Case>{
           {"", 1, 10, 3, {25, 24}, 10},
           {"?page_size=0", 1, 10, 3, {25}, 10},
           {"?page_size=-3", 1, 10, 3, {25}, 10},
           {"?page_size=abc", 1, 10, 3, {25}, 10},
           {"?page_size=%205", 1, 10, 3, {25}, 10},  // blanks do not parse
           {"?page_size=500", 1, 100, 1, {25}, 25},
           {"?page=0&page_size=7", 1, 7, 4, {25}, 7},
           {"?page=2", 2, 10, 3, {15, 14}, 10},
           {"?page=%2B3", 3, 10, 3, {5, 4}, 5},
           {"?page=+3", 1, 10, 3, {25}, 10},  // "+" is a blank in a query
           {"?page=4", 4, 10, 3, {}, 0},
           {"?page=9223372036854775807&page_size=100", 9223372036854775807, 100, 1, {}, 0},
           {"?page=9223372036854775808", 1, 10, 3, {25}, 10},  // out of range: unparsable
       }) {
    SCOPED_TRACE(c.query);
    auto got = Call("GET", "/history" + c.query);
    ASSERT_EQ(got.status, 200) << got.body;
    const auto v = JSONOf(got);
    EXPECT_EQ(v["total"], 25);
    EXPECT_EQ(v["page"], c.page);
    EXPECT_EQ(v["page_size"], c.page_size);
    EXPECT_EQ(v["pages"], c.pages);
    // Asserted rather than expected, so the id checks below never index past the entries that came
    // back.
    ASSERT_EQ(v["entries"].size(), c.count);
    EXPECT_TRUE(v["entries"].is_array());
    const auto ids = IDsOf(v["entries"]);
    // Only the leading ids listed for a case are checked; an empty list checks order not at all.
    for (std::size_t i = 0; i < c.first_ids.size(); ++i) EXPECT_EQ(ids[i], c.first_ids[i]);
    // Every seeded entry shares one mode, so the catalog holds a single name on every page,
    // including empty ones.
    EXPECT_EQ(v["modes"], base::json::Value::parse(R"(["Default"])"));
  }
}

// Membership in "inbox" makes the optional collections key appear, so the full key order of the
// entry object can be compared. The community package keys are absent because the seeded entry has
// none.
TEST_F(HistoryRoutesTest, TheEntryViewAndItsCollections) {
  const std::int64_t id = Seed("hello <world>", 0);
  StartWithHistory();
  ASSERT_EQ(Call("POST", "/collections/inbox/items", "{\"ids\":[" + std::to_string(id) + "]}").status,
            200);
  const auto v = JSONOf(Call("GET", "/history"));
  const auto& e = v["entries"][0];
  std::vector<std::string> keys;
  for (const auto& [k, _] : e.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "timestamp", "mode_id", "mode_name", "mode_language", "mode_prompt",
                      "mode_translate", "mode_vocabulary", "mode_source_kind", "mode_snapshot_id",
                      "mode_snapshot_hash", "replacement_snapshot_id", "replacement_snapshot_hash",
                      "source", "prompt_used", "raw_text", "replacement_text", "processed_text",
                      "duration_ms", "language", "processing_version",
                      "reprocessed_from_entry_id", "llm_provider", "llm_model", "llm_enabled",
                      "global_replacements", "mode_replacements", "collections"}));
  EXPECT_EQ(e["timestamp"], "2025-06-15T15:06:40Z");
  EXPECT_EQ(e["collections"][0]["id"], "inbox");
  // An empty vocabulary is written as null, not as an empty array.
  EXPECT_TRUE(e["mode_vocabulary"].is_null());
  EXPECT_NE(Call("GET", "/history").body.find("hello \\u003cworld\\u003e"), std::string::npos);
}

// The expected range error reuses ParseDateRange's own message, so the test does not hard-code the
// grammar text.
TEST_F(HistoryRoutesTest, RangesAndSources) {
  Seed("one", 0);
  StartWithHistory();
  const std::string grammar = history::ParseDateRange("yesterday").error().message();
  auto bad = Call("GET", "/history?range=yesterday");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "invalid range \"yesterday\": " + grammar + "\n");
  // A range of only blanks is trimmed to nothing and means no date bound, so the request succeeds.
  EXPECT_EQ(Call("GET", "/history?range=%20%20").status, 200);
  EXPECT_EQ(JSONOf(Call("GET", "/history?range=2025-06-15/2025-06-15"))["total"], 1);
  EXPECT_EQ(JSONOf(Call("GET", "/history?range=2025-06-16/2025-06-17"))["total"], 0);

  // The listing passes an unknown source straight to the log and fails with 500, while the usage
  // route rejects it with 400. Usage also accepts a source padded with blanks.
  EXPECT_EQ(Call("GET", "/history?source=telepathy").status, 500);
  EXPECT_EQ(Call("GET", "/history/usage?source=telepathy").status, 400);
  auto usage = Call("GET", "/history/usage");
  ASSERT_EQ(usage.status, 200) << usage.body;
  const auto u = JSONOf(usage);
  EXPECT_EQ(u["all_time"]["total_count"], 1);
  EXPECT_EQ(u["week"]["date_range"], "last_7_days");
  EXPECT_EQ(u["month"]["date_range"], "last_30_days");
  EXPECT_EQ(JSONOf(Call("GET", "/history/usage?source=%20voice%20"))["all_time"]["total_count"], 1);
}

// Without a log the status is still 200, reporting no history with zero counts.
TEST_F(HistoryRoutesTest, StatusWithAndWithoutAHistory) {
  Start();
  auto none = Call("GET", "/history/status");
  ASSERT_EQ(none.status, 200);
  EXPECT_EQ(none.body, "{\"history_available\":false,\"newest_id\":0,\"total\":0}\n");
  server_->Stop();

  // An issue handed to StartSettingsServer surfaces its code, message and database path in the
  // status body.
  store::Issue issue;
  issue.code = "db_corrupt";
  issue.message = "history is damaged";
  issue.db_path = "/data/history.db";
  auto s = StartSettingsServer(*manager_, nullptr, issue, options_);
  ASSERT_TRUE(s.ok());
  server_ = std::move(s).value();
  ASSERT_FALSE(server_->OpenWindow());
  settings_token_ = window_.token();
  EXPECT_EQ(Call("GET", "/history/status").body,
            "{\"history_available\":false,\"issue_code\":\"db_corrupt\",\"issue_message\":"
            "\"history is damaged\",\"db_path\":\"/data/history.db\",\"newest_id\":0,"
            "\"total\":0}\n");
  server_->Stop();

  // Entries are seeded while the server is stopped; newest_id must be the id of the last one.
  Seed("a", 0);
  const std::int64_t newest = Seed("b", 1);
  StartWithHistory();
  EXPECT_EQ(Call("GET", "/history/status").body,
            "{\"history_available\":true,\"newest_id\":" + std::to_string(newest) +
                ",\"total\":2}\n");
}

// The expected bodies come from EncodeExport over the same entries, so the route must produce
// byte-identical output.
TEST_F(HistoryRoutesTest, Downloads) {
  Seed("first", 0, "voice");
  Seed("second", 1, "text");
  StartWithHistory();
  // A limit of 10 covers both seeded entries in the order the route exports them.
  const auto all = *log_->ListFiltered("", "", "", {}, {}, 10, 0);
  struct Case {
    std::string query;
    int status;
    std::string body;  // "" for an export
    std::string content_type;
  };
  const std::string human_csv = *history::EncodeExport(all, "csv", history::kExportSchemaHuman);
  const std::string full_csv = *history::EncodeExport(all, "csv", history::kExportSchemaFull);
  const std::string json = *history::EncodeExport(all, "json", history::kExportSchemaHuman);
  const std::string none = *history::EncodeExport({}, "csv", history::kExportSchemaHuman);
  // The format is lowercased in its error ("XML" becomes "xml"), but the schema error keeps the
  // case that was sent. Schema is checked first, so "Nope" with "xml" reports the schema. An empty
  // format means CSV, and a format padded with blanks is trimmed.
  for (const Case& c : std::vector<Case>{
           {"?format=XML", 400, "unsupported export format \"xml\"\n", ""},
           {"?schema=Full&format=", 200, full_csv, "text/csv; charset=utf-8"},
           {"?schema=Nope&format=xml", 400, "unsupported export schema \"Nope\"\n", ""},
           {"", 200, human_csv, "text/csv; charset=utf-8"},
           {"?format=%20JSON", 200, json, "application/json"},
           {"?q=nothingmatches", 200, none, "text/csv; charset=utf-8"},
           {"?range=yesterday", 400, "", ""},
       }) {
    SCOPED_TRACE(c.query);
    auto got = Call("GET", "/history/export" + c.query);
    EXPECT_EQ(got.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(got.body, c.body);
    }
    if (c.status == 200) {
      EXPECT_EQ(got.Header("Content-Type"), c.content_type);
      // The file extension in the attachment name follows the content type.
      const std::string ext = c.content_type == "application/json" ? "json" : "csv";
      EXPECT_EQ(got.Header("Content-Disposition"),
                "attachment; filename=\"talvor-history-20251009-085320." + ext + "\"");
    }
  }
}

// The fixture's dialog first answers with nothing, which the route reports as canceled with an
// empty path. The suggested name then ends in .csv, because CSV is the default format.
TEST_F(HistoryRoutesTest, SavingAnExport) {
  Seed("first", 0);
  StartWithHistory();
  const std::string dir = manager_->Dir() + "/out";
  std::filesystem::create_directories(dir);

  auto canceled = Call("POST", "/history/export/save", "{}");
  EXPECT_EQ(canceled.status, 200);
  EXPECT_EQ(canceled.body, "{\"path\":\"\",\"canceled\":true}\n");
  EXPECT_EQ(dialog_.calls().back().default_name, "talvor-history-20251009-085320.csv");
  EXPECT_EQ(dialog_.calls().back().prompt, "Save Talvor history export");

  dialog_.Answer(dir + "/h.json");
  // Format and schema in the body are read case-insensitively; the file must match a full-schema
  // JSON encoding.
  auto saved = Call("POST", "/history/export/save", R"({"format":"JSON","schema":"full"})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.body, "{\"path\":\"" + dir + "/h.json\"}\n");
  EXPECT_EQ(ReadAll(dir + "/h.json"),
            *history::EncodeExport(*log_->ListFiltered("", "", "", {}, {}, 10, 0), "json",
                                   history::kExportSchemaFull));
  EXPECT_EQ(talvor::testing::ModeOf(dir + "/h.json"), 0644);

  // A path inside a directory that does not exist makes the write fail with 500.
  dialog_.Answer(dir + "/missing/h.csv");
  auto failed = Call("POST", "/history/export/save", "{}");
  EXPECT_EQ(failed.status, 500);
  EXPECT_TRUE(base::HasPrefix(failed.body, "write export failed: ")) << failed.body;

  // Bad format, schema or range in the body give the same 400 messages as the download route, with
  // the schema checked before the format.
  for (const auto& [body, answer] : std::vector<std::pair<std::string, std::string>>{
           {R"({"format":"xml"})", "unsupported export format \"xml\"\n"},
           {R"({"schema":"raw","format":"xml"})", "unsupported export schema \"raw\"\n"},
           {R"({"range":"soon"})", "invalid range \"soon\": " +
                                       history::ParseDateRange("soon").error().message() + "\n"},
       }) {
    auto got = Call("POST", "/history/export/save", body);
    EXPECT_EQ(got.status, 400) << body;
    EXPECT_EQ(got.body, answer);
  }
}

// Zero, non-numbers, negatives, ids with a leading blank and values past int64 all get the same
// 400 body.
TEST_F(HistoryRoutesTest, DeletingEntries) {
  const std::int64_t id = Seed("gone soon", 0);
  Seed("stays", 1);
  StartWithHistory();
  for (const char* bad : {"0", "abc", "-4", "%201", "99999999999999999999"}) {
    auto got = Call("DELETE", std::string("/history/") + bad);
    EXPECT_EQ(got.status, 400) << bad;
    EXPECT_EQ(got.body, "invalid history id\n");
  }
  EXPECT_EQ(Call("DELETE", "/history/" + std::to_string(id)).status, 204);
  // Deleting the same id twice gives 404 the second time.
  auto again = Call("DELETE", "/history/" + std::to_string(id));
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body, "transcript " + std::to_string(id) + " not found\n");
  // Only the successful delete counts as a change; the rejected and missing ids do not.
  EXPECT_EQ(history_changes_.load(), 1);

  // Clearing the whole history counts as a single change and leaves nothing in the log.
  EXPECT_EQ(Call("DELETE", "/history").status, 204);
  EXPECT_EQ(history_changes_.load(), 2);
  EXPECT_EQ(*log_->CountFiltered("", "", "", {}, {}), 0);
}

// Compare on an entry that was never reprocessed gives 400, and on a missing id gives a not-found
// body.
TEST_F(HistoryRoutesTest, ReprocessThenCompare) {
  const std::int64_t id = Seed("plain words here", 0);
  StartWithHistory();
  const std::string path = "/history/" + std::to_string(id);
  auto plain = Call("GET", path + "/compare");
  EXPECT_EQ(plain.status, 400);
  EXPECT_EQ(plain.body, "transcript " + std::to_string(id) + " is not reprocessed\n");
  EXPECT_EQ(Call("GET", "/history/999/compare").body, "transcript 999 not found\n");

  // An explicit mode source without a target is refused before anything is written: the count and
  // the change counter stay unchanged.
  auto refused = Call("POST", path + "/reprocess", R"({"mode_source":"explicit"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "explicit mode source requires a target mode\n");
  EXPECT_EQ(*log_->CountFiltered("", "", "", {}, {}), 1);
  EXPECT_EQ(history_changes_.load(), 0);

  // Reprocessing creates a new entry linked to its parent; its created_at equals the new entry's
  // timestamp.
  auto made = Call("POST", path + "/reprocess", "{}");
  ASSERT_EQ(made.status, 200) << made.body;
  const auto m = JSONOf(made);
  EXPECT_EQ(m["created_from_id"], id);
  EXPECT_EQ(m["entry"]["reprocessed_from_entry_id"], id);
  EXPECT_EQ(m["entry"]["processed_text"], "Plain words here.");
  EXPECT_EQ(m["created_at"], m["entry"]["timestamp"]);
  EXPECT_EQ(history_changes_.load(), 1);
  const std::int64_t new_id = m["entry"]["id"];

  auto compared = Call("GET", "/history/" + std::to_string(new_id) + "/compare");
  ASSERT_EQ(compared.status, 200) << compared.body;
  EXPECT_EQ(JSONOf(compared)["base_entry"]["id"], id);
  // Once the parent is deleted, comparing the child gives 404 naming the parent.
  EXPECT_EQ(Call("DELETE", path).status, 204);
  auto orphan = Call("GET", "/history/" + std::to_string(new_id) + "/compare");
  EXPECT_EQ(orphan.status, 404);
  EXPECT_EQ(orphan.body, "parent transcript " + std::to_string(id) + " not found\n");
}

// Eight near-identical entries give the related search candidates. With an unparsable limit, 5
// items come back; an explicit limit of 2 is honored.
TEST_F(HistoryRoutesTest, RelatedEntriesSuggestionsAndRules) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(Seed("kubernetes cluster upgrade notes " + std::to_string(i), i));
  StartWithHistory();
  const std::string path = "/history/" + std::to_string(ids[0]);
  auto related = Call("GET", path + "/related?limit=abc");
  ASSERT_EQ(related.status, 200) << related.body;
  const auto r = JSONOf(related);
  EXPECT_EQ(r["count"], 5);
  EXPECT_EQ(r["items"].size(), 5u);
  // Related items carry the full entry view, which includes fields such as mode_snapshot_hash.
  EXPECT_TRUE(r["items"][0]["entry"].contains("mode_snapshot_hash"));  // the view, not the record
  EXPECT_EQ(JSONOf(Call("GET", path + "/related?limit=2"))["count"], 2);
  // An unknown entry id gives 400 on this route, not 404.
  EXPECT_EQ(Call("GET", "/history/999/related").status, 400);

  EXPECT_EQ(Call("GET", path + "/semantic-related").status, 200);
  auto suggestions = Call("GET", path + "/collection-suggestions");
  ASSERT_EQ(suggestions.status, 200) << suggestions.body;
  EXPECT_EQ(JSONOf(suggestions)["count"], 0);

  // The collection created from the name "Infra" is addressed as "infra" by the rule.
  ASSERT_EQ(Call("POST", "/collections", R"({"name":"Infra"})").status, 200);
  ASSERT_EQ(Call("POST", "/collection-rules",
                 R"({"collection_id":"infra","rule_type":"keyword_match","rule_config":{"keywords":["kubernetes"]}})")
                .status,
            200);
  // Preview and apply act only on the entry in the path, so at most one entry can match.
  auto preview = Call("POST", path + "/collection-rules/preview");
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(JSONOf(preview)["count"], 1);
  const int before = history_changes_.load();
  auto applied = Call("POST", path + "/collection-rules/apply");
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(JSONOf(applied)["changed"], 1);
  EXPECT_EQ(history_changes_.load(), before + 1);
  // A second apply changes nothing and does not bump the change counter.
  EXPECT_EQ(JSONOf(Call("POST", path + "/collection-rules/apply"))["changed"], 0);
  EXPECT_EQ(history_changes_.load(), before + 1);
}

// Every route backed by the history log, including the collection, rule and semantic routes,
// answers 503 with the same body when started without a log.
TEST_F(HistoryRoutesTest, EveryHistoryRouteNeedsTheLog) {
  Start();
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/history"},
           {"GET", "/history/usage"},
           {"GET", "/history/export"},
           {"POST", "/history/export/save"},
           {"DELETE", "/history"},
           {"DELETE", "/history/1"},
           {"GET", "/history/1/compare"},
           {"GET", "/history/1/related"},
           {"GET", "/history/1/semantic-related"},
           {"GET", "/history/1/collection-suggestions"},
           {"POST", "/history/1/collection-rules/preview"},
           {"POST", "/history/1/collection-rules/apply"},
           {"POST", "/history/1/reprocess"},
           {"GET", "/collections"},
           {"POST", "/collections"},
           {"POST", "/collections/inbox/review"},
           {"POST", "/collections/export/save"},
           {"GET", "/collections/x/summary"},
           {"POST", "/collections/x/summary"},
           {"PATCH", "/collections/x"},
           {"DELETE", "/collections/x"},
           {"GET", "/collections/x/items"},
           {"POST", "/collections/x/items"},
           {"DELETE", "/collections/x/items"},
           {"GET", "/collections/x/related"},
           {"GET", "/collections/x/semantic-profile"},
           {"GET", "/collection-rules"},
           {"POST", "/collection-rules"},
           {"PATCH", "/collection-rules/x"},
           {"DELETE", "/collection-rules/x"},
           {"GET", "/semantic/status"},
           {"POST", "/semantic/rebuild"},
           {"GET", "/semantic/search?q=x"},
       }) {
    SCOPED_TRACE(method + " " + target);
    // Methods other than GET and DELETE send an empty JSON object as their body.
    auto got = Call(method, target, method == "GET" || method == "DELETE" ? "" : "{}");
    EXPECT_EQ(got.status, 503);
    EXPECT_EQ(got.body, "history unavailable\n");
  }
}

// Atoi takes an optional sign and the full int64 range. It rejects surrounding blanks, an empty
// string, a lone sign, decimals and hex.
TEST(RouteParamsTest, NumbersAsTheServerReadsThem) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> want;
  };
  for (const Case& c : std::vector<Case>{
           {"12", 12},
           {"+7", 7},
           {"-3", -3},
           {"0", 0},
           {"9223372036854775807", 9223372036854775807},
           {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
           {"9223372036854775808", std::nullopt},
           {" 1", std::nullopt},
           {"1 ", std::nullopt},
           {"", std::nullopt},
           {"+", std::nullopt},
           {"1.5", std::nullopt},
           {"0x10", std::nullopt},
       }) {
    EXPECT_EQ(Atoi(c.text), c.want) << c.text;
  }
  // Unlike Atoi, parsePositiveInt tolerates surrounding blanks. It falls back to its default for
  // zero and for non-numbers.
  EXPECT_EQ(parsePositiveInt(" 4 ", 5), 4);
  EXPECT_EQ(parsePositiveInt("0", 5), 5);
  EXPECT_EQ(parsePositiveInt("abc", 5), 5);
}

}  // namespace
}  // namespace talvor::ui
