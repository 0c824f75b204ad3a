/*
 * Tests the AI inbox review end to end against a fake model that returns a fixed reply and records
 * the system and user text it was sent. A table of cases runs GenerateAISuggestionsWithCollections
 * and compares the status record, the number of model calls and the suggestions, reduced to
 * collection id and confidence per history id. Other tests pin the exact request bytes, the
 * character-based cut of texts and the extraction of the JSON object from a reply. The last test
 * covers the path that first reads collections from a log opened under a temporary home, including
 * the case where that read fails.
 */
#include "inboxreview/inboxreview.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "history/key_store.h"
#include "history/log.h"
#include "testing/temp_home.h"

namespace talvor::inboxreview {
namespace {

using history::Collection;
using history::InboxReviewItem;
using history::InboxReviewSuggestion;

// Answers with a fixed reply or error and keeps what it was sent.
class FakeGenerator final : public llm::Generator {
 public:
  // The stored reply, value or error, is handed back on every call, so a failing reply fails each
  // call the same way.
  explicit FakeGenerator(base::Result<std::string> reply) : reply_(std::move(reply)) {}
  base::Result<std::string> Generate(std::string_view system,
                                     std::string_view user) const override {
    // Generate is const in the interface, so the counter and the last prompts are mutable to let
    // the fake record them.
    ++calls;
    last_system = std::string(system);
    last_user = std::string(user);
    return reply_;
  }
  mutable int calls = 0;
  mutable std::string last_system, last_user;

