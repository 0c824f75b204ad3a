/*
 * Tests the snippet and search-hit views directly, then drives the history tools through the
 * server's call path against a real encrypted history and a configuration whose Journal mode is
 * private. Seed builds twelve visible standard entries across four sources and two days, plus
 * three hidden ones: two Journal entries told apart by id and by name case, and a standard entry
 * filed in a private collection. The Ok and Err helpers unwrap a tool result or its error text.
 * The cases cover visibility, view shapes, errors, deletion, statistics, live configuration
 * changes, the lockout while only defaults load, and the exact serialized text.
 */
#include "mcp/history_tools.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/json_decode.h"
#include "config/datadir.h"
#include "config/manager.h"
#include "history/collection.h"
#include "history/entry_query.h"
#include "history/log.h"
#include "history/test_fixtures.h"
#include "mcp/entry_views.h"
#include "mcp/server.h"
#include "mcp/start.h"
#include "store/private_files.h"
#include "testing/files.h"

namespace talvor::mcp {
namespace {

using history::Entry;
using history::testfix::UTCTime;

TEST(SnippetTest, CollapsesCountsCodePointsAndCuts) {
  struct Case {
    std::string text;
    int limit;
    std::string want;
    bool truncated;
  };
  // Traces: "  a \t\n\n b  " collapses to "a b"; "ééééé" with 3 keeps six bytes; "\xff\xfe" "abc"
  // with 3 counts each invalid byte as a rune, so only 'a' follows; U+2028 counts as white space
  // and collapses to a blank.
  const Case cases[] = {
      {"", 10, "", false},
      {"  \t\n ", 10, "", false},
      {"hello", 0, "", true},
      {"   ", 0, "", false},
      {"hello", -3, "", true},
      {"  a \t\n\n b  ", 10, "a b", false},
      {"abcde", 5, "abcde", false},
      {"abcdef", 5, "abcde", true},
      {"abc def", 4, "abc", true},  // the cut lands after a blank: no trailing blank kept
      {"ééééé", 3, "ééé", true},    // two bytes, one character each
      {"日本語テキスト", 7, "日本語テキスト", false},
      {"\xff\xfe" "abc", 3, "\xff\xfe" "a", true},  // an invalid byte is one character
      {"a\u2028b", 10, "a b", false},              // U+2028 is white space
  };
  for (const Case& c : cases) {
    // Labels each failure with its input and limit, since the cases share one loop.
    SCOPED_TRACE(c.text + " / " + std::to_string(c.limit));
    Snippet got = mcpSnippet(c.text, c.limit);
    EXPECT_EQ(got.text, c.want);
    EXPECT_EQ(got.truncated, c.truncated);
  }
}

TEST(SearchEntryViewTest, BestTextLengthAndSnippet) {
  // Three hundred letters a to z repeating, with no blanks, so the cut lands at exactly 240.
  const std::string letters300 = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s.push_back(static_cast<char>('a' + i % 26));
    return s;
  }();
  std::string blank_at_240 = letters300;
  // Index 239 is the 240th character: the head ends in a blank, which is trimmed, leaving 239
  // letters.
  blank_at_240[239] = ' ';
  std::string wide;
  // Two hundred fifty two-byte characters: the snippet keeps 240 runes (480 bytes) and text_length
  // reports 250.
  for (int i = 0; i < 250; ++i) wide += "é";
  struct Case {
    std::string processed, replacement, raw;
    std::string snippet;
    std::int64_t length;
    bool truncated;
  };
  const Case cases[] = {
      {letters300, "", "", letters300.substr(0, 240), 300, true},
      {blank_at_240, "", "", letters300.substr(0, 239), 300, true},
      {"   ", " from replacement ", "raw", "from replacement", 16, false},
      {"", "", "  raw only ", "raw only", 8, false},
      {" \t", "\n", "  ", "", 0, false},
      {"line one\n\n\tline two", "", "", "line one line two", 19, false},
      {wide, "", "", [] {
         std::string s;
         for (int i = 0; i < 240; ++i) s += "é";
         return s;
       }(), 250, true},
      {"ab\xff" "c", "", "", "ab\xff" "c", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.processed.substr(0, 20));
    Entry e;
    e.id = 4;
    e.timestamp = UTCTime(2026, 3, 1, 9, 15, 2);
    e.mode_name = "Notes";
    e.source = "voice";
    e.duration_ms = 1200;
    e.language = "en";
    e.processed_text = c.processed;
    e.replacement_text = c.replacement;
    e.raw_text = c.raw;
    Value v = ToMCPSearchEntry(e);
    EXPECT_EQ(v["snippet"], c.snippet);
    EXPECT_EQ(v["text_length"], c.length);
    EXPECT_EQ(v["snippet_truncated"], c.truncated);
    std::vector<std::string> keys;
    // Key order is part of the output, so it is compared in full.
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "timestamp", "mode_name", "source",
                                              "duration_ms", "language", "snippet",
                                              "text_length", "snippet_truncated"}));
    // A UTC time is written with Z rather than +00:00.
    EXPECT_EQ(v["timestamp"], "2026-03-01T09:15:02Z");
  }
}

