/*
 * Shared JSON helpers for the package readers and the portable settings file: a strict decode of a
 * document holding one value, list writers that turn an empty list into null, and the writer and
 * reader for a package's mode. DecodeSingleObject hands the first value to the caller's read
 * function, then decodes again from where that value ended to show that nothing else follows.
 * PackageWebModeJSON and ReadPackageWebMode cover the same keys, so a key added to one belongs in
 * the other too.
 */
#include "config/package_json.h"

#include "base/json_decode.h"
#include "mode/json.h"

namespace talvor::config {

using base::json::ObjectReader;
using base::json::Value;

base::Error DecodeSingleObject(std::string_view bytes, std::string_view invalid_prefix,
                               std::string_view second_value,
                               const std::function<base::Error(const Value&)>& read) {
  // Parses here so that the overload below can also serve callers that already hold DecodeFirst's
  // result.
  return DecodeSingleObject(bytes, base::json::DecodeFirst(bytes), invalid_prefix, second_value,
                            read);
}

base::Error DecodeSingleObject(std::string_view bytes,
                               const base::Result<base::json::FirstValue>& first,
                               std::string_view invalid_prefix, std::string_view second_value,
                               const std::function<base::Error(const Value&)>& read) {
  if (!first.ok()) return base::Errorf("{}: {}", invalid_prefix, first.error());
  if (base::Error err = read(first->value)) return base::Errorf("{}: {}", invalid_prefix, err);
  // Decodes the remainder from first->end. Success means a second value follows the first; a
  // kErrEOF error is the one outcome that accepts the document.
  auto rest = base::json::DecodeFirst(bytes.substr(first->end));
  // A second value is reported with second_value alone, with no prefix and no cause.
  if (rest.ok()) return base::NewError(std::string(second_value));
  if (!base::Is(rest.error(), base::json::kErrEOF)) {
    return base::Errorf("{}: {}", invalid_prefix, rest.error());
  }
  return {};
}

Value ReplacementsJSON(const std::vector<mode::Replacement>& list) {
  if (list.empty()) return nullptr;
  Value out = Value::array();
  for (const mode::Replacement& r : list) out.push_back(mode::ToJSON(r));
  return out;
}

Value AppBindingsJSON(const std::vector<mode::AppBinding>& list) {
  if (list.empty()) return nullptr;
  Value out = Value::array();
  for (const mode::AppBinding& b : list) out.push_back(mode::ToJSON(b));
  return out;
}

Value PackageWebModeJSON(const WebMode& m, bool with_private) {
  Value v = Value::object();
  v["id"] = m.id;
  v["name"] = m.name;
  v["language"] = m.language;
  v["translate"] = m.translate;
  if (with_private) v["private"] = m.is_private;
  v["prompt"] = m.prompt;
  v["vocabulary"] = m.vocabulary.empty() ? Value(nullptr) : Value(m.vocabulary);
  v["replacements"] = ReplacementsJSON(m.replacements);
  v["apps"] = AppBindingsJSON(m.apps);
  return v;
}

void ReadReplacements(ObjectReader& r, std::vector<mode::Replacement>& out) {
  r.Records("replacements", "config.Replacement", out, mode::ReadReplacement);
}

void ReadAppBindings(ObjectReader& r, std::string_view key, std::vector<mode::AppBinding>& out) {
  r.Records(key, "config.AppBinding", out, mode::ReadAppBinding);
}

void ReadPackageWebMode(ObjectReader& r, WebMode& m) {
  r.Field("id", m.id);
  r.Field("name", m.name);
  r.Field("language", m.language);
  r.Field("translate", m.translate);
  r.Field("private", m.is_private);
  r.Field("prompt", m.prompt);
  r.Field("vocabulary", m.vocabulary);
  ReadReplacements(r, m.replacements);
  ReadAppBindings(r, "apps", m.apps);
}

}  // namespace talvor::config
