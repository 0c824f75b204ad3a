#pragma once

// The YAML writer for the documents Talvor writes itself (config.yaml). A small node tree —
// mappings with ordered keys and head comments, sequences, scalars — written in one fixed
// layout: four-space indentation, block style, no line wrapping, and every text quoted or put
// in a literal block whenever a plain scalar would not read back as the same text.
//
// Layout, for the mapping {a: {b: 1}, c: [x, {d: 2, e: 3}], f: [], g: "literal"} with g's text
// given the literal style:
//
//   a:
//       b: 1
//   c:
//       - x
//       - d: 2
//         e: 3
//   f: []
//   g: |-
//       literal
//
// Texts are written plain when that reads back as the same text; in double quotes when a plain
// scalar would read as null, a boolean, a number, a timestamp or a merge key (YAML 1.1 forms such
// as yes/on/12:30 included), or when the text holds characters that need escapes (control
// characters, tabs, line separators, a byte-order mark); in single quotes when only the layout
// forbids plain (leading or trailing blanks, ": ", " #", a leading indicator); and in a literal
// block when it holds line breaks. Invalid UTF-8 is replaced by U+FFFD, byte by byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvor::config {

class YamlNode {
 public:
  enum class Kind { kScalar, kSequence, kMapping };

  // How a text scalar is written.
  enum class Style {
    kAuto,     // plain when it reads back unchanged; quoted or a literal block otherwise
    kLiteral,  // a literal block ("|") whenever the text allows one; double quotes otherwise
    kQuoted,   // always in double quotes
  };

  struct Entry;  // a mapping key, its value and its head comment

  YamlNode();  // null

  static YamlNode Null();
  static YamlNode Bool(bool value);
  static YamlNode Int(std::int64_t value);
  static YamlNode Text(std::string_view text, Style style = Style::kAuto);
  static YamlNode Literal(std::string_view text);
  // The settings document's prompts: a final newline is added when the text lacks one, so the
  // block reads back with exactly one. The caller leaves empty prompts out.
  static YamlNode LiteralString(std::string_view text);
  static YamlNode Sequence();  // written "[]" while empty
  static YamlNode Mapping();   // written "{}" while empty

  Kind kind() const { return kind_; }

  // Mapping: appends a key, keeping insertion order. A head comment is written on the lines
  // above the key, each line starting with "#" ("# " is added where it is missing).
  YamlNode& Add(std::string_view key, YamlNode value, std::string_view head_comment = {});
  // Sequence: appends an item.
  YamlNode& Append(YamlNode value);

  // Mapping entries in order, for walking the keys (for example to set head comments).
  std::vector<Entry>& entries() { return entries_; }
  const std::vector<Entry>& entries() const { return entries_; }
  // The value of the first entry with this key, or nullptr.
  YamlNode* Find(std::string_view key);
  const YamlNode* Find(std::string_view key) const;
  // Sequence items in order.
  const std::vector<YamlNode>& items() const { return items_; }

  // Scalars: the text (valid UTF-8) and how it is to be written.
  const std::string& text() const { return text_; }
  Style style() const { return style_; }
  // Null, booleans and integers: written as they are, never quoted.
  bool verbatim() const { return verbatim_; }

 private:
  YamlNode(Kind kind, std::string text, Style style, bool verbatim);

  Kind kind_;
  std::string text_;
  Style style_ = Style::kAuto;
  bool verbatim_ = false;
  std::vector<Entry> entries_;
  std::vector<YamlNode> items_;
};

struct YamlNode::Entry {
  std::string key;
  YamlNode value;
  std::string head_comment;  // one or more lines separated by newlines; empty for none
};

struct YamlEmitOptions {
  // A blank line above every head comment except at the top of the document, so that sections
  // stand apart.
  bool blank_line_before_comments = true;
};

// The document for `root`, ending in a newline; no "---" marker.
std::string EmitYaml(const YamlNode& root, const YamlEmitOptions& options = {});

}  // namespace talvor::config