TEST(EntryViewTest, TimesKeepTheEntrysOffsetAtWholeSeconds) {
  Entry e;
  e.timestamp = *base::ParseRFC3339("2026-03-01T09:15:02.987-05:00");
  // The .987 fraction is dropped, not rounded up to the next second, and the -05:00 offset is
  // kept.
  EXPECT_EQ(ToMCPEntry(e)["timestamp"], "2026-03-01T09:15:02-05:00");
}

// Two modes; each flag makes one of them private. By default only Journal is private.
std::string ModesYAML(bool journal_private, bool standard_private = false) {
  return std::string("modes:\n"
                     "    - id: standard\n"
                     "      name: standard\n"
                     "      language: en\n"
                     "      private: ") +
         (standard_private ? "true" : "false") +
         "\n"
         "    - id: journal\n"
         "      name: Journal\n"
         "      private: " +
         (journal_private ? "true" : "false") + "\n";
}

// A real encrypted history and a configuration with a private "Journal" mode, the history
// tools registered as `talvor mcp` registers them.
class HistoryToolsTest : public history::testfix::HistoryTest {
 protected:
  void SetUp() override {
    // The base fixture opens the history (log_) first; the configuration is written before Load so
    // the manager starts with Journal private.
    history::testfix::HistoryTest::SetUp();
    path_ = config::PrepareDefaultStorage().value();
    WriteConfig(ModesYAML(true));
    manager_ = config::Manager::Load(path_).value();
    ToolContext ctx;
    ctx.manager = manager_.get();
    ctx.log = log_.get();
    ctx.default_prompt = "DEFAULT";
    // Registers every tool, not just the history ones, as the full ordering test needs.
    registerTools(server_, ctx);
  }
  void TearDown() override {
    // The manager is closed before the base fixture tears the history down.
    manager_->Close();
    history::testfix::HistoryTest::TearDown();
  }

  // Atomically, as the application's writers do: the manager's watcher seals a plain file it
  // reads, and reading one that is being truncated and rewritten in place would seal the empty
  // text over the new settings.
  void WriteConfig(const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    // A false result means the atomic write reported no error.
    ASSERT_FALSE(store::WritePrivateFileAtomic(path_, text));
  }

  // All three texts are equal so any best-text choice shows the same words; the fixed prompt lets
  // ViewsByOption check prompt_used. Returns 0 after recording a failure.
  std::int64_t Add(std::string mode_id, std::string mode_name, std::string source,
                   std::string text, base::Time at) {
    Entry e;
    e.timestamp = at;
    e.mode_id = std::move(mode_id);
    e.mode_name = std::move(mode_name);
    e.source = std::move(source);
    e.raw_text = text;
    e.replacement_text = text;
    e.processed_text = text;
    e.prompt_used = "Clean up";
    e.language = "en";
    e.duration_ms = 1000;
    auto id = log_->AddEntry(e, 1000);
    EXPECT_TRUE(id.ok()) << id.error().message();
    return id.ok() ? *id : 0;
  }

