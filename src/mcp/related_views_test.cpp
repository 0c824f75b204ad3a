/*
 * Checks the MCP JSON views of the three related-history result types. Each view is built twice:
 * once with every field set, and once from BareResult with nothing but the entry. The test
 * compares key order and which keys drop when empty, checks the embedded entry view, and for the
 * related view compares the exact serialized text.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "history/related.h"
#include "history/semantic.h"
#include "history/test_fixtures.h"
#include "mcp/entry_views.h"

namespace talvor::mcp {
namespace {

// Collects keys in the order the object iterates them, so comparing against an ordered vector
// checks order as well as presence.
std::vector<std::string> KeysOf(const Value& v) {
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The padded text, with a run of spaces and a newline, feeds the snippet checks. The snippet
// becomes "quarterly budget review", while text_length is 25: the text with only its two leading
// and two trailing spaces trimmed (29 raw, 23 once inner runs collapse).
history::Entry RelatedViewEntry() {
  history::Entry e;
  e.id = 9;
  e.timestamp = history::testfix::UTCTime(2026, 3, 2, 8, 0, 5);
  e.mode_name = "Notes";
  e.source = "text";
  e.duration_ms = 700;
  e.language = "en";
  e.processed_text = "  quarterly   budget\nreview  ";
  return e;
}

// Only the entry is set and every other member keeps the type's default, which the bare
// expectations need to be zero or empty so omit-when-empty keys drop out.
template <class Result>
Result BareResult() {
  Result r;
  r.entry = RelatedViewEntry();
  return r;
}

// Each view with every value set shows every key in order; with only the required numbers set
// the optional ones are gone, and zero scores still show.
TEST(RelatedViewsTest, KeysInOrderAndEmptyOnesLeftOut) {
  // The fractional scores (1.5, 0.5, 0.25, 0.125, 0.0625) are exact in binary, so the marshalled
  // text at the end can be compared literally.
  history::RelatedHistoryEntry related{.entry = RelatedViewEntry(),
                                       .score = 1.5,
                                       .text_similarity = 0.5,
                                       .same_mode_boost = 0.25,
                                       .same_source_boost = 0.125,
                                       .recent_item_boost = 0.0625,
                                       .shared_collection_boost = 0.5,
                                       .shared_collections = 2,
                                       .match_terms = {"budget", "review"},
                                       .reason = "Related Words: budget, review"};
  history::SemanticRelatedHistoryEntry semantic_related{.entry = RelatedViewEntry(),
                                                        .score = 0.9,
                                                        .embedding_similarity = 0.8,
                                                        .text_similarity = 0.3,
                                                        .same_mode_boost = 0.1,
                                                        .same_source_boost = 0.05,
                                                        .recent_item_boost = 0.02,
                                                        .shared_collection_boost = 0.1,
                                                        .shared_collections = 1,
                                                        .match_terms = {"budget"},
                                                        .reason = "Similar Content"};
  history::SemanticSearchResult search{.entry = RelatedViewEntry(),
                                       .score = 0.7,
                                       .embedding_similarity = 0.6,
                                       .text_similarity = 0.4,
                                       .match_terms = {"review"},
                                       .reason = "Text match"};
  // full and bare are the two views of one result type; the key vectors give the expected order
  // for each.
  struct Case {
    std::string name;
    Value full, bare;
    std::vector<std::string> full_keys, bare_keys;
  };
  // The bare key lists differ: the related view always writes text_similarity, while both semantic
  // views always write embedding_similarity and drop a zero text_similarity.
  const std::vector<Case> cases = {
      {"related",
       ToMCPRelatedHistoryEntry(related),
       ToMCPRelatedHistoryEntry(BareResult<history::RelatedHistoryEntry>()),
       {"entry", "score", "text_similarity", "same_mode_boost", "same_source_boost",
        "recent_item_boost", "shared_collection_boost", "shared_collections", "match_terms",
        "reason"},
       {"entry", "score", "text_similarity"}},
      {"semantic related",
       ToMCPSemanticRelatedHistoryEntry(semantic_related),
       ToMCPSemanticRelatedHistoryEntry(BareResult<history::SemanticRelatedHistoryEntry>()),
       {"entry", "score", "embedding_similarity", "text_similarity", "same_mode_boost",
        "same_source_boost", "recent_item_boost", "shared_collection_boost", "shared_collections",
        "match_terms", "reason"},
       {"entry", "score", "embedding_similarity"}},
      {"semantic search",
       ToMCPSemanticSearchResult(search),
       ToMCPSemanticSearchResult(BareResult<history::SemanticSearchResult>()),
       {"entry", "score", "embedding_similarity", "text_similarity", "match_terms", "reason"},
       {"entry", "score", "embedding_similarity"}},
  };
  for (const Case& c : cases) {
    // Names the case in failure output, since all three cases run the same assertions.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeysOf(c.full), c.full_keys);
    EXPECT_EQ(KeysOf(c.bare), c.bare_keys);
    // A zero score is still present, so score is written whatever its value.
    EXPECT_EQ(c.bare["score"], 0);
    // The entry is the search-hit view, never the stored record.
    EXPECT_EQ(c.full["entry"], ToMCPSearchEntry(RelatedViewEntry()));
    EXPECT_EQ(c.full["entry"]["snippet"], "quarterly budget review");
  }
  // The exact wire text of the related view: keys in declared order, the entry as the search-hit
  // view with its snippet fields, and floats printed as given above.
  EXPECT_EQ(base::json::Marshal(cases[0].full).value(),
            R"({"entry":{"id":9,"timestamp":"2026-03-02T08:00:05Z","mode_name":"Notes",)"
            R"("source":"text","duration_ms":700,"language":"en",)"
            R"("snippet":"quarterly budget review","text_length":25,"snippet_truncated":false},)"
            R"("score":1.5,"text_similarity":0.5,"same_mode_boost":0.25,"same_source_boost":0.125,)"
            R"("recent_item_boost":0.0625,"shared_collection_boost":0.5,"shared_collections":2,)"
            R"("match_terms":["budget","review"],"reason":"Related Words: budget, review"})");
  // The semantic views carry their own fields through unchanged: the embedding similarity as set,
  // and match terms as a plain JSON array.
  EXPECT_EQ(cases[1].full["embedding_similarity"], 0.8);
  EXPECT_EQ(cases[2].full["match_terms"], Value::array({"review"}));
}

}  // namespace
}  // namespace talvor::mcp