 private:
  base::Result<std::string> reply_;
};

// Builds a collection with only the fields the prompt and the parser use; count and description
// default to 0 and empty, and the payload sends those values as they are.
Collection Coll(const std::string& id, const std::string& name, std::int64_t count = 0,
                const std::string& description = "") {
  Collection c;
  c.id = id;
  c.name = name;
  c.count = count;
  c.description = description;
  return c;
}

// Builds an inbox item from a history entry; the text is passed through truncate when sent, so any
// padding in it is trimmed in the request.
InboxReviewItem Item(std::int64_t id, const std::string& text, const std::string& mode = "Notes",
                     const std::string& source = "quick_capture") {
  InboxReviewItem item;
  item.entry.id = id;
  item.entry.processed_text = text;
  item.entry.mode_name = mode;
  item.entry.source = source;
  return item;
}

// Built once and shared; it holds the inbox beside two real collections, so every case also checks
// that the inbox is left out and that "inbox" in an answer is dropped.
const std::vector<Collection>& Fixture() {
  static const std::vector<Collection> cs = {Coll("inbox", "Inbox", 4), Coll("work", "Work", 3),
                                             Coll("home", "Home", 1)};
  return cs;
}

// One answer item of history id 7 holding the given suggestion objects.
std::string Answer(const std::string& suggestions, const std::string& id = "7") {
  // Answer(x) gives {"items":[{"history_id":7,"suggestions":[x]}]}; the id is pasted in raw, so
  // "1.0" or "1e2" produce a number that is not an integer.
  return R"({"items":[{"history_id":)" + id + R"(,"suggestions":[)" + suggestions + "]}]}";
}

// The defaults describe a successful review with one model call; cases override only what differs,
// for example the pre-check failures, which set available to false and calls to 0.
struct Want {
  bool available = true;
  std::string error;
  int calls = 1;
  // Per history id: collection id ("" for a no-match) and confidence, in order.
  std::map<std::int64_t, std::vector<std::pair<std::string, double>>> got;
};

// Each case gives a reply, or none for a null generator, plus the items and the collections
// offered.
struct Case {
  std::string name;
  std::optional<base::Result<std::string>> reply;  // none: no generator
  std::vector<InboxReviewItem> items;
  std::vector<Collection> collections;
  Want want;
};

TEST(GenerateAISuggestionsTest, Outcomes) {
  // Every case that reaches the model uses this one item of history id 7, so suggestions under any
  // other id can come only from the answer.
  const auto one = std::vector<InboxReviewItem>{Item(7, "budget review")};
  // A matched suggestion with confidence 0.8; the expected records below reduce it to {"work",
  // 0.8}.
  const std::string work = R"({"collection_id":"work","no_match":false,"confidence":0.8,"reason":"r"})";
  // Worked example for "one id in two items": the first item adds work 0.1 and home 0.2, and the
  // second adds home 0.3 and work 0.4. The list is cut to three after each answer item, which
  // leaves work, home, home. For "two values", the extraction runs to the last "}", so " {}" stays
  // in the text and the parse fails.
  const std::vector<Case> cases = {
      {"no items: no call", std::string("{}"), {}, Fixture(), {true, "", 0, {}}},
      {"only the inbox", std::string("{}"), one, {Coll("inbox", "Inbox")},
       {false, "Create a collection before using AI review.", 0, {}}},
      {"an id-less collection is not offered", std::string("{}"), one,
       {Coll("inbox", "Inbox"), Coll("", "Nameless")},
       {false, "Create a collection before using AI review.", 0, {}}},
      {"no generator", std::nullopt, one, Fixture(), {false, "No LLM provider is configured.", 0, {}}},
      {"plain answer", Answer(work), one, Fixture(), {true, "", 1, {{7, {{"work", 0.8}}}}}},
      {"fenced json", "```json\n" + Answer(work) + "\n```", one, Fixture(),
       {true, "", 1, {{7, {{"work", 0.8}}}}}},
      {"fenced without a language", "```\n" + Answer(work) + "\n```", one, Fixture(),
       {true, "", 1, {{7, {{"work", 0.8}}}}}},
      {"prose around", "Here you go:\n" + Answer(work) + "\nHope that helps.", one, Fixture(),
       {true, "", 1, {{7, {{"work", 0.8}}}}}},
      {"no brace", std::string("I cannot help with that."), one, Fixture(),
       {true, "AI review returned invalid JSON", 1, {}}},
      {"two values", Answer(work) + " {}", one, Fixture(),
       {true, "AI review returned invalid JSON", 1, {}}},
      {"confidence range",
       Answer(R"({"collection_id":"work","confidence":1.2},{"collection_id":"work","confidence":-0.1},)"
              R"({"collection_id":"home","confidence":0},{"collection_id":"work","confidence":1})"),
       one, Fixture(), {true, "", 1, {{7, {{"home", 0}, {"work", 1}}}}}},
      {"no match forms",
       Answer(R"({"collection_id":"NO_MATCH","confidence":0.4},{"no_match":true,"collection_id":"work","confidence":0.3})"),
       one, Fixture(), {true, "", 1, {{7, {{"", 0.4}, {"", 0.3}}}}}},
      {"unknown and case-different ids dropped",
       Answer(R"({"collection_id":"Work","confidence":0.5},{"collection_id":"gone","confidence":0.5},)"
              R"({"collection_id":" home ","confidence":0.5},{"collection_id":"inbox","confidence":0.5})"),
       one, Fixture(), {true, "", 1, {{7, {{"home", 0.5}}}}}},
      {"first three of five",
       Answer(R"({"collection_id":"work","confidence":0.1},{"collection_id":"home","confidence":0.2},)"
              R"({"collection_id":"work","confidence":0.3},{"collection_id":"home","confidence":0.4},)"
              R"({"collection_id":"work","confidence":0.5})"),
       one, Fixture(), {true, "", 1, {{7, {{"work", 0.1}, {"home", 0.2}, {"work", 0.3}}}}}},
      {"one id in two items",
       R"({"items":[{"history_id":7,"suggestions":[{"collection_id":"work","confidence":0.1},)"
       R"({"collection_id":"home","confidence":0.2}]},{"history_id":7,"suggestions":[)"
       R"({"collection_id":"home","confidence":0.3},{"collection_id":"work","confidence":0.4}]}]})",
       one, Fixture(), {true, "", 1, {{7, {{"work", 0.1}, {"home", 0.2}, {"home", 0.3}}}}}},
      {"history id 0 and negative ignored; ids not checked against the items",
       R"({"items":[{"history_id":0,"suggestions":[{"collection_id":"work","confidence":0.1}]},)"
       R"({"history_id":-2,"suggestions":[{"collection_id":"work","confidence":0.1}]},)"
       R"({"history_id":99,"suggestions":[{"collection_id":"home","confidence":0.6}]}]})",
       one, Fixture(), {true, "", 1, {{99, {{"home", 0.6}}}}}},
      {"names ignore case, unknown members and null",
       R"({"ITEMS":[{"History_ID":7,"extra":{"a":[1]},"Suggestions":[{"COLLECTION_ID":"work",)"
       R"("Confidence":0.7,"reason":null,"why":"x"}]}],"note":"hi"})",
       one, Fixture(), {true, "", 1, {{7, {{"work", 0.7}}}}}},
      {"valid but nothing usable", std::string(R"({"items":[]})"), one, Fixture(),
       {true, "", 1, {}}},
      {"confidence as text", Answer(R"({"collection_id":"work","confidence":"0.8"})"), one,
       Fixture(), {true, "AI review returned invalid JSON", 1, {}}},
      {"history id with a point", Answer(work, "1.0"), one, Fixture(),
       {true, "AI review returned invalid JSON", 1, {}}},
      {"history id with an exponent", Answer(work, "1e2"), one, Fixture(),
       {true, "AI review returned invalid JSON", 1, {}}},
      {"no_match as text", Answer(R"({"collection_id":"work","no_match":"yes","confidence":0.8})"),
       one, Fixture(), {true, "AI review returned invalid JSON", 1, {}}},
      {"an array answer", std::string("[1]"), one, Fixture(),
       {true, "AI review returned invalid JSON", 1, {}}},
      {"a failing generator", base::Result<std::string>(base::NewError("llm: API error status 500")),
       one, Fixture(), {true, "llm: API error status 500", 1, {}}},
  };
  for (const Case& c : cases) {
    std::optional<FakeGenerator> gen;
    // No reply means no generator at all. That check must end the review before any other, even
    // when items and collections are present.
    if (c.reply) gen.emplace(*c.reply);
    // Provider and model are padded with a space, a tab and a line feed, so every case also checks
    // that the status holds them trimmed.
    const AIReview r = GenerateAISuggestionsWithCollections(gen ? &*gen : nullptr, " openai ",
                                                            "\tgpt-x\n", c.items, c.collections);
    EXPECT_TRUE(r.status.requested) << c.name;
    EXPECT_EQ(r.status.available, c.want.available) << c.name;
    EXPECT_EQ(r.status.error, c.want.error) << c.name;
    EXPECT_EQ(r.status.provider, "openai") << c.name;
    EXPECT_EQ(r.status.model, "gpt-x") << c.name;
    // The call count shows that the pre-checks (no items, no offered collection) return before the
    // generator is called.
    if (gen) {
      EXPECT_EQ(gen->calls, c.want.calls) << c.name;
    }
    std::map<std::int64_t, std::vector<std::pair<std::string, double>>> got;
    for (const auto& [id, list] : r.suggestions) {
      for (const InboxReviewSuggestion& s : list) {
        EXPECT_EQ(s.source, "ai") << c.name;
        // A no-match suggestion carries no collection, an empty id and a score of 0. A matched one
        // carries the collection whose id it names and a score equal to its confidence.
        if (s.no_match) {
          EXPECT_FALSE(s.collection.has_value()) << c.name;
          EXPECT_EQ(s.collection_id, "") << c.name;
          EXPECT_EQ(s.score, 0) << c.name;
        } else {
          ASSERT_TRUE(s.collection.has_value()) << c.name;
          EXPECT_EQ(s.collection->id, s.collection_id) << c.name;
          EXPECT_EQ(s.score, s.confidence) << c.name;
        }
        // Flattening keeps the order within each history id, so the comparison also checks the
        // answer order and the three-per-item cut.
        got[id].emplace_back(s.collection_id, s.confidence);
      }
    }
    EXPECT_EQ(got, c.want.got) << c.name;
  }
}

TEST(GenerateAISuggestionsTest, RequestAndSuggestionRecords) {
  // The reason is 200 'r' characters with two spaces on each side; trimming and then the
  // 180-character cut leave exactly 180.
  FakeGenerator gen(Answer(R"({"collection_id":"work","confidence":0.8,"reason":"  )" +
                           std::string(200, 'r') + R"(  "})"));
  const AIReview r = GenerateAISuggestionsWithCollections(
      &gen, "p", "m", {Item(7, "budget review")}, Fixture());
  // The system text is sent unchanged; its size, opening and missing final line feed are pinned,
  // so any edit to the wording shows up here.
  EXPECT_EQ(gen.last_system, kSystemPrompt);
  EXPECT_EQ(kSystemPrompt.size(), 340u);
  EXPECT_EQ(kSystemPrompt.substr(0, 10), "You organi");
  EXPECT_NE(kSystemPrompt.back(), '\n');
  // The inbox is not offered.
  EXPECT_EQ(gen.last_user.find(R"("id":"inbox")"), std::string::npos);
  ASSERT_EQ(r.suggestions.at(7).size(), 1u);
  const InboxReviewSuggestion& s = r.suggestions.at(7)[0];
  EXPECT_EQ(s.reason, std::string(180, 'r'));
  // The suggestion holds a copy of the known collection, equal to the Fixture's "work" entry.
  EXPECT_EQ(*s.collection, Fixture()[1]);
  // Fields that local suggestions fill stay at their defaults in an AI suggestion.
  EXPECT_EQ(s.components.matched_items, 0);
  EXPECT_TRUE(s.related_words.empty());
}

TEST(PromptPayloadTest, ExactBytes) {
  InboxReviewItem with = Item(12, "  Budget <review> & plans  ", "Email", "voice");
  InboxReviewSuggestion a;
  a.source = "local";
  a.collection_id = "work";
  a.score = 0.5;
  a.reason = "Related Words: budget";
  a.related_words = {"budget"};
  InboxReviewSuggestion b;
  b.source = "local";
  b.collection_id = "home";
  b.score = 0.063;
  b.reason = "Similar collection profile";
  with.local_suggestions = {a, b};
  const InboxReviewItem without = Item(13, "garden", "Notes", "quick_capture");
  const std::vector<Collection> cs = {Coll("work", "Work", 3, "Job things"), Coll("home", "Home", 0)};
  auto json = base::json::Marshal(promptPayload({with, without}, cs));
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json,
            R"({"collections":[{"count":3,"description":"Job things","id":"work","name":"Work"},)"
            R"({"count":0,"description":"","id":"home","name":"Home"}],)"
            R"("items":[{"history_id":12,"local_suggestions":[{"collection_id":"work",)"
            R"("reason":"Related Words: budget","related_words":["budget"],"score":0.5},)"
            R"({"collection_id":"home","reason":"Similar collection profile","related_words":null,)"
            R"("score":0.063}],"mode":"Email","source":"voice",)"
            R"("text":"Budget \u003creview\u003e \u0026 plans"},)"
            R"({"history_id":13,"local_suggestions":[],"mode":"Notes","source":"quick_capture",)"
            R"("text":"garden"}],)"
            R"("schema":"{\"items\":[{\"history_id\":123,\"suggestions\":[{\"collection_id\":)"
            R"(\"existing-id\",\"no_match\":false,\"confidence\":0.82,\"reason\":\"short reason\"}]}]}",)"
            R"("task":"Suggest existing collections for Inbox history items."})");
}