  // Visible: standard entries of every source on two days; hidden: two Journal entries (the
  // name recorded in two cases) and a standard entry filed in a private collection.
  void Seed() {
    // Sources cycle, so each one gets three of the twelve entries.
    const char* sources[] = {"voice", "text", "transcribe", "quick_capture"};
    for (int i = 0; i < 12; ++i) {
      // i/6 puts six entries on each of two days, and i as the last time field gives each a
      // distinct, increasing time, so visible_ is oldest first.
      visible_.push_back(Add("standard", "standard", sources[i % 4],
                             "note number " + std::to_string(i) + " don't forget",
                             UTCTime(2026, 2, 27 + i / 6, 10, i)));
    }
    // Hidden by the mode id journal.
    hidden_.push_back(Add("journal", "journal", "voice", "dear diary don't tell",
                          UTCTime(2026, 2, 27, 11)));
    // Mode id "other" but the name in capitals: hidden only because names match the private mode
    // without regard to case.
    hidden_.push_back(Add("other", "JOURNAL", "text", "diary note number two",
                          UTCTime(2026, 2, 28, 11)));
    // A standard entry hidden by nothing but its membership in the private Vault collection.
    const std::int64_t filed = Add("standard", "standard", "voice", "secret note number",
                                   UTCTime(2026, 2, 28, 12));
    hidden_.push_back(filed);
    history::CollectionInput in;
    in.name = "Vault";
    in.is_private = true;
    auto c = log_->CreateCollection(in);
    ASSERT_TRUE(c.ok()) << c.error().message();
    vault_ = c->id;
    const std::int64_t ids[] = {filed};
    ASSERT_EQ(log_->AddItemsToCollection(vault_, ids, "user").count, 1);
  }

  Value Call(std::string_view tool, std::string_view arguments) {
    Value params = Value::object();
    params["name"] = tool;
    params["arguments"] = base::json::Parse(arguments).value();
    CallOutcome out = server_.tools().Call(params);
    // A tool failure comes back as an isError result, not as a call error, so this expects no call
    // error for either helper.
    EXPECT_FALSE(out.error) << out.error->message;
    return out.result.value_or(Value());
  }
  // The structured result of a successful call.
  Value Ok(std::string_view tool, std::string_view arguments) {
    Value r = Call(tool, arguments);
    EXPECT_FALSE(r.value("isError", false)) << r.dump();
    // Prefers structuredContent and otherwise parses the first text block as JSON.
    if (r.contains("structuredContent")) return r["structuredContent"];
    return base::json::Parse(r["content"][0]["text"].get<std::string>()).value();
  }
  // The text of a failed call.
  std::string Err(std::string_view tool, std::string_view arguments) {
    Value r = Call(tool, arguments);
    EXPECT_TRUE(r.value("isError", false)) << r.dump();
    return r["content"][0]["text"].get<std::string>();
  }
  static std::vector<std::int64_t> IDs(const Value& list) {
    std::vector<std::int64_t> ids;
    for (const Value& t : list["transcripts"]) ids.push_back(t["id"].get<std::int64_t>());
    // Also checks that the reported count matches the list.
    EXPECT_EQ(list["count"], ids.size());
    return ids;
  }
  bool AnyHidden(const std::vector<std::int64_t>& ids) const {
    for (std::int64_t id : ids) {
      for (std::int64_t h : hidden_) {
        if (id == h) return true;
      }
    }
    return false;
  }

  std::string path_;
  std::unique_ptr<config::Manager> manager_;
  Server server_;
  std::vector<std::int64_t> visible_, hidden_;
  std::string vault_;
};

TEST_F(HistoryToolsTest, RegisteredInOrder) {
  std::vector<std::string> names;
  for (const Tool& t : server_.tools().tools()) names.push_back(t.name);
  // The whole table in order: history list tools first, statistics last.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "get_recent_transcripts", "search_transcripts", "get_transcripts_by_date",
                       "list_modes", "get_transcript_modes", "get_mode", "get_mode_prompt",
                       "transcribe_file", "get_transcript_by_id", "delete_transcript",
                       "reprocess_transcript", "list_collections", "get_collection",
                       "create_collection", "rename_collection", "update_collection",
                       "delete_collection", "add_items_to_collection",
                       "remove_items_from_collection", "get_history_collections",
                       "get_collection_items", "review_inbox", "search_collections",
                       "search_collection_items", "get_related_history", "suggest_collections",
                       "suggest_collections_for_history", "summarize_collection",
                       "find_collection_overlap",
                       "get_semantic_status", "rebuild_semantic_index", "semantic_search",
                       "get_semantic_related_history", "get_collection_semantic_profile",
                       "list_collection_rules", "create_collection_rule", "delete_collection_rule",
                       "preview_collection_rules", "apply_collection_rules",
                       "get_transcript_stats"}));
}

