/*
 * Extracts the string entries of an XML property list's first <dict> with a token reader and
 * applies this to a bundle's Contents/Info.plist. ReadBundleInfo turns every read, format or parse
 * failure into an empty optional.
 */
#include "appactivation/info_plist.h"

#include "base/filepath.h"
#include "base/xml_tokens.h"
#include "store/read_file.h"

namespace talvor::appactivation {

base::Result<std::map<std::string, std::string>> ReadPlistStrings(std::string_view xml) {
  namespace x = base::xml;
  std::map<std::string, std::string> out;
  x::TokenReader reader(xml);
  // Find the first dictionary: the top-level one under <plist>.
  for (;;) {
    auto tok = reader.Next();
    if (!tok.ok()) return tok.error();
    // A document with no <dict> at all, such as "<plist/>", yields an empty map, not an error.
    if (!tok->has_value()) return out;
    if ((*tok)->kind == x::TokenKind::kStartElement && (*tok)->name == "dict") break;
  }
  std::optional<std::string> key;
  for (;;) {
    auto tok = reader.Next();
    if (!tok.ok()) return tok.error();
    if (!tok->has_value()) return base::NewError("XML syntax error: unexpected EOF");
    const x::Token& t = **tok;
    // Any end element reached here closes the dict, because ReadElementText consumes each child
    // element whole.
    if (t.kind == x::TokenKind::kEndElement) return out;  // the dictionary's end
    if (t.kind != x::TokenKind::kStartElement) continue;
    auto text = reader.ReadElementText();  // also skips a nested value whole
    if (!text.ok()) return text.error();
    if (t.name == "key") {
      key = std::move(*text);
    } else {
      // A key pairs only with the element right after it: a non-string value drops the pending
      // key, a string with no key is ignored, and a repeated key keeps its last string.
      if (key && t.name == "string") out[*key] = std::move(*text);
      key.reset();
    }
  }
}

std::optional<std::map<std::string, std::string>> ReadBundleInfo(const std::string& bundle_path) {
  auto data = store::ReadFile(base::filepath::Join(bundle_path, "Contents", "Info.plist"));
  if (!data.ok()) return std::nullopt;
  // A file beginning with the binary plist magic is refused before XML parsing is tried.
  if (data->rfind("bplist", 0) == 0) return std::nullopt;
  auto strings = ReadPlistStrings(*data);
  if (!strings.ok()) return std::nullopt;
  return std::move(*strings);
}

}  // namespace talvor::appactivation