TEST(PromptPayloadTest, LongTextIsCutInCharacters) {
  std::string text;
  // The 2000 alternating characters make 3000 bytes. After the outer whitespace is trimmed, 1800
  // characters (2700 bytes) must remain; a cut at 1800 bytes would keep only 1200 characters.
  for (int i = 0; i < 2000; ++i) text += (i % 2 == 0) ? "é" : "x";  // two-byte and one-byte
  const base::json::Value payload = promptPayload({Item(1, "\n " + text + " \t")}, {});
  // Read from the Value rather than from marshalled text, so the escaping done by Marshal plays no
  // part here.
  const std::string sent = payload["items"][0]["text"].get<std::string>();
  std::string want;
  for (int i = 0; i < 1800; ++i) want += (i % 2 == 0) ? "é" : "x";
  EXPECT_EQ(sent, want);
}

TEST(TruncateTest, Table) {
  struct Case {
    std::string text;
    int n;
    std::string want;
  };
  // Trimming comes before counting, and n of 0 or less only trims. Counting is in code points:
  // "日本語です" with 3 keeps three characters. An invalid byte is replaced only when a cut is made.
  const Case cases[] = {
      {"  hello  ", 10, "hello"}, {"hello", 3, "hel"},        {"héllo", 2, "hé"},
      {"abc", 0, "abc"},          {" abc ", -1, "abc"},       {"日本語です", 3, "日本語"},
      {"ab\xff" "cd", 3, "ab\xEF\xBF\xBD"},  // a cut re-encodes an invalid byte
      {"ab\xff", 5, "ab\xff"},                // no cut: the text as it is
  };
  for (const Case& c : cases) EXPECT_EQ(truncate(c.text, c.n), c.want) << c.text;
}