TEST_F(HistoryToolsTest, RecentListsVisibleEntriesNewestFirst) {
  Seed();
  const char* view = R"(, "include_prompt": false, "include_snapshot": false)";
  auto args = [&](std::string n, std::string mode, std::string source) {
    return R"({"n": )" + n + R"(, "mode": ")" + mode + R"(", "source": ")" + source + "\"" +
           view + "}";
  };
  // Newest first, as the tools return them.
  std::vector<std::int64_t> newest(visible_.rbegin(), visible_.rend());
  // n of 0 falls back to the default 10.
  EXPECT_EQ(IDs(Ok("get_recent_transcripts", args("0", "", ""))),
            std::vector<std::int64_t>(newest.begin(), newest.begin() + 10));
  EXPECT_EQ(IDs(Ok("get_recent_transcripts", args("500", "", ""))), newest);
  EXPECT_EQ(IDs(Ok("get_recent_transcripts", args("3", "", ""))),
            std::vector<std::int64_t>(newest.begin(), newest.begin() + 3));

  // The source is matched despite the blanks and the capital: three of the twelve.
  Value voice = Ok("get_recent_transcripts", args("500", "", " Voice "));
  ASSERT_EQ(voice["count"], 3);
  for (const Value& t : voice["transcripts"]) EXPECT_EQ(t["source"], "voice");

  // The mode name matches without regard to case.
  EXPECT_EQ(IDs(Ok("get_recent_transcripts", args("500", "STANDARD", ""))), newest);
  // Naming the private mode finds nothing rather than its entries.
  EXPECT_TRUE(IDs(Ok("get_recent_transcripts", args("500", "Journal", ""))).empty());

  // The store's error for an unknown source is passed through as the tool error.
  EXPECT_EQ(Err("get_recent_transcripts", args("5", "", "phone")),
            "invalid source \"phone\": expected \"voice\", \"text\", \"transcribe\", or "
            "\"quick_capture\"");
}

TEST_F(HistoryToolsTest, ViewsByOption) {
  Seed();
  // n of 1 takes the single newest visible entry for each view.
  const std::string base = R"({"n": 1, "mode": "", "source": "")";
  Value compact = Ok("get_recent_transcripts", base + R"(, "include_prompt": false, "include_snapshot": false})");
  Value full = Ok("get_recent_transcripts", base + R"(, "include_prompt": true, "include_snapshot": false})");
  Value detailed = Ok("get_recent_transcripts", base + R"(, "include_prompt": false, "include_snapshot": true})");
  Value both = Ok("get_recent_transcripts", base + R"(, "include_prompt": true, "include_snapshot": true})");
  auto keys = [](const Value& list) {
    std::vector<std::string> k;
    const Value& v = list["transcripts"][0];
    for (auto it = v.begin(); it != v.end(); ++it) k.push_back(it.key());
    return k;
  };
  EXPECT_EQ(keys(compact), (std::vector<std::string>{"id", "timestamp", "mode_name", "source",
                                                     "raw_text", "processed_text",
                                                     "duration_ms", "language"}));
  EXPECT_EQ(keys(full), (std::vector<std::string>{"id", "timestamp", "mode_name", "source",
                                                  "prompt_used", "raw_text", "processed_text",
                                                  "duration_ms", "language"}));
  const std::vector<std::string> detailed_keys = {
      "id", "timestamp", "mode_id", "mode_name", "source", "raw_text", "replacement_text",
      "processed_text", "duration_ms", "language", "processing_version", "llm_enabled",
      "mode_snapshot_id", "mode_snapshot_hash", "replacement_snapshot_id",
      "replacement_snapshot_hash", "mode_snapshot", "replacement_snapshot"};
  EXPECT_EQ(keys(detailed), detailed_keys);
  std::vector<std::string> with_prompt = detailed_keys;
  // Asked for with snapshots, prompt_used goes right after source, at index 5.
  with_prompt.insert(with_prompt.begin() + 5, "prompt_used");
  EXPECT_EQ(keys(both), with_prompt);
  EXPECT_EQ(both["transcripts"][0]["prompt_used"], "Clean up");
  const Value& snap = detailed["transcripts"][0]["mode_snapshot"];
  EXPECT_EQ(snap["ModeID"], "standard");
  // The embedded snapshot's ID and Hash must match the entry's own fields.
  EXPECT_EQ(snap["ID"], detailed["transcripts"][0]["mode_snapshot_id"]);
  EXPECT_EQ(snap["Hash"], detailed["transcripts"][0]["mode_snapshot_hash"]);
  EXPECT_EQ(detailed["transcripts"][0]["replacement_snapshot"]["ID"],
            detailed["transcripts"][0]["replacement_snapshot_id"]);
}

