/*
 * Pins the clean-up preamble's exact text and length, and how prompts join it. It checks which
 * replies the meta-phrase test refuses. With a fake processor that records its calls and returns
 * one canned result, it checks each outcome of Apply and the lines it logs.
 */
#include "llm/cleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.h"
#include "logsafe/logsafe.h"
#include "testing/log_capture.h"

namespace talvor::llm {
namespace {

TEST(GuardrailsTest, PreambleIsTheFixedEightLinesAndAnEmptyOne) {
  // Pinning the length makes any edit to the preamble fail here.
  EXPECT_EQ(kCleanupGuardrails.size(), 594u);
  const auto lines = base::Split(kCleanupGuardrails, "\n");
  // The text ends in "\n\n", so splitting on "\n" yields two empty strings at the end.
  ASSERT_EQ(lines.size(), 10u);  // eight lines, the closing empty one, and nothing after it
  EXPECT_EQ(lines[0], "You are processing speech-to-text output.");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Hard requirements:");
  EXPECT_EQ(lines[3], "- Return only the final result requested by the prompt.");
  EXPECT_TRUE(base::HasPrefix(lines[7], "- Preserve the prompt's requested format. Markdown,"));
  EXPECT_TRUE(base::HasSuffix(lines[7], "unless the prompt explicitly asks for code fences."));
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[9], "");
}

TEST(GuardrailsTest, PromptFollowsThePreambleTrimmed) {
  const std::string got = WithCleanupGuardrails("  \n Fix the grammar. \t\n");
  EXPECT_EQ(got, std::string(kCleanupGuardrails) + "Fix the grammar.");
  EXPECT_TRUE(base::HasSuffix(got, "code fences.\n\nFix the grammar."));
}

TEST(GuardrailsTest, BlankPromptGivesThePreambleTrimmed) {
  // Dropping the last two characters removes the two closing newlines, leaving the text ending at
  // "code fences.".
  const std::string want(kCleanupGuardrails.substr(0, kCleanupGuardrails.size() - 2));
  EXPECT_EQ(WithCleanupGuardrails(""), want);
  EXPECT_EQ(WithCleanupGuardrails(" \n\t "), want);
  EXPECT_EQ(want.back(), '.');
}

TEST(MetaResponseTest, Phrases) {
  struct Case {
    std::string reply;
    bool meta;
  };
  const std::vector<Case> cases = {
      {"I need to clarify my role here.", true},
      {"I'm designed to clean up transcripts.", true},
      {"I\u2019m designed to clean up transcripts.", false},  // typographic apostrophe
      {"I am designed to clean up text", true},
      {"  THIS APPEARS TO BE a shopping list", true},
      {"The meeting notes: this appears to be fine.", true},  // even when the speaker said it
      {"Which would be most helpful?", true},
      {"Please provide the speech-to-text output.", true},
      {"If you'd like me to shorten it, say so.", true},
      {"If you\u2019d like me to shorten it, say so.", false},
      {"if you would like me to", true},
      {"I can format these lyrics", true},
      {"Translate and clean these lyrics first", true},
      {"Buy milk, eggs and bread.", false},
      {"", false},
      // Lower-cased rune by rune beyond ASCII: the dotted capital I becomes a plain i.
      {"\u0130 NEED TO CLARIFY MY ROLE", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsMetaCleanupResponse(c.reply), c.meta) << c.reply;
  }
}

// Process is const, so the call log is mutable. Every call returns the same canned result.
class FakeProcessor : public Processor {
 public:
  explicit FakeProcessor(base::Result<std::string> reply) : reply_(std::move(reply)) {}
  base::Result<std::string> Process(std::string_view prompt, std::string_view text) const override {
    calls_.push_back({std::string(prompt), std::string(text)});
    return reply_;
  }
  mutable std::vector<std::pair<std::string, std::string>> calls_;