TEST(ExtractJSONObjectTest, Table) {
  struct Case {
    std::string text, want;
  };
  // Fences with or without "json" are removed before the search. Nested braces survive because the
  // search ends at the last "}". Without a "{" before a "}", the text, unfenced if it was fenced,
  // comes back unchanged.
  const Case cases[] = {
      {R"({"a":1})", R"({"a":1})"},
      {"```json\n{\"a\":1}\n```", R"({"a":1})"},
      {"```\n{\"a\":1}\n```", R"({"a":1})"},
      {"so: {\"a\":{\"b\":2}} ok", R"({"a":{"b":2}})"},
      {"no object", "no object"},
      {"} backwards {", "} backwards {"},
      {"```json\nnothing\n```", "nothing"},
  };
  for (const Case& c : cases) EXPECT_EQ(extractJSONObject(c.text), c.want) << c.text;
}

class GenerateFromLogTest : public ::testing::Test {
 protected:
  // Deletes any stored history key first so each run starts without one, then opens a fresh log
  // under the temporary home.
  void SetUp() override {
    (void)history::HistoryCredentialStore()->Delete(history::kHistoryKeyAccount);
    auto log = history::Open(talvor::testing::TempHome() + "/data");
    ASSERT_TRUE(log.ok()) << log.error().message();
    log_ = std::move(log).value();
  }
  std::unique_ptr<history::Log> log_;
};