TEST_F(HistoryToolsTest, AnUnreadableSnapshotFailsOnlyTheDetailedView) {
  Seed();
  // The snapshot row goes away under the entry (the schema would refuse it with its keys on).
  ASSERT_TRUE(log_->db().Exec("PRAGMA foreign_keys = OFF").ok());
  auto broken = log_->db().Exec(
      "DELETE FROM mode_snapshots WHERE id = "
      "(SELECT mode_snapshot_id FROM transcriptions WHERE id = ?)",
      visible_.back());
  ASSERT_TRUE(broken.ok()) << broken.error().message();
  ASSERT_TRUE(log_->db().Exec("PRAGMA foreign_keys = ON").ok());
  const std::string id = std::to_string(visible_.back());
  auto by_id = [&](bool prompt, bool snapshot) {
    return R"({"id": )" + id + R"(, "include_prompt": )" + (prompt ? "true" : "false") +
           R"(, "include_snapshot": )" + (snapshot ? "true" : "false") + "}";
  };
  // The compact and full views read no snapshots, so the broken entry still answers.
  EXPECT_EQ(Ok("get_transcript_by_id", by_id(false, false))["id"], visible_.back());
  EXPECT_EQ(Ok("get_transcript_by_id", by_id(true, false))["prompt_used"], "Clean up");
  // The store's error, not a not-found.
  EXPECT_EQ(Err("get_transcript_by_id", by_id(false, true)), "sql: no rows in result set");

  // A list fails whole; without snapshots it still works.
  const std::string list = R"({"n": 5, "mode": "", "source": "", "include_prompt": false, )";
  // The newest five include the broken entry, so the whole list fails.
  Err("get_recent_transcripts", list + R"("include_snapshot": true})");
  EXPECT_EQ(Ok("get_recent_transcripts", list + R"("include_snapshot": false})")["count"], 5);
}

TEST_F(HistoryToolsTest, SearchUsesPrefixTermsAndHidesPrivateEntries) {
  Seed();
  auto search = [&](std::string q) {
    Value args = Value::object();
    args["query"] = q;
    args["include_prompt"] = false;
    args["include_snapshot"] = false;
    return base::json::Marshal(args).value();
  };
  // The empty query returns a real empty array with a count of 0.
  Value empty = Ok("search_transcripts", search(""));
  EXPECT_TRUE(empty["transcripts"].is_array());
  EXPECT_EQ(empty["count"], 0);

  // An apostrophe is no engine syntax; every visible entry says "don't".
  std::vector<std::int64_t> hits = IDs(Ok("search_transcripts", search("don't")));
  EXPECT_EQ(hits.size(), visible_.size());
  EXPECT_FALSE(AnyHidden(hits));
  // Prefixes match; "diary" only hides behind the private mode.
  EXPECT_EQ(IDs(Ok("search_transcripts", search("numb 1"))).size(), 3u);  // 1, 10, 11
  // "diary" and "secret" occur only in hidden entries.
  EXPECT_TRUE(IDs(Ok("search_transcripts", search("diary"))).empty());
  EXPECT_TRUE(IDs(Ok("search_transcripts", search("secret"))).empty());

  // Blanks are not an empty query: they reach the store, whose answer is passed on.
  auto direct = log_->SearchVisible(history::BuildFTSQuery("   "),
                                    history::NewPrivacyFilter({"journal"}, {"journal"}));
  Value blanks = Call("search_transcripts", search("   "));
  if (direct.ok()) {
    EXPECT_EQ(blanks["structuredContent"]["count"], direct->size());
  } else {
    EXPECT_EQ(blanks["content"][0]["text"], direct.error().message());
  }
}

