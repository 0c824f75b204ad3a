/*
 * Checks SetModelLine both as text and as YAML. The table pins the exact output for files with a
 * top-level model line, with none, or with only nested or commented-out ones. The round-trip test
 * writes awkward ids into a small config, decodes it with DecodeSettingsYAML and requires both the
 * id and the following language setting to come back unchanged.
 */
#include "config/model_line.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "config/settings_yaml.h"

namespace talvor::config {
namespace {

// Every case sets the id "medium" and compares whole texts, so newlines count: "language: en" has
// no final newline and keeps none, while the empty file splits into one empty line and yields
// "model: medium\n".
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

// An id is written so that the file still loads and gives the id back, whatever it holds.
TEST(SetModelLine, EveryIdReadsBackAsItself) {
  // The ids cover plain catalog names and strings YAML would read as a mapping, a flow collection,
  // a comment, a boolean, a number, null, a sequence entry, a quote, an alias or an anchor, plus
  // the empty id.
  for (const char* id : {"small", "distil-large-v3.5-q5_0", "base.en", "a: b", "[x", "{a: 1}",
                         "x # y", "#x", "yes", "1e3", "~", "- x", "'q", "\"q", "*ref", "&a x",
                         ""}) {
    const std::string text = SetModelLine("model: small\nlanguage: en\n", id);
    Raw cfg;
    const base::Error err = DecodeSettingsYAML(text, cfg);
    ASSERT_FALSE(err) << id << ": " << err.message() << "\n" << text;
    EXPECT_EQ(cfg.model, id) << text;
    EXPECT_EQ(cfg.language, "en") << text;
  }
  // One quoted form is pinned exactly: "a: b" would read as a mapping, so it is written in single
  // quotes.
  EXPECT_EQ(SetModelLine("model: small\n", "a: b"), "model: 'a: b'\n");
}

}  // namespace
}  // namespace talvor::config
