/*
 * Tests how rule input is normalised, how each rule type judges a fixed entry, and how the history
 * log stores, lists and applies rules. Table tests feed cases through NormalizeCollectionRuleInput
 * or the shared Check helper; fixture tests use RulesTest helpers that create collections, rules
 * and entries and read an entry's collections back. The fixture's clock is advanced to check
 * created and updated times.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/collection_rule.h"
#include "history/log.h"
#include "history/test_fixtures.h"
#include "sqldb/errors.h"

namespace talvor::history {
namespace {

using testfix::Count;
using Terms = std::vector<std::string>;

// Blank config becomes "{}", null is kept, keys are sorted at every level, 1.0 becomes 1, 1e2
// becomes 100, a 20-digit integer is rounded, unknown keys stay and <, & and > are escaped.
TEST(NormalizeCollectionRuleInput, StoredConfigurations) {
  struct Case {
    std::string type, config, want;
  };
  for (const Case& c : std::vector<Case>{
           {"keyword_match", " \t ", "{}"},
           {"keyword_match", "null", "null"},
           {" mode_match ", R"({ "b":1, "A":{"z":2,"a":[1.0]} })", R"({"A":{"a":[1],"z":2},"b":1})"},
           {"regex_match", R"({"pattern":"<a&b>","n":12345678901234567890,"x":1e2})",
            R"({"n":12345678901234567000,"pattern":"\u003ca\u0026b\u003e","x":100})"},
       }) {
    // Arguments are collection id, enabled flag, type and config; the padded " inbox " must come
    // back trimmed.
    auto got = NormalizeCollectionRuleInput({" inbox ", true, c.type, c.config});
    ASSERT_TRUE(got.ok()) << c.config << ": " << got.error().message();
    EXPECT_EQ(got->rule_config, c.want) << c.config;
    EXPECT_EQ(got->collection_id, "inbox");
    EXPECT_TRUE(got->enabled);
  }
}

// Only a prefix is compared because the tail of a parse error comes from the JSON parser.
TEST(NormalizeCollectionRuleInput, Refusals) {
  struct Case {
    CollectionRuleInput in;
    std::string want;  // a prefix of the error text
  };
  for (const Case& c : std::vector<Case>{
           {{" ", true, "mode_match", "{}"}, "collection id is required"},
           {{"inbox", true, " ", "{}"}, "rule type is required"},
           {{"inbox", true, "Mode_Match", "{}"}, R"(unsupported rule type "Mode_Match")"},
           {{"inbox", true, "mode_match", "[1]"}, "invalid rule config: json: cannot unmarshal array"},
           {{"inbox", true, "mode_match", "{"}, "invalid rule config: "},
       }) {
    auto got = NormalizeCollectionRuleInput(c.in);
    ASSERT_FALSE(got.ok()) << c.want;
    EXPECT_EQ(got.error().message().substr(0, c.want.size()), c.want);
  }
}

// Defaults describe a non-match with no terms; a non-empty error means evaluation must fail with
// exactly that message and the other fields go unchecked.
struct EvalCase {
  const char* name;
  std::string_view type;
  std::string config;
  bool matched;
  Terms terms{};
  std::string reason{};
  double confidence = 0;
  std::string error{};
};

// processed_text is set, so it is the searched text; raw and replacement texts matter only once
// the fallback test blanks it. Of the ingestion fields only ingestion_kind is set.
Entry RuleEntry() {
  Entry e;
  e.mode_id = "notes";
  e.mode_name = "notes";
  e.source = "transcribe";
  e.language = "de";
  e.raw_text = "raw";
  e.replacement_text = "replaced";
  e.processed_text = "Budget review for the Planning team, see budgets.";
  e.ingestion.ingestion_kind = "watched_folder_scan";
  return e;
}

void Check(const Entry& e, const std::vector<EvalCase>& cases) {
  for (const EvalCase& c : cases) {
    // Only type and config are set, since evaluation reads nothing else from the rule.
    CollectionRule rule;
    rule.rule_type = std::string(c.type);
    rule.rule_config = c.config;
    auto got = EvaluateCollectionRule(e, rule);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().message(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
    EXPECT_EQ(got->matched, c.matched) << c.name;
    EXPECT_EQ(got->terms, c.terms) << c.name;
    EXPECT_EQ(got->reason, c.reason) << c.name;
    EXPECT_DOUBLE_EQ(got->confidence, c.confidence) << c.name;
  }
}

// "MODE_NAMES" matches only because keys are read without regard to case; "wrong type" fails in
// decoding because mode_ids must be an array.
TEST(EvaluateCollectionRule, ModeMatch) {
  Check(RuleEntry(), {
      {"names in capitals", kRuleModeMatch, R"({"MODE_NAMES":["NOTES"]})", true, {"notes"},
       "mode matched: notes", 1.0},
      {"id first", kRuleModeMatch, R"({"mode_id":" Notes ","mode_name":"notes"})", true,
       {"notes"}, "mode id matched: notes", 1.0},
      {"all empty", kRuleModeMatch, R"({"mode_ids":[" ",""],"mode_name":""})", false},
      {"other mode", kRuleModeMatch, R"({"mode_ids":["email"]})", false},
      {"wrong type", kRuleModeMatch, R"({"mode_ids":"notes"})", false, {}, "", 0,
       "json: cannot unmarshal string into Go struct field modeRuleConfig.mode_ids of type "
       "[]string"},
  });
}

// "a*" matches empty at the leading "B" and so reports no match; the JSON "\\w" reaches RE2 as \w,
// giving "Budget review".
TEST(EvaluateCollectionRule, RegexMatch) {
  Check(RuleEntry(), {
      {"leftmost match is empty", kRuleRegexMatch, R"({"pattern":"a*"})", false},
      {"case-insensitive by default", kRuleRegexMatch, R"({"pattern":"budget \\w+"})", true,
       {"Budget review"}, "regex matched: Budget review", 1.0},
      {"case-sensitive", kRuleRegexMatch, R"({"pattern":"budget review","case_sensitive":true})",
       false},
      {"null configuration", kRuleRegexMatch, "null", false, {}, "", 0,
       "regex pattern is required"},
      {"blank pattern", kRuleRegexMatch, R"({"pattern":"  "})", false, {}, "", 0,
       "regex pattern is required"},
      {"does not compile", kRuleRegexMatch, R"({"pattern":"(a"})", false, {}, "", 0,
       "missing ): (?i)(a"},
  });
}

// The term is the entry's "transcribe", not the configured "TRANSCRIBE".
TEST(EvaluateCollectionRule, SourceMatch) {
  Check(RuleEntry(), {
      {"one of several", kRuleSourceMatch, R"({"sources":["voice","TRANSCRIBE"]})", true,
       {"transcribe"}, "source matched: transcribe", 1.0},
      {"single", kRuleSourceMatch, R"({"source":" voice "})", false},
  });
}

// "five matched, four named" checks the reason cut at four names while terms and confidence 5/5
// keep all five; "inside a word" shows substring search in "Planning".
TEST(EvaluateCollectionRule, KeywordMatch) {
  Check(RuleEntry(), {
      {"repeats collapse; any", kRuleKeywordMatch,
       R"({"keywords":["Budget"," budget ","cash"]})", true, {"Budget"},
       "keywords matched: Budget", 0.5},
      {"all needs every one", kRuleKeywordMatch,
       R"({"keywords":["Budget"," budget ","cash"],"match":" ALL "})", false},
      {"all matched", kRuleKeywordMatch, R"({"keywords":["team","review"],"match":"all"})", true,
       {"review", "team"}, "keywords matched: review, team", 1.0},
      {"five matched, four named", kRuleKeywordMatch,
       R"({"keywords":["see","team","for","budget","review"]})", true,
       {"budget", "for", "review", "see", "team"}, "keywords matched: budget, for, review, see",
       1.0},
      {"inside a word", kRuleKeywordMatch, R"({"keywords":["plan"]})", true, {"plan"},
       "keywords matched: plan", 1.0},
      {"case-sensitive", kRuleKeywordMatch, R"({"keywords":["plan"],"case_sensitive":true})",
       false},
      {"no keywords", kRuleKeywordMatch, R"({"keywords":[]})", false},
  });
}

// The reason keeps the field's capitals while lookup ignores them; contains reports the trimmed "
// FOLDER " at 0.85. watch_folder_id is empty in RuleEntry, so even a fitting contains fails.
TEST(EvaluateCollectionRule, MetadataMatch) {
  Check(RuleEntry(), {
      {"field in capitals", kRuleMetadataMatch,
       R"({"field":" INGESTION.KIND ","equals":"WATCHED_FOLDER_SCAN"})", true,
       {"watched_folder_scan"}, "metadata matched: INGESTION.KIND", 1.0},
      {"in a set", kRuleMetadataMatch, R"({"field":"language","in":["en","DE"]})", true, {"de"},
       "metadata matched: language", 1.0},
      {"unknown field", kRuleMetadataMatch, R"({"field":"colour","contains":"a"})", false},
      {"empty field of the entry", kRuleMetadataMatch,
       R"({"field":"watch_folder_id","contains":"a"})", false},
      {"contains", kRuleMetadataMatch, R"({"field":"ingestion_kind","contains":" FOLDER "})", true,
       {"FOLDER"}, "metadata contained: ingestion_kind", 0.85},
      {"blank contains matches nothing", kRuleMetadataMatch,
       R"({"field":"source","contains":"   "})", false},
  });
}

// A whitespace-only processed text falls back to the replacement; once that is empty too, "^raw$"
// sees the raw text whole.
TEST(EvaluateCollectionRule, SearchableTextFallsBack) {
  Entry e = RuleEntry();
  e.processed_text = " \n";
  Check(e, {{"replacement text", kRuleKeywordMatch, R"({"keywords":["replaced"]})", true,
             {"replaced"}, "keywords matched: replaced", 1.0}});
  e.replacement_text = "";
  Check(e, {{"raw text", kRuleRegexMatch, R"({"pattern":"^raw$"})", true, {"raw"},
             "regex matched: raw", 1.0},
            {"unsupported", "Mode_Match", "{}", false, {}, "", 0,
             R"(unsupported rule type "Mode_Match")"}});
}

// Helpers report failures with EXPECT and return empty values so a test goes on to its own
// assertions.
class RulesTest : public testfix::HistoryTest {
 protected:
  // Tests then address collections by lower-cased name, e.g. "Work" as "work".
  std::string Collection(std::string name, bool is_private = false) {
    auto c = log_->CreateCollection(CollectionInput{std::move(name), "", "", "", is_private});
    EXPECT_TRUE(c.ok()) << c.error().message();
    return c.ok() ? c->id : "";
  }
  CollectionRule Rule(std::string collection, std::string_view type, std::string config,
                      bool enabled = true) {
    auto r = log_->CreateCollectionRule({collection, enabled, std::string(type), config});
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : CollectionRule{};
  }
  // Only raw text and mode id are set; storing runs the enabled rules, as EveryStoreRunsTheRules
  // checks.
  std::int64_t Store(std::string text, std::string mode_id = "") {
    Entry e;
    e.raw_text = std::move(text);
    e.mode_id = std::move(mode_id);
    auto id = log_->AddEntry(e, 0);
    EXPECT_TRUE(id.ok()) << id.error().message();
    return id.ok() ? *id : 0;
  }
  std::vector<std::string> In(std::int64_t id) {
    std::vector<std::string> out;
    auto list = log_->CollectionsForHistoryID(id);
    EXPECT_TRUE(list.ok());
    if (list.ok()) {
      for (const auto& c : *list) out.push_back(c.id);
    }
    return out;
  }
};

TEST_F(RulesTest, CreateReadUpdateDelete) {
  Collection("Work");
  // The padded " work " is trimmed, and the returned rule carries its collection's record.
  CollectionRule r = Rule(" work ", kRuleKeywordMatch, R"({"keywords":["x"]})");
  // Rule ids are "rule_" followed by 16 hex characters.
  EXPECT_TRUE(testfix::PrefixAndHex(r.id, "rule_", 16)) << r.id;
  EXPECT_EQ(r.collection_id, "work");
  EXPECT_EQ(r.collection.name, "Work");
  EXPECT_EQ(r.created_at, clock_.Now());

  clock_.Advance(base::kMinute);
  // Moving to another collection, disabling and a blank config, stored as "{}", are all allowed in
  // one update; created_at is kept and updated_at takes the advanced clock.
  auto u = log_->UpdateCollectionRule(r.id, {"inbox", false, "source_match", ""});
  ASSERT_TRUE(u.ok()) << u.error().message();
  EXPECT_EQ(u->collection_id, "inbox") << "a rule may move";
  EXPECT_FALSE(u->enabled);
  EXPECT_EQ(u->rule_config, "{}");
  EXPECT_EQ(u->created_at, r.created_at);
  EXPECT_EQ(u->updated_at, clock_.Now());

  EXPECT_EQ(log_->UpdateCollectionRule(" ", {"inbox", true, "source_match", ""}).error().message(),
            "rule id is required");
  // An unknown rule id and an unknown collection id both surface as sqldb::kErrNoRows.
  EXPECT_TRUE(base::Is(log_->UpdateCollectionRule("rule_x", {"inbox", true, "source_match", ""})
                           .error(),
                       sqldb::kErrNoRows));
  EXPECT_TRUE(base::Is(log_->CreateCollectionRule({"nope", true, "source_match", ""}).error(),
                       sqldb::kErrNoRows));
  EXPECT_TRUE(base::Is(log_->CollectionRuleByID("rule_x").error(), sqldb::kErrNoRows));
  EXPECT_EQ(log_->DeleteCollectionRule("").error().message(), "rule id is required");
  // Deleting reports whether a row went away: true the first time, false once it is gone.
  auto gone = log_->DeleteCollectionRule(r.id);
  ASSERT_TRUE(gone.ok());
  EXPECT_TRUE(*gone);
  gone = log_->DeleteCollectionRule(r.id);
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(*gone);
}

TEST_F(RulesTest, ApplyingTwiceChangesOnlyOnce) {
  Collection("Budget");
  Rule("budget", kRuleKeywordMatch, R"({"keywords":["budget"]})");
  Rule("budget", kRuleSourceMatch, R"({"source":"text"})", false);  // disabled
  const std::int64_t id = Store("nothing yet");
  // The matching text is written straight into the table after storing, so the rule did not file
  // the entry on store and the first apply makes the change.
  ASSERT_TRUE(log_->db()
                  .Exec("UPDATE transcriptions SET processed_text = 'the budget' WHERE id = ?", id)
                  .ok());
  auto first = log_->ApplyCollectionRulesToEntry(id, "user");
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(first->changed, 1);
  ASSERT_EQ(first->matches.size(), 1u) << "the disabled rule is not applied";
  EXPECT_TRUE(first->matches[0].matched);
  // A second apply changes nothing yet reports the same matches, so matches are reported whether
  // or not an assignment was added.
  auto second = log_->ApplyCollectionRulesToEntry(id, "user");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->changed, 0);
  EXPECT_EQ(second->matches, first->matches);

  auto preview = log_->PreviewCollectionRulesForEntry(id);
  ASSERT_TRUE(preview.ok());
  EXPECT_EQ(preview->size(), 1u);
  auto listed = log_->ListCollectionRules("budget");
  ASSERT_TRUE(listed.ok());
  // Listing includes the disabled rule that applying skipped.
  EXPECT_EQ(listed->size(), 2u) << "the disabled rule is listed";
  auto assignments = log_->CollectionAssignments("budget");
  ASSERT_TRUE(assignments.ok());
  ASSERT_EQ(assignments->size(), 1u);
  EXPECT_EQ((*assignments)[0].added_by, "user");
  EXPECT_EQ((*assignments)[0].confidence, 1.0);
  EXPECT_EQ((*assignments)[0].reason, "keywords matched: budget");

  EXPECT_TRUE(base::Is(log_->ApplyCollectionRulesToEntry(999, "user").error(), sqldb::kErrNoRows));
  EXPECT_TRUE(base::Is(log_->PreviewCollectionRulesForEntry(999).error(), sqldb::kErrNoRows));
}

TEST_F(RulesTest, EveryStoreRunsTheRules) {
  Collection("Budget");
  Rule("budget", kRuleKeywordMatch, R"({"keywords":["budget"]})");
  Rule("budget", kRuleRegexMatch, R"({"pattern":"("})");  // broken: only its match fails
  const std::int64_t plain = Store("the budget plan");
  // The broken regex rule does not stop the keyword rule from filing the entry, recorded as added
  // by "rule".
  EXPECT_EQ(In(plain), (std::vector<std::string>{"budget"}));
  auto assignments = log_->CollectionAssignments("budget");
  ASSERT_TRUE(assignments.ok());
  EXPECT_EQ((*assignments)[0].added_by, "rule");

  Entry capture;
  capture.raw_text = "a budget idea";
  // An inbox capture that a rule files lands only in the rule's collection; one no rule matches
  // stays in "inbox".
  auto filed = log_->AddEntryToInbox(capture, 0);
  ASSERT_TRUE(filed.ok()) << filed.error().message();
  EXPECT_EQ(In(*filed), (std::vector<std::string>{"budget"})) << "filed by a rule, out of the inbox";
  capture.raw_text = "something else";
  auto kept = log_->AddEntryToInbox(capture, 0);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(In(*kept), (std::vector<std::string>{"inbox"}));
}

// Expected hidden: the private collection's rule, the mode rule listing " PRIV ", and the metadata
// rule listing "Ärzte" under mode_name; "priv" as a language value stays visible, and listing the
// private collection yields kErrNoRows.
TEST_F(RulesTest, VisibleRuleList) {
  Collection("Secret", true);
  Collection("Open");
  Rule("secret", kRuleKeywordMatch, R"({"keywords":["a"]})");
  const CollectionRule keyword = Rule("open", kRuleKeywordMatch, R"({"keywords":["a"]})");
  Rule("open", kRuleModeMatch, R"({"mode_ids":["notes"," PRIV "]})");
  Rule("open", kRuleMetadataMatch, R"({"field":" Mode_Name ","in":["Ärzte"]})");
  const CollectionRule other_field =
      Rule("open", kRuleMetadataMatch, R"({"field":"language","equals":"priv"})");
  const PrivacyFilter f = NewPrivacyFilter({"priv"}, {"ärzte"});
  auto list = log_->ListCollectionRulesVisible("", f);
  ASSERT_TRUE(list.ok()) << list.error().message();
  std::vector<std::string> ids;
  for (const auto& r : *list) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{keyword.id, other_field.id}));
  EXPECT_TRUE(base::Is(log_->ListCollectionRulesVisible("secret", f).error(), sqldb::kErrNoRows));
  // An unparseable mode config counts as hidden, while a regex config counts as visible even when
  // unparseable.
  EXPECT_FALSE(CollectionRuleConfigVisible("mode_match", "{bad", f));
  EXPECT_TRUE(CollectionRuleConfigVisible("regex_match", "{bad", f));
}

}  // namespace
}  // namespace talvor::history