TEST_F(HistoryToolsTest, ByDate) {
  Seed();
  auto range = [](std::string r) {
    return R"({"range": ")" + r + R"(", "include_prompt": false, "include_snapshot": false})";
  };
  // An empty range is an error here, unlike in the statistics tool.
  EXPECT_EQ(Err("get_transcripts_by_date", range("")),
            "invalid range \"\": expected 'today', 'this_week', or 'YYYY-MM-DD/YYYY-MM-DD'");
  // An impossible day: only the wrapper's prefix is checked, since the rest is the parser's
  // message.
  EXPECT_NE(Err("get_transcripts_by_date", range("2026-02-30/x")).find("invalid range \"2026-02-30/x\": "),
            std::string::npos);
  // Both local days inclusive; the test's zone may shift a day's edges, so take a wide range
  // and a single day far from the entries.
  std::vector<std::int64_t> all = IDs(Ok("get_transcripts_by_date", range("2026-02-01/2026-03-31")));
  EXPECT_EQ(all, std::vector<std::int64_t>(visible_.rbegin(), visible_.rend()));
  EXPECT_TRUE(IDs(Ok("get_transcripts_by_date", range("2025-01-01/2025-01-02"))).empty());
}

// Each hidden entry, whichever rule hides it, gets the same message as an id that does not exist.
TEST_F(HistoryToolsTest, ByIDAnswersHiddenAsMissing) {
  Seed();
  auto by_id = [](std::int64_t id) {
    return R"({"id": )" + std::to_string(id) +
           R"(, "include_prompt": false, "include_snapshot": false})";
  };
  for (std::int64_t id : hidden_) {
    EXPECT_EQ(Err("get_transcript_by_id", by_id(id)), "transcript " + std::to_string(id) +
                                                          " not found");
  }
  EXPECT_EQ(Err("get_transcript_by_id", by_id(9999)), "transcript 9999 not found");
  EXPECT_EQ(Ok("get_transcript_by_id", by_id(visible_[0]))["id"], visible_[0]);
}

TEST_F(HistoryToolsTest, TargetResolution) {
  // Built directly, without a manager, to test resolution apart from configuration.
  const history::PrivacyFilter filter = history::NewPrivacyFilter({"journal"}, {"journal"});
  struct Case {
    std::int64_t id;
    bool latest;
    std::string error;
  };
  // An empty history, then a wholly hidden one.
  for (int round = 0; round < 2; ++round) {
    auto got = resolveMCPTranscriptTargetID(*log_, 5, true, filter);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), "history is empty");
    Add("journal", "Journal", "voice", "hidden", UTCTime(2026, 2, 1));
  }
  Seed();
  const std::int64_t newest_visible = visible_.back();
  const Case cases[] = {
      {0, false, "id must be a positive integer, or set latest=true"},
      {-4, false, "id must be a positive integer, or set latest=true"},
      {hidden_[0], false, "transcript " + std::to_string(hidden_[0]) + " not found"},
      {hidden_[2], false, "transcript " + std::to_string(hidden_[2]) + " not found"},
      {99999, false, "transcript 99999 not found"},
  };
  for (const Case& c : cases) {
    auto got = resolveMCPTranscriptTargetID(*log_, c.id, c.latest, filter);
    ASSERT_FALSE(got.ok()) << c.id;
    EXPECT_EQ(got.error().message(), c.error);
  }
  // The newest entry of all is a hidden one; latest ignores the id given.
  EXPECT_EQ(resolveMCPTranscriptTargetID(*log_, hidden_[0], true, filter).value(), newest_visible);
  EXPECT_EQ(resolveMCPTranscriptTargetID(*log_, visible_[2], false, filter).value(), visible_[2]);
}

