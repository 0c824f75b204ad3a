/*
 * Tests EmitYaml by pinning the exact text it writes and reading every document back with
 * yaml-cpp, which must return the original string. A shared table of awkward texts (Cases) drives
 * two tests: one with each text as the only value, and one with the text placed in every position
 * the settings document uses, in all three styles. A seeded random mix of awkward pieces exercises
 * the same round trip. The remaining tests fix the layout of literal blocks, verbatim scalars,
 * head comments, empty and nested collections, and a full settings document.
 */
#include "config/yaml_emit.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "base/utf8.h"

namespace talvor::config {
namespace {

using Style = YamlNode::Style;

// Parses with yaml-cpp, the reader of config.yaml; a parse failure fails the test.
YAML::Node Parse(const std::string& doc) {
  // YAML::Load throws on a malformed document. The catch records a test failure with the document
  // and returns an empty node, so the checks that follow fail instead of the test aborting.
  try {
    return YAML::Load(doc);
  } catch (const YAML::Exception& e) {
    ADD_FAILURE() << "yaml-cpp: " << e.what() << "\n" << doc;
    return YAML::Node();
  }
}

// Hex-escapes every byte outside printable ASCII, so trace and mismatch messages show control
// bytes and multi-byte UTF-8 sequences byte by byte. For example, a tab shows as \x09. Comparisons
// run on both sides through Shown, so a failure prints readable strings.
std::string Shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string OneKey(std::string_view text, Style style = Style::kAuto) {
  YamlNode doc = YamlNode::Mapping();
  doc.Add("k", YamlNode::Text(text, style));
  return EmitYaml(doc);
}

// Forty "wordN " pieces and then "end": one line of over 300 characters, which must be written
// plain on one line because the emitter never wraps.
const std::string kLongLine = [] {
  std::string s;
  for (int i = 0; i < 40; ++i) s += "word" + std::to_string(i) + " ";
  return s + "end";
}();

struct Case {
  std::string text;
  std::string doc;  // the document {k: text}
};

// The quoting decisions, pinned. Plain where a plain scalar reads back as the same string; double
// quotes where it would read as another type or needs escapes; single quotes where only the
// layout forbids plain; literal blocks for line breaks.
const std::vector<Case>& Cases() {
  // Worked cases for the literal header: "\n" starts with a break, so the indentation indicator is
  // 4 - 0 = 4, and because the text is one character ending in a newline it gets "+". "\n\nx\n"
  // also gets 4, but the character before its final newline is 'x', so it has no chomping
  // indicator. "1.2.3" is plain because IsFloatSyntax stops at the second '.'. "a:b" is plain
  // because its ':' is not followed by a blank. "line \nnext\n" goes to double quotes because a
  // space before a break rules out a block.
  static const std::vector<Case> cases = {
      {"", "k: \"\"\n"},
      {"plain text", "k: plain text\n"},
      {" lead", "k: ' lead'\n"},
      {"trail ", "k: 'trail '\n"},
      {"a\n", "k: |\n    a\n"},
      {"a\n\n", "k: |+\n    a\n\n"},
      {"\n", "k: |4+\n\n"},
      {"\n\nx\n", "k: |4\n\n\n    x\n"},
      {"yes", "k: \"yes\"\n"},
      {"No", "k: \"No\"\n"},
      {"on", "k: \"on\"\n"},
      {"Off", "k: \"Off\"\n"},
      {"y", "k: \"y\"\n"},
      {"TRUE", "k: \"TRUE\"\n"},
      {"null", "k: \"null\"\n"},
      {"~", "k: \"~\"\n"},
      {"<<", "k: \"<<\"\n"},
      {"1e3", "k: \"1e3\"\n"},
      {"120", "k: \"120\"\n"},
      {"-1.5", "k: \"-1.5\"\n"},
      {".5", "k: \".5\"\n"},
      {"08", "k: \"08\"\n"},
      {"1_000", "k: \"1_000\"\n"},
      {"0x10", "k: \"0x10\"\n"},
      {"0o7", "k: \"0o7\"\n"},
      {"0b101", "k: \"0b101\"\n"},
      {".inf", "k: \".inf\"\n"},
      {"-.Inf", "k: \"-.Inf\"\n"},
      {".NaN", "k: \".NaN\"\n"},
      {"12:30", "k: \"12:30\"\n"},
      {"2024-01-02", "k: \"2024-01-02\"\n"},
      {"2024-01-02T10:00:00Z", "k: \"2024-01-02T10:00:00Z\"\n"},
      {"3 apples", "k: 3 apples\n"},
      {"1.2.3", "k: 1.2.3\n"},
      {"v1.0", "k: v1.0\n"},
      {"a: b", "k: 'a: b'\n"},
      {"x:", "k: 'x:'\n"},
      {"a:b", "k: a:b\n"},
      {"a #b", "k: 'a #b'\n"},
      {"a#b", "k: a#b\n"},
      {"#x", "k: '#x'\n"},
      {"-x", "k: -x\n"},
      {"- x", "k: '- x'\n"},
      {"-", "k: '-'\n"},
      {"? x", "k: '? x'\n"},
      {"?x", "k: ?x\n"},
      {":x", "k: :x\n"},
      {"!x", "k: '!x'\n"},
      {"&x", "k: '&x'\n"},
      {"*x", "k: '*x'\n"},
      {"|x", "k: '|x'\n"},
      {">x", "k: '>x'\n"},
      {"%x", "k: '%x'\n"},
      {"@x", "k: '@x'\n"},
      {"`x", "k: '`x'\n"},
      {"'x", "k: '''x'\n"},
      {"it's", "k: it's\n"},
      {"\"x", "k: '\"x'\n"},
      {"{x", "k: '{x'\n"},
      {"[x", "k: '[x'\n"},
      {",x", "k: ',x'\n"},
      {"a,b]", "k: a,b]\n"},
      {"---", "k: '---'\n"},
      {"...x", "k: '...x'\n"},
      {"a\\b", "k: a\\b\n"},
      {"a  b", "k: a  b\n"},
      {"option+space", "k: option+space\n"},
      {"tab\there", "k: \"tab\\there\"\n"},
      {"\xF0\x9F\x98\x80 ok", "k: \xF0\x9F\x98\x80 ok\n"},
      {"\xC2\xA0nbsp", "k: \xC2\xA0nbsp\n"},
      {"\x01", "k: \"\\x01\"\n"},
      {std::string("nul\0byte", 8), "k: \"nul\\0byte\"\n"},
      {"\x7F", "k: \"\\x7F\"\n"},
      {"esc\x1B", "k: \"esc\\e\"\n"},
      {"\xC2\x85", "k: \"\\x85\"\n"},
      {"\xE2\x80\xA8", "k: \"\\L\"\n"},
      {"a\xE2\x80\xA9" "b", "k: \"a\\Pb\"\n"},
      {"\xEF\xBB\xBF" "bom", "k: \"\\uFEFFbom\"\n"},
      {"say \"hi\"\t\\", "k: \"say \\\"hi\\\"\\t\\\\\"\n"},
      {"a\r\nb", "k: \"a\\r\\nb\"\n"},
      {"line \nnext\n", "k: \"line \\nnext\\n\"\n"},
      {kLongLine, "k: " + kLongLine + "\n"},
      {"Fix punctuation.\nKeep names.", "k: |-\n    Fix punctuation.\n    Keep names.\n"},
      {"Fix punctuation.\n\nKeep names.\n",
       "k: |\n    Fix punctuation.\n\n    Keep names.\n"},
      {"  indented\nnext\n", "k: |4\n      indented\n    next\n"},
      {"first\n  indented\n", "k: |\n    first\n      indented\n"},
      {"\tx\ny\n", "k: |\n    \tx\n    y\n"},
      {"# not a comment\nkey: v\n---\n", "k: |\n    # not a comment\n    key: v\n    ---\n"},
      {"yes\n", "k: |\n    yes\n"},
  };
  // The table is built once and shared by both tests that walk it.
  return cases;
}

// Each text is checked three ways: the exact document, the string read back, and the tag yaml-cpp
// reports.
TEST(EmitYaml, QuotesEachTextSoThatItReadsBackEqual) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(Shown(c.text));
    const std::string doc = OneKey(c.text);
    EXPECT_EQ(doc, c.doc);
    const YAML::Node v = Parse(doc)["k"];
    ASSERT_TRUE(v.IsScalar());
    EXPECT_EQ(Shown(v.Scalar()), Shown(c.text));
    // Anything written other than plain comes back with the non-plain tag, so the settings
    // reader takes it as text and never as a number, boolean or null.
    const bool plain = doc == "k: " + c.text + "\n";
    // A text counts as plain when the document is exactly "k: " followed by the text; yaml-cpp
    // then reports the non-specific tag "?", and "!" for anything quoted or in a block.
    EXPECT_EQ(v.Tag(), plain ? "?" : "!");
  }
}

