/*
 * Tests ProcessText stage by stage on English text and BuildHistoryEntry field by field.
 * FakeProcessor clients check which prompt and text reach the clean-up, and that nothing reaches a
 * client that should not be called.
 */
#include "processing/pipeline.h"

#include <gtest/gtest.h>

#include "base/time.h"
#include "processing/fake_processor_test.h"

namespace talvor::processing {
namespace {

Options EnglishOptions() {
  Options o;
  o.mode.id = "notes";
  o.mode.name = "Notes";
  o.mode.language = "en";
  return o;
}

TEST(ProcessTextTest, NormalisesThenAppliesGlobalThenModeRules) {
  Options o = EnglishOptions();
  // A third field of true drops the rule, as the rule lists in the entry test below show, so
  // "daily" is left as it is.
  o.global_replacements = {{"k8s", "Kubernetes", false}, {"daily", "never", true}};
  o.mode.replacements = {{"kubernetes", "the cluster", false}};
  // Normalisation capitalises and adds the full stop; the global rule turns "k8s" into
  // "Kubernetes", and the mode rule written as "kubernetes" still matches that, so mode rules see
  // the global output.
  const Result r = ProcessText("we run k8s daily", o);
  EXPECT_EQ(r.raw_text, "We run k8s daily.");
  EXPECT_EQ(r.replacement_text, "We run the cluster daily.");
  EXPECT_EQ(r.processed_text, r.replacement_text);
  EXPECT_EQ(r.prompt_used, "");
  EXPECT_EQ(r.cleanup_error, "");
}

TEST(ProcessTextTest, TextThatNormalisesToEmpty) {
  Options o = EnglishOptions();
  o.global_replacements = {{"um", "UM", false}};
  // "um uh" normalises to nothing, so every field, including the replacement text, stays empty.
  EXPECT_EQ(ProcessText("um uh", o), Result{});
}

TEST(ProcessTextTest, EnableLLMWithoutClientRunsNothingAndReportsNothing) {
  Options o = EnglishOptions();
  o.enable_llm = true;
  o.default_prompt = "Fix it.";
  const Result r = ProcessText("we run k8s daily", o);
  // Without a client the replacement text passes through and no error is reported, even though
  // enable_llm is set.
  EXPECT_EQ(r.processed_text, "We run k8s daily.");
  EXPECT_EQ(r.prompt_used, "");
  EXPECT_EQ(r.cleanup_error, "");
}

TEST(ProcessTextTest, CleanupSuccessUsesTheModePromptOrTheDefault) {
  struct Case {
    std::string mode_prompt;
    std::string want_prompt;
  } cases[] = {{"", "Default prompt."}, {"Mode prompt.", "Mode prompt."}};
  for (const auto& c : cases) {
    Options o = EnglishOptions();
    o.mode.prompt = c.mode_prompt;
    o.default_prompt = "Default prompt.";
    o.global_replacements = {{"k8s", "Kubernetes", false}};
    // The reply is padded with spaces and a newline, so the expected processed text shows that the
    // reply is trimmed.
    auto client = Answering("  We run Kubernetes every day.\n");
    o.llm_client = client;
    o.enable_llm = true;
    const Result r = ProcessText("we run k8s daily", o);
    EXPECT_EQ(r.replacement_text, "We run Kubernetes daily.");
    EXPECT_EQ(r.processed_text, "We run Kubernetes every day.");
    EXPECT_EQ(r.prompt_used, c.want_prompt);
    EXPECT_EQ(r.cleanup_error, "");
    const auto calls = client->calls();
    // Exactly one call, given the replacement text rather than the raw text.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].prompt, c.want_prompt);
    EXPECT_EQ(calls[0].text, "We run Kubernetes daily.");
  }
}

TEST(ProcessTextTest, CleanupFailureKeepsTheReplacementText) {
  Options o = EnglishOptions();
  o.default_prompt = "Fix it.";
  o.llm_client = Failing("llm: provider down");
  o.enable_llm = true;
  const Result r = ProcessText("we run k8s daily", o);
  EXPECT_EQ(r.processed_text, "We run k8s daily.");
  EXPECT_EQ(r.prompt_used, "");
  // Only the presence of the error is checked, not its wording.
  EXPECT_NE(r.cleanup_error, "");
}

TEST(ProcessTextTest, EnableLLMOffSkipsTheClient) {
  Options o = EnglishOptions();
  auto client = Answering("other");
  o.llm_client = client;
  o.enable_llm = false;
  EXPECT_EQ(ProcessText("we run k8s daily", o).processed_text, "We run k8s daily.");
  // With enable_llm off the client must never be called.
  EXPECT_TRUE(client->calls().empty());
}

TEST(BuildHistoryEntryTest, FieldByField) {
  Options o;
  // is_private and apps are set here but do not appear in the expected entry.
  o.mode = {.id = "mail",
            .name = "Mail",
            .language = "de",
            .translate = true,
            .is_private = true,
            .prompt = "Be brief.",
            .vocabulary = {"Talvor", "Kubernetes"},
            .replacements = {{"a", "1", false}, {"b", "2", true}, {"c", "3", false}},
            .apps = {mode::AppBinding{"com.example.mail", "Mail", "", ""}}};
  o.global_replacements = {{"x", "X", true}, {"y", "Y", false}};
  o.community_mode_package = history::PackageRef{"pkg", "Package", "1.2"};
  o.community_rule_packages = {{"r1", "Rules", ""}, {"r2", "More", "2"}};
  // boundary_offsets, default_prompt, llm_client and enable_llm affect only processing, so none of
  // them reach the entry.
  o.boundary_offsets = {3, 9};
  o.default_prompt = "default";
  o.llm_client = Answering("ignored");
  o.enable_llm = true;
  o.llm_provider = "  claude ";
  o.llm_model = " sonnet\n";
  // The fields are raw, replacement, processed, prompt_used and cleanup_error; the cleanup error
  // is not recorded in the entry.
  const Result r{"raw", "replaced", "processed", "Be brief.", "ignored error"};
  const base::Time when = base::Now();  // local, with a monotonic reading

  const history::Entry e = BuildHistoryEntry(when, "voice", 1234, r, o);

  history::Entry want;
  want.timestamp = when.UTC();
  want.mode_id = "mail";
  want.mode_name = "Mail";
  want.mode_prompt = "Be brief.";
  want.mode_translate = true;
  want.mode_vocabulary = {"Talvor", "Kubernetes"};
  want.mode_source_kind = "community";
  want.community_mode_package = history::PackageRef{"pkg", "Package", "1.2"};
  want.community_rule_packages = {{"r1", "Rules", ""}, {"r2", "More", "2"}};
  want.source = "voice";
  want.prompt_used = "Be brief.";
  want.raw_text = "raw";
  want.replacement_text = "replaced";
  want.processed_text = "processed";
  want.duration_ms = 1234;
  want.language = "de";
  want.llm_provider = "claude";
  want.llm_model = "sonnet";
  want.llm_enabled = true;
  // Only the rules with false as their third field remain, from both the global and the mode
  // lists.
  want.global_replacements = {{"y", "Y", false}};
  want.mode_replacements = {{"a", "1", false}, {"c", "3", false}};
  EXPECT_EQ(e, want);
  EXPECT_TRUE(e.timestamp.IsUTC());
  // No monotonic reading: the text form has no " m=" part.
  EXPECT_EQ(e.timestamp.String().find(" m="), std::string::npos) << e.timestamp.String();
  EXPECT_NE(when.String().find(" m="), std::string::npos);
}

TEST(BuildHistoryEntryTest, LocalModeAndFailedCleanup) {
  Options o = EnglishOptions();
  o.llm_provider = "ollama";
  const Result r{"raw", "raw", "raw", "", "llm: timeout"};
  // A zero Time and a zero duration are accepted.
  const history::Entry e = BuildHistoryEntry(base::Time(), "transcribe", 0, r, o);
  EXPECT_EQ(e.mode_source_kind, "local");
  EXPECT_FALSE(e.community_mode_package.has_value());
  EXPECT_FALSE(e.llm_enabled);
  EXPECT_EQ(e.llm_provider, "ollama");
  EXPECT_EQ(e.source, "transcribe");
  // These are left at zero for the store to assign.
  EXPECT_EQ(e.processing_version, 0);
  EXPECT_EQ(e.id, 0);
  EXPECT_EQ(e.ingestion, history::IngestionMetadata{});
}

}  // namespace
}  // namespace talvor::processing