TEST_F(HistoryToolsTest, DeleteTakesTheSearchRowAndMemberships) {
  Seed();
  // File the newest visible entry in a public collection too.
  history::CollectionInput in;
  in.name = "Work";
  auto work = log_->CreateCollection(in);
  ASSERT_TRUE(work.ok());
  const std::int64_t target = visible_.back();
  const std::int64_t ids[] = {target};
  ASSERT_EQ(log_->AddItemsToCollection(work->id, ids, "user").count, 1);
  auto count = [&](const std::string& sql) {
    // Starts at -1 so a failed scan cannot pass as a zero count.
    std::int64_t n = -1;
    EXPECT_FALSE(log_->db().QueryRow(sql, target).Scan(n));
    return n;
  };
  ASSERT_EQ(count("SELECT count(*) FROM transcriptions_fts WHERE rowid = ?"), 1);
  ASSERT_EQ(count("SELECT count(*) FROM history_collections WHERE history_id = ?"), 1);

  // latest wins over the id, so the newest visible entry is deleted, not entry 1.
  Value done = Ok("delete_transcript", R"({"id": 1, "latest": true})");
  EXPECT_EQ(done["deleted"], true);
  EXPECT_EQ(done["id"], target);
  EXPECT_EQ(count("SELECT count(*) FROM transcriptions WHERE id = ?"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM transcriptions_fts WHERE rowid = ?"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM history_collections WHERE history_id = ?"), 0);
  // The entry with id 1 was left alone.
  EXPECT_TRUE(log_->ByID(visible_[0]).ok());

  EXPECT_EQ(Err("delete_transcript", R"({"id": 0, "latest": false})"),
            "id must be a positive integer, or set latest=true");
  const std::string hidden = std::to_string(hidden_[0]);
  EXPECT_EQ(Err("delete_transcript", R"({"id": )" + hidden + R"(, "latest": false})"),
            "transcript " + hidden + " not found");
  // The hidden entry was refused and is still stored.
  EXPECT_TRUE(log_->ByID(hidden_[0]).ok());
  const std::string again = std::to_string(target);
  // The deleted entry no longer resolves, so a second delete is not-found.
  EXPECT_EQ(Err("delete_transcript", R"({"id": )" + again + R"(, "latest": false})"),
            "transcript " + again + " not found");
}

TEST_F(HistoryToolsTest, StatsCountVisibleEntriesOnly) {
  Seed();
  auto stats = [](std::string range, std::string mode, std::string source) {
    return R"({"range": ")" + range + R"(", "mode": ")" + mode + R"(", "source": ")" + source +
           "\"}";
  };
  Value all = Ok("get_transcript_stats", stats("", "", ""));
  EXPECT_EQ(all["total_count"], visible_.size());
  // An all-time call has no date_range key.
  EXPECT_FALSE(all.contains("date_range"));
  EXPECT_FALSE(all["modes"].contains("journal"));
  EXPECT_FALSE(all["modes"].contains("JOURNAL"));
  EXPECT_EQ(Ok("get_transcript_stats", stats("", "", "voice"))["total_count"], 3);
  Value ranged = Ok("get_transcript_stats", stats("2025-01-01/2025-01-02", "", ""));
  EXPECT_EQ(ranged["total_count"], 0);
  // A ranged call echoes its range text even when nothing matches.
  EXPECT_EQ(ranged["date_range"], "2025-01-01/2025-01-02");
  EXPECT_EQ(Err("get_transcript_stats", stats("soon", "", "")),
            "invalid range \"soon\": expected 'today', 'this_week', or 'YYYY-MM-DD/YYYY-MM-DD'");
}

TEST_F(HistoryToolsTest, AModeMadePrivateHidesItsEntriesFromTheNextCall) {
  Seed();
  const std::string args =
      R"({"n": 100, "mode": "", "source": "", "include_prompt": false, "include_snapshot": false})";
  EXPECT_EQ(Ok("get_recent_transcripts", args)["count"], visible_.size());
  // Journal becomes public and standard private; the next call re-reads the file.
  WriteConfig(ModesYAML(false, true));
  // Journal is public again; standard (every other entry) is private now. The private
  // collection still hides its member.
  std::vector<std::int64_t> now = IDs(Ok("get_recent_transcripts", args));
  // Both Journal entries, newest first; the Vault member stays hidden by its collection.
  EXPECT_EQ(now, (std::vector<std::int64_t>{hidden_[1], hidden_[0]}));
}