// The same texts in every place the settings document puts one: a sequence item, a key, the
// prompt of a mode (a mapping inside a sequence, whose literal blocks are indented by two more
// than its keys), and a mapping two levels down.
YamlNode Placed(std::string_view text, Style style) {
  // Each entry puts the same text in a different context, and neighbours follow it, so a
  // misindented block or a missing quote would change or swallow the next value.
  YamlNode doc = YamlNode::Mapping();
  doc.Add("top", YamlNode::Text(text, style));
  doc.Add("seq", YamlNode::Sequence().Append(YamlNode::Text(text, style)).Append(YamlNode::Int(1)));
  doc.Add("modes", YamlNode::Sequence().Append(
                       YamlNode::Mapping()
                           .Add("id", YamlNode::Text("x"))
                           .Add("prompt", YamlNode::Text(text, style))
                           .Add("vocabulary", YamlNode::Sequence().Append(YamlNode::Text(text, style)))
                           .Add("after", YamlNode::Bool(true))));
  doc.Add("outer", YamlNode::Mapping().Add(
                       "inner", YamlNode::Mapping().Add("k", YamlNode::Text(text, style))));
  // Here the text is a key. Key never chooses a literal block, so texts with line breaks must come
  // back intact from double quotes.
  doc.Add("keys", YamlNode::Mapping().Add(text, YamlNode::Int(7)).Add("next", YamlNode::Int(8)));
  // The "# after" comment and the final key come after every other placement, so an earlier block
  // that ended in the wrong place would break this entry.
  doc.Add("last", YamlNode::Text("end"), "# after");
  return doc;
}