// The answer names id "work", and the test expects it to resolve to the collection created here
// with the name "Work".
TEST_F(GenerateFromLogTest, ReadsTheCollectionsOrReportsTheirFailure) {
  history::CollectionInput in;
  in.name = "Work";
  auto work = log_->CreateCollection(in);
  ASSERT_TRUE(work.ok());
  FakeGenerator gen(Answer(R"({"collection_id":"work","confidence":0.9})"));
  const AIReview r = GenerateAISuggestions(&gen, "p", "m", *log_, {Item(7, "budget")});
  EXPECT_TRUE(r.status.available);
  EXPECT_EQ(r.status.error, "");
  ASSERT_EQ(r.suggestions.count(7), 1u);
  EXPECT_EQ(r.suggestions.at(7)[0].collection->name, "Work");

  // Close gives a false value when it succeeds; after that, the log's ListCollections fails.
  ASSERT_FALSE(log_->Close());
  FakeGenerator unused(std::string("{}"));
  // The failed read yields an unavailable status with that read's error and the provider still
  // trimmed. There are no suggestions, and the generator is never called.
  const AIReview failed = GenerateAISuggestions(&unused, " p ", "m", *log_, {Item(7, "budget")});
  EXPECT_TRUE(failed.status.requested);
  EXPECT_FALSE(failed.status.available);
  EXPECT_FALSE(failed.status.error.empty());
  EXPECT_EQ(failed.status.provider, "p");
  EXPECT_TRUE(failed.suggestions.empty());
  EXPECT_EQ(unused.calls, 0);
}

}  // namespace
}  // namespace talvor::inboxreview