TEST_F(HistoryToolsTest, HistoryIsHiddenWhileOnlyDefaultsLoad) {
  Seed();
  const std::string last_good = manager_->Status().last_good_path;
  manager_->Close();
  // Without a last-known-good file, broken YAML leaves only the built-in defaults.
  std::filesystem::remove(last_good);
  WriteConfig("modes: [unclosed\n");
  manager_ = config::Manager::Load(path_).value();
  ASSERT_EQ(manager_->Status().source, config::kStatusDefaults);
  // A fresh server and context bound to the newly loaded manager, which the handlers capture.
  Server server;
  ToolContext ctx;
  ctx.manager = manager_.get();
  ctx.log = log_.get();
  registerTools(server, ctx);
  auto call = [&](std::string_view tool, std::string_view arguments) {
    Value params = Value::object();
    params["name"] = tool;
    params["arguments"] = base::json::Parse(arguments).value();
    return server.tools().Call(params).result.value();
  };
  const char* view = R"("include_prompt": false, "include_snapshot": false)";
  const std::pair<std::string, std::string> calls[] = {
      {"get_recent_transcripts", std::string(R"({"n": 1, "mode": "", "source": "", )") + view + "}"},
      {"search_transcripts", std::string(R"({"query": "note", )") + view + "}"},
      {"get_transcripts_by_date", std::string(R"({"range": "today", )") + view + "}"},
      {"get_transcript_by_id", R"({"id": )" + std::to_string(visible_[0]) + ", " + view + "}"},
      {"delete_transcript", R"({"id": 0, "latest": true})"},
      {"get_transcript_stats", R"({"range": "", "mode": "", "source": ""})"},
  };
  for (const auto& [tool, arguments] : calls) {
    SCOPED_TRACE(tool);
    Value r = call(tool, arguments);
    EXPECT_EQ(r.value("isError", false), true);
    EXPECT_EQ(r["content"][0]["text"], kHistoryHiddenOnDefaults);
  }
  // Counted without the privacy filter: all fifteen entries remain, so nothing was deleted.
  EXPECT_EQ(log_->CountFiltered("", "", "", {}, {}).value(),
            static_cast<std::int64_t>(visible_.size() + hidden_.size()));
  // A tool reading no history still answers.
  Value modes = call("list_modes", "{}");
  EXPECT_FALSE(modes.value("isError", false));
}

TEST_F(HistoryToolsTest, GoldenDetailedText) {
  // Fills every field that takes part in the text: an invalid byte, markup, U+2028, a provider but
  // no model, and one disabled rule.
  Entry e;
  e.timestamp = UTCTime(2026, 3, 1, 9, 15, 2);
  e.mode_id = "standard";
  e.mode_name = "standard";
  e.source = "text";
  e.prompt_used = "Tidy";
  e.raw_text = "bad \xff byte";
  e.replacement_text = "<b>bold</b>";
  e.processed_text = "one\u2028two";
  e.language = "en";
  e.duration_ms = 1500;
  e.llm_provider = "ollama";
  e.llm_enabled = true;
  e.global_replacements = {{"a", "b", true}};
  const std::int64_t id = log_->AddEntry(e, 1000).value();
  // Read back for the snapshot ids and hashes the store assigned.
  const Entry stored = log_->ByID(id).value();
  Value r = Call("get_transcript_by_id", R"({"id": )" + std::to_string(id) +
                                             R"(, "include_prompt": true, "include_snapshot": true})");
  const std::string want =
      R"({"id":)" + std::to_string(id) +
      R"(,"timestamp":"2026-03-01T09:15:02Z","mode_id":"standard","mode_name":"standard",)"
      R"("source":"text","prompt_used":"Tidy","raw_text":"bad \ufffd byte",)"
      R"("replacement_text":"\u003cb\u003ebold\u003c/b\u003e","processed_text":"one\u2028two",)"
      R"("duration_ms":1500,"language":"en","processing_version":1,"llm_provider":"ollama",)"
      R"("llm_enabled":true,"mode_snapshot_id":)" +
      std::to_string(stored.mode_snapshot_id) + R"(,"mode_snapshot_hash":")" +
      stored.mode_snapshot_hash + R"(","replacement_snapshot_id":)" +
      std::to_string(stored.replacement_snapshot_id) + R"(,"replacement_snapshot_hash":")" +
      stored.replacement_snapshot_hash + R"(","mode_snapshot":{"ID":)" +
      std::to_string(stored.mode_snapshot_id) + R"(,"Hash":")" + stored.mode_snapshot_hash +
      R"(","ModeID":"standard","ModeName":"standard","Language":"en","Translate":false,)"
      R"("Prompt":"","Vocabulary":[],"SourceKind":"local","CommunityModePackage":null},)"
      R"("replacement_snapshot":{"ID":)" +
      std::to_string(stored.replacement_snapshot_id) + R"(,"Hash":")" +
      stored.replacement_snapshot_hash +
      R"(","ModeID":"standard","GlobalReplacements":[{"from":"a","to":"b","disabled":true}],)"
      R"("ModeReplacements":[],"CommunityRulePackages":[]}})";
  EXPECT_EQ(r["content"][0]["text"], want);
}

}  // namespace
}  // namespace talvor::mcp