void ExpectPlacedReadsBack(const std::string& text, Style style) {
  // The expected string mirrors the emitter: invalid UTF-8 is compared after ReplaceInvalidUTF8.
  const std::string want = base::ValidUTF8(text) ? text : base::ReplaceInvalidUTF8(text);
  const std::string doc = EmitYaml(Placed(text, style));
  SCOPED_TRACE(doc);
  const YAML::Node n = Parse(doc);
  ASSERT_TRUE(n.IsMap());
  // The "<missing>" fallback turns a missing or non-scalar node into a visible mismatch instead of
  // a yaml-cpp exception.
  EXPECT_EQ(Shown(n["top"].as<std::string>("<missing>")), Shown(want));
  ASSERT_TRUE(n["seq"].IsSequence());
  ASSERT_EQ(n["seq"].size(), 2u);
  EXPECT_EQ(Shown(n["seq"][0].as<std::string>("<missing>")), Shown(want));
  // The Int item after the text proves the text's sequence item ended where it should.
  EXPECT_EQ(n["seq"][1].as<int>(0), 1);
  const YAML::Node mode = n["modes"][0];
  ASSERT_TRUE(mode.IsMap());
  EXPECT_EQ(Shown(mode["prompt"].as<std::string>("<missing>")), Shown(want));
  EXPECT_EQ(Shown(mode["vocabulary"][0].as<std::string>("<missing>")), Shown(want));
  // "after" follows the prompt and vocabulary at the same mapping level, so reading it as true
  // shows their blocks and quotes closed correctly at indent 6.
  EXPECT_TRUE(mode["after"].as<bool>(false));
  EXPECT_EQ(Shown(n["outer"]["inner"]["k"].as<std::string>("<missing>")), Shown(want));
  const YAML::Node keys = n["keys"];
  ASSERT_TRUE(keys.IsMap());
  ASSERT_EQ(keys.size(), 2u);
  // The first key from iteration must be the text itself, with its value 7.
  auto it = keys.begin();
  EXPECT_EQ(Shown(it->first.as<std::string>("<missing>")), Shown(want));
  EXPECT_EQ(it->second.as<int>(0), 7);
  EXPECT_EQ(n["last"].as<std::string>(""), "end");
}

// Every case runs in all three styles, except that the empty text is not run with the literal
// style.
TEST(EmitYaml, TextsReadBackEqualInEveryPosition) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(Shown(c.text));
    ExpectPlacedReadsBack(c.text, Style::kAuto);
    if (!c.text.empty()) ExpectPlacedReadsBack(c.text, Style::kLiteral);
    ExpectPlacedReadsBack(c.text, Style::kQuoted);
  }
}