 private:
  base::Result<std::string> reply_;
};

mode::Mode WithPrompt(std::string prompt) {
  mode::Mode m;
  m.prompt = std::move(prompt);
  return m;
}

TEST(ApplyTest, SkippedWithoutClientOrWhenDisabled) {
  // Captures log lines, to show a skipped step logs nothing.
  testing::LogCapture log;
  FakeProcessor p(std::string("cleaned"));
  EXPECT_EQ(Apply("raw", nullptr, "default", true, WithPrompt("")),
            (CleanupResult{"raw", "", ""}));
  EXPECT_EQ(Apply("raw", &p, "default", false, WithPrompt("mode")),
            (CleanupResult{"raw", "", ""}));
  EXPECT_TRUE(p.calls_.empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST(ApplyTest, ModePromptWinsEvenWhenBlank) {
  FakeProcessor p(std::string("  Cleaned text.\n"));
  // " " is not empty, so it beats the default. The reply is returned trimmed, with " " as the
  // prompt used.
  EXPECT_EQ(Apply("raw text", &p, "default prompt", true, WithPrompt(" ")),
            (CleanupResult{"Cleaned text.", " ", ""}));
  ASSERT_EQ(p.calls_.size(), 1u);
  EXPECT_EQ(p.calls_[0].first, " ");
  EXPECT_EQ(p.calls_[0].second, "raw text");
}

TEST(ApplyTest, DefaultPromptWhenModeHasNone) {
  FakeProcessor p(std::string("Done."));
  EXPECT_EQ(Apply("raw", &p, "default prompt", true, WithPrompt("")),
            (CleanupResult{"Done.", "default prompt", ""}));
  EXPECT_EQ(p.calls_.at(0).first, "default prompt");
}

TEST(ApplyTest, RefusedRepliesKeepTheInput) {
  struct Case {
    std::string reply;
    std::string reason;
    std::string log_line;
  };
  // A whitespace-only reply trims to empty, and mixed case still matches a phrase after
  // lower-casing.
  const std::vector<Case> cases = {
      {" \n\t\n ", "cleanup returned empty text",
       "llm: cleanup returned empty text, using raw transcript"},
      {"ThIs ApPeArS tO bE a note", "cleanup returned a meta/refusal response",
       "llm: cleanup returned meta/refusal response, using raw transcript"},
  };
  for (const auto& c : cases) {
    // A fresh capture per case, so each expects exactly its one line.
    testing::LogCapture log;
    FakeProcessor p(c.reply);
    EXPECT_EQ(Apply("raw", &p, "prompt", true, WithPrompt("")), (CleanupResult{"raw", "", c.reason}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.log_line});
  }
}

TEST(ApplyTest, TypographicApostropheRepliesAreTaken) {
  // Neither reply matches a phrase written with a straight apostrophe. Both are already trimmed,
  // so they come back unchanged.
  for (const std::string reply : {"I\u2019m designed to clean up", "If you\u2019d like me to"}) {
    FakeProcessor p(reply);
    EXPECT_EQ(Apply("raw", &p, "prompt", true, WithPrompt("")), (CleanupResult{reply, "prompt", ""}));
  }
}

TEST(ApplyTest, ProviderFailureGivesTheLogSafeText) {
  testing::LogCapture log;
  // A status error's own text becomes both the reason and the tail of the log line.
  FakeProcessor p(logsafe::NewHTTPStatusError("openai", 429));
  EXPECT_EQ(Apply("raw", &p, "prompt", true, WithPrompt("")),
            (CleanupResult{"raw", "", "openai: API error status 429"}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "llm: cleanup failed, using raw transcript: openai: API error status 429"});
}

TEST(ApplyTest, SafeMessageKeepsUserTextOutOfTheReason) {
  testing::LogCapture log;
  // The wrapper's "llm: request failed" context is dropped too; only the safe message "llm:
  // redacted" is kept.
  auto err = base::Wrap(logsafe::NewSafeError("secret words", "llm: redacted"), "llm: request failed");
  FakeProcessor p(err);
  const auto got = Apply("raw", &p, "prompt", true, WithPrompt(""));
  EXPECT_EQ(got.error, "llm: redacted");
  ASSERT_EQ(log.lines().size(), 1u);
  // The unsafe text must not reach the log line either.
  EXPECT_EQ(log.lines()[0].find("secret"), std::string::npos);
}

}  // namespace
}  // namespace talvor::llm
