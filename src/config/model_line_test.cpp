#include "config/model_line.h"

#include <gtest/gtest.h>

namespace talvor::config {
namespace {

TEST(SetModelLine, Cases) {
  struct Case {
    const char* name;
    const char* in;
    const char* want;
  } cases[] = {
      {"replaces the whole line, comment included", "model: small  # default\nlanguage: en\n",
       "model: medium\nlanguage: en\n"},
      {"nested provider model lines are left alone", "claude:\n    model: claude-x\nmodel: small\n",
       "claude:\n    model: claude-x\nmodel: medium\n"},
      {"only a nested line: one is added at the top", "ollama:\n  model: llama3\n",
       "model: medium\nollama:\n  model: llama3\n"},
      {"no line at all", "language: en", "model: medium\nlanguage: en"},
      {"empty file", "", "model: medium\n"},
      {"first of two", "model: a\nmodel: b\n", "model: medium\nmodel: b\n"},
      {"a commented-out line does not count", "# model: tiny\nlanguage: en\n",
       "model: medium\n# model: tiny\nlanguage: en\n"},
      {"after the document start marker", "# settings\n---\nlanguage: en\n",
       "# settings\n---\nmodel: medium\nlanguage: en\n"},
      {"a block scalar's indented line is not a key", "prompt: |\n  model: x\n",
       "model: medium\nprompt: |\n  model: x\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetModelLine(c.in, "medium"), c.want) << c.name;
  }
}

}  // namespace
}  // namespace talvor::config