TEST(EmitYaml, InvalidUTF8BecomesReplacementCharacters) {
  // Each of the two invalid bytes becomes its own U+FFFD, so two replacement characters sit
  // between 'a' and 'b', and the result is still written plain.
  const std::string doc = OneKey("a\xFF\xC3" "b");
  EXPECT_EQ(doc, "k: a\xEF\xBF\xBD\xEF\xBF\xBD" "b\n");
  EXPECT_EQ(Parse(doc)["k"].as<std::string>(), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
  // Invalid sequences mixed with line breaks must come back as replacement characters in every
  // position, including as a key.
  ExpectPlacedReadsBack("bad \xC0\xAF key\n\xED\xA0\x80\n", Style::kAuto);
}

// Texts put together from awkward pieces, in every position and style: each must read back equal.
TEST(EmitYaml, RandomAwkwardTextsReadBackEqual) {
  // The pieces mix blanks, breaks, indicator characters, YAML keywords, special runes, a
  // non-breaking space and an invalid byte, so that their joins create the edge cases the analysis
  // has to catch.
  const std::vector<std::string> pieces = {
      " ",  "  ", "\n", "\n\n", "\t", ":", ": ", "#", " #", "-", "- ", "?", "'", "\"", "\\",
      "a",  "Ab", "1",  "0x",  ".",  "e3", "yes", "null", "~", "|", ">", "---", "...", "[",
      "]",  "{",  ",",  "!",   "&",  "*",  "%",   "@",    "`", "\xC3\xA9", "\xF0\x9F\x98\x80",
      "\x01", "\r", "\x7F", "\xC2\x85", "\xE2\x80\xA8", "\xEF\xBB\xBF", "\xFF", "\xC2\xA0"};
  // The fixed seed makes every run draw the same 1500 texts, so a failure reproduces.
  std::mt19937 rng(20240611);
  // From zero to six pieces per text, so the empty text is drawn as well.
  std::uniform_int_distribution<std::size_t> count(0, 6);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  for (int n = 0; n < 1500; ++n) {
    std::string text;
    for (std::size_t i = count(rng); i > 0; --i) text += pieces[pick(rng)];
    SCOPED_TRACE(Shown(text));
    // The style rotates with n: auto, literal, quoted, auto, and so on.
    const Style style = n % 3 == 0 ? Style::kAuto : n % 3 == 1 ? Style::kLiteral : Style::kQuoted;
    ExpectPlacedReadsBack(text, style);
    // Stops at the first failing text so that one fault does not repeat across hundreds of traces.
    if (HasFailure()) break;
  }
}

TEST(EmitYaml, LiteralStylesAndPromptsAsLiteralBlocks) {
  // No trailing newline gives "|-". An empty text has no block form and falls back to double
  // quotes.
  EXPECT_EQ(OneKey("one line", Style::kLiteral), "k: |-\n    one line\n");
  EXPECT_EQ(OneKey("", Style::kLiteral), "k: \"\"\n");  // no block holds an empty text
  EXPECT_EQ(OneKey("x", Style::kQuoted), "k: \"x\"\n");
  // A space before a line break rules out a literal block, so even the literal style falls back to
  // double quotes.
  EXPECT_EQ(OneKey("trailing blank \nline", Style::kLiteral),
            "k: \"trailing blank \\nline\"\n");

  YamlNode doc = YamlNode::Mapping();
  // LiteralString adds the missing newline, so the block gets the plain "|" header and reads back
  // with exactly one newline.
  doc.Add("a", YamlNode::LiteralString("Fix punctuation."));
  doc.Add("b", YamlNode::LiteralString("Two lines\nhere\n"));
  // The text already ends in "\n\n", so nothing is added, and the doubled break gives "|+".
  doc.Add("c", YamlNode::LiteralString("Keeps\n\n"));
  // The leading space needs an indentation indicator of 4 - 0 = 4. The content line is then the
  // 4-space indent plus the text's own space, five spaces in all.
  doc.Add("d", YamlNode::LiteralString(" Leading"));
  EXPECT_EQ(EmitYaml(doc),
            "a: |\n    Fix punctuation.\n"
            "b: |\n    Two lines\n    here\n"
            "c: |+\n    Keeps\n\n"
            "d: |4\n     Leading\n");
  const YAML::Node n = Parse(EmitYaml(doc));
  EXPECT_EQ(n["a"].as<std::string>(), "Fix punctuation.\n");
  EXPECT_EQ(n["c"].as<std::string>(), "Keeps\n\n");
  EXPECT_EQ(n["d"].as<std::string>(), " Leading\n");
}

// Bool, Int and Null are written verbatim. The keys "yes" and "no" still pass through Key and are
// quoted, because plain they would resolve as booleans.
TEST(EmitYaml, ScalarsOfOtherTypesAreWrittenPlainly) {
  YamlNode doc = YamlNode::Mapping();
  doc.Add("yes", YamlNode::Bool(true));
  doc.Add("no", YamlNode::Bool(false));
  doc.Add("zero", YamlNode::Int(0));
  doc.Add("neg", YamlNode::Int(-3));
  doc.Add("max", YamlNode::Int(INT64_MAX));
  doc.Add("min", YamlNode::Int(INT64_MIN));
  doc.Add("none", YamlNode::Null());
  const std::string out = EmitYaml(doc);
  EXPECT_EQ(out,
            "\"yes\": true\n\"no\": false\nzero: 0\nneg: -3\nmax: 9223372036854775807\n"
            "min: -9223372036854775808\nnone: null\n");
  const YAML::Node n = Parse(out);
  EXPECT_TRUE(n["yes"].as<bool>());
  EXPECT_FALSE(n["no"].as<bool>());
  EXPECT_EQ(n["neg"].as<std::int64_t>(), -3);
  EXPECT_EQ(n["max"].as<std::int64_t>(), INT64_MAX);
  EXPECT_EQ(n["min"].as<std::int64_t>(), INT64_MIN);
  // The "?" tag confirms that verbatim integers are written plain, not quoted.
  EXPECT_EQ(n["max"].Tag(), "?");
  EXPECT_TRUE(n["none"].IsNull());
}

// The shape of the settings document: section comments with a blank line above them, nested
// records, sequences of records, empty lists, a literal prompt inside a mode.
TEST(EmitYaml, SettingsDocumentLayout) {
  using N = YamlNode;
  // A model of config.yaml that covers section comments, nested mappings, sequences of mappings,
  // empty collections and literal prompts at two depths.
  N doc = N::Mapping();
  // The first head comment comes at the start of the output, so no blank line goes above it. It
  // already starts with "#", so no "# " is added.
  doc.Add("model", N::Text("small"), "# General")
      .Add("language", N::Text("auto"))
      .Add("max_recording_seconds", N::Int(120))
      .Add("sound_enabled", N::Bool(true))
      .Add("smart_paste", N::Bool(false))
      .Add("claude",
           N::Mapping()
               .Add("api_key", N::Text(""))
               .Add("model", N::Text("claude-haiku-4-5-20251001"))
               .Add("timeout_seconds", N::Int(15)),
           "# LLM Cleanup")
      .Add("hotkeys",
           N::Mapping()
               .Add("toggle_recording", N::Text("option+space"))
               .Add("cancel_recording", N::Text("esc")),
           "# Hotkeys")
      .Add("replacements",
           N::Sequence()
               .Append(N::Mapping().Add("from", N::Text("teh")).Add("to", N::Text("the")))
               .Append(N::Mapping()
                           .Add("from", N::Text("x"))
                           .Add("to", N::Text(""))
                           .Add("disabled", N::Bool(true))))
      .Add("modes",
           N::Sequence().Append(
               N::Mapping()
                   .Add("id", N::Text("email"))
                   .Add("name", N::Text("Email"))
                   .Add("prompt", N::LiteralString("Rewrite as an email.\n\nKeep it short."))
                   .Add("vocabulary", N::Sequence().Append(N::Text("Talvor")))
                   .Add("apps", N::Sequence().Append(
                                    N::Mapping().Add("bundle_id", N::Text("com.apple.mail"))))),
           "# Modes")
      .Add("watch_folders",
           N::Sequence().Append(N::Mapping()
                                    .Add("id", N::Text("inbox"))
                                    .Add("enabled", N::Bool(true))
                                    .Add("export_formats", N::Sequence())
                                    .Add("extra", N::Mapping())))
      .Add("prompt", N::LiteralString("Fix punctuation."), "# Global Cleanup")
      .Add("vocabulary", N::Sequence().Append(N::Text("gRPC")).Append(N::Text("yes")));

  // Mode keys sit at 4 + 2 = 6 after the dash, so the prompt block is at (6 / 4 + 1) * 4 = 8. The
  // empty api_key is written as "" and the vocabulary word "yes" is quoted.
  const std::string want =
      "# General\n"
      "model: small\n"
      "language: auto\n"
      "max_recording_seconds: 120\n"
      "sound_enabled: true\n"
      "smart_paste: false\n"
      "\n"
      "# LLM Cleanup\n"
      "claude:\n"
      "    api_key: \"\"\n"
      "    model: claude-haiku-4-5-20251001\n"
      "    timeout_seconds: 15\n"
      "\n"
      "# Hotkeys\n"
      "hotkeys:\n"
      "    toggle_recording: option+space\n"
      "    cancel_recording: esc\n"
      "replacements:\n"
      "    - from: teh\n"
      "      to: the\n"
      "    - from: x\n"
      "      to: \"\"\n"
      "      disabled: true\n"
      "\n"
      "# Modes\n"
      "modes:\n"
      "    - id: email\n"
      "      name: Email\n"
      "      prompt: |\n"
      "        Rewrite as an email.\n"
      "\n"
      "        Keep it short.\n"
      "      vocabulary:\n"
      "        - Talvor\n"
      "      apps:\n"
      "        - bundle_id: com.apple.mail\n"
      "watch_folders:\n"
      "    - id: inbox\n"
      "      enabled: true\n"
      "      export_formats: []\n"
      "      extra: {}\n"
      "\n"
      "# Global Cleanup\n"
      "prompt: |\n"
      "    Fix punctuation.\n"
      "vocabulary:\n"
      "    - gRPC\n"
      "    - \"yes\"\n";
  EXPECT_EQ(EmitYaml(doc), want);

  // This parses the expected text. Once the comparison above passes it is the same as the emitted
  // one.
  const YAML::Node n = Parse(want);
  EXPECT_EQ(n["claude"]["api_key"].as<std::string>("<missing>"), "");
  EXPECT_EQ(n["replacements"][1]["disabled"].as<bool>(false), true);
  EXPECT_EQ(n["modes"][0]["prompt"].as<std::string>(), "Rewrite as an email.\n\nKeep it short.\n");
  EXPECT_EQ(n["modes"][0]["apps"][0]["bundle_id"].as<std::string>(), "com.apple.mail");
  EXPECT_TRUE(n["watch_folders"][0]["export_formats"].IsSequence());
  EXPECT_EQ(n["watch_folders"][0]["export_formats"].size(), 0u);
  EXPECT_TRUE(n["watch_folders"][0]["extra"].IsMap());
  EXPECT_EQ(n["vocabulary"][1].as<std::string>(), "yes");
  // The quoted "yes" comes back with the "!" tag, so it reads as a string, not a boolean.
  EXPECT_EQ(n["vocabulary"][1].Tag(), "!");

  YamlEmitOptions tight;
  tight.blank_line_before_comments = false;
  std::string no_blanks = want;
  // Each "\n\n#" loses one newline, which removes exactly the blank lines the option would add.
  // This document has no kept block that ends in a blank line before a comment.
  for (std::size_t p; (p = no_blanks.find("\n\n#")) != std::string::npos;) no_blanks.erase(p, 1);
  EXPECT_EQ(EmitYaml(doc, tight), no_blanks);
}

TEST(EmitYaml, HeadCommentsStayComments) {
  YamlNode doc = YamlNode::Mapping();
  // A kept block ends with a blank line. The next comment sees the output already ending in "\n\n"
  // and adds no second blank line, which would have become part of the block.
  doc.Add("keep", YamlNode::Text("a\n\n"));
  doc.Add("a", YamlNode::Int(1), "two\nlines\n");
  // "\r", "\r\n" and U+2028 each end a comment line, with "\r\n" counted once, and the \x01
  // becomes U+FFFD. That way no piece of the comment lands outside a "#" line.
  doc.Add("b", YamlNode::Int(2), "x\rinjected: 1\r\nalso: 2\xE2\x80\xA8" "c\x01");
  // A head comment on the first key of a mapping inside a sequence moves that key off the dash
  // line. The dash stays alone at indent 4, and the comment and key go to indent 6.
  doc.Add("list", YamlNode::Sequence().Append(
                      YamlNode::Mapping().Add("id", YamlNode::Text("m"), "# first key").Add(
                          "count", YamlNode::Int(3), "#tight")));
  // Mutable entries() lets a comment be set after Add. This one is at the top of the output, so no
  // blank line goes above it.
  doc.entries()[0].head_comment = "# set afterwards";
  const std::string out = EmitYaml(doc);
  EXPECT_EQ(out,
            "# set afterwards\n"
            "keep: |+\n"
            "    a\n"
            "\n"
            "# two\n"
            "# lines\n"
            "a: 1\n"
            "\n"
            "# x\n"
            "# injected: 1\n"
            "# also: 2\n"
            "# c\xEF\xBF\xBD\n"
            "b: 2\n"
            "list:\n"
            "    -\n"
            "      # first key\n"
            "      id: m\n"
            "\n"
            "      #tight\n"
            "      count: 3\n");
  const YAML::Node n = Parse(out);
  ASSERT_TRUE(n.IsMap());
  EXPECT_EQ(n.size(), 4u);
  EXPECT_EQ(n["keep"].as<std::string>(), "a\n\n");  // no blank line joined the kept block
  // No key "injected" exists, which shows that the text after the "\r" stayed inside a comment.
  EXPECT_FALSE(n["injected"]);
  EXPECT_EQ(n["list"][0]["id"].as<std::string>(), "m");
  EXPECT_EQ(n["list"][0]["count"].as<int>(), 3);
}

TEST(EmitYaml, RootsAndNestedCollections) {
  // Empty collections and scalars at the root go through Inline: "{}", "[]", or verbatim "null".
  EXPECT_EQ(EmitYaml(YamlNode::Mapping()), "{}\n");
  EXPECT_EQ(EmitYaml(YamlNode::Sequence()), "[]\n");
  EXPECT_EQ(EmitYaml(YamlNode()), "null\n");
  EXPECT_EQ(EmitYaml(YamlNode::Text("yes")), "\"yes\"\n");
  // A root block uses a parent indent of 0 and a content indent of 4, so its indicator is 4 and
  // its line carries 4 + 1 spaces.
  EXPECT_EQ(EmitYaml(YamlNode::Text(" x\n")), "|4\n     x\n");
  EXPECT_EQ(Parse(EmitYaml(YamlNode::Text(" x\n"))).as<std::string>(), " x\n");

  YamlNode nested = YamlNode::Sequence();
  nested.Append(YamlNode::Sequence().Append(YamlNode::Text("a")).Append(YamlNode::Text("b")))
      .Append(YamlNode::Mapping())
      .Append(YamlNode::Sequence())
      .Append(YamlNode::Mapping().Add("k", YamlNode::Sequence().Append(YamlNode::Int(1))));
  const std::string out = EmitYaml(nested);
  // A sequence inside a sequence starts on the dash's line, and its next item is at indent 0 + 2 =
  // 2. The map's key "k" likewise sits after its dash, and the key's list is at (2 / 4 + 1) * 4 =
  // 4.
  EXPECT_EQ(out, "- - a\n  - b\n- {}\n- []\n- k:\n    - 1\n");
  const YAML::Node n = Parse(out);
  EXPECT_EQ(n[0][1].as<std::string>(), "b");
  EXPECT_TRUE(n[1].IsMap());
  EXPECT_TRUE(n[2].IsSequence());
  EXPECT_EQ(n[3]["k"][0].as<int>(), 1);
}

TEST(YamlNode, FindAndEntries) {
  YamlNode doc = YamlNode::Mapping();
  doc.Add("a", YamlNode::Int(1)).Add("b", YamlNode::Text("x"));
  ASSERT_NE(doc.Find("b"), nullptr);
  EXPECT_EQ(doc.Find("b")->text(), "x");
  EXPECT_EQ(doc.Find("c"), nullptr);
  EXPECT_EQ(YamlNode::LiteralString("p").text(), "p\n");
  EXPECT_EQ(YamlNode::LiteralString("p\n").text(), "p\n");
  // LiteralString leaves an empty text empty; it adds a newline only to a non-empty text that
  // lacks one.
  EXPECT_EQ(YamlNode::LiteralString("").text(), "");
}

}  // namespace
}  // namespace talvor::config
