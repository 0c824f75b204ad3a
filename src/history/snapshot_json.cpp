// The JSON side of snapshots: payloads, fingerprints and the lenient decoders of stored lists
// and payloads (unknown keys ignored, keys matched without regard to case, wrong types refused).

#include <cstdlib>

#include "base/hash.h"
#include "base/json_decode.h"
#include "base/json_reader.h"
#include "base/strings.h"
#include "config/canonical_json.h"
#include "config/json_lenient.h"
#include "history/snapshots.h"
#include "mode/json.h"

namespace talvor::history {

using base::json::ObjectReader;
using base::json::Value;

namespace {

// Reads only the three known fields; callers pair it with IgnoreUnknownKeys for anything else in
// the object.
void ReadPackageRef(ObjectReader& r, PackageRef& ref) {
  r.Field("id", ref.id);
  r.Field("name", ref.name);
  r.Field("version", ref.version);
}

// A list of records under `name`, each element read by `fill` with its unknown keys ignored.
template <class T, class Fill>
void ReadLenientRecords(ObjectReader& r, std::string_view name, std::string_view type_name,
                        std::vector<T>& out, Fill fill) {
  // An absent key leaves `out` untouched.
  const Value* raw = r.Raw(name);
  if (raw == nullptr) return;
  std::size_t i = 0;
  r.Records(name, type_name, out, [&](ObjectReader& item, T& element) {
    fill(item, element);
    // `i` pairs each element's reader with the same element of the raw array, so unknown keys are
    // ignored per element. The array and bounds checks keep a non-array value from being indexed.
    if (raw->is_array() && i < raw->size()) config::IgnoreUnknownKeys(item, (*raw)[i]);
    ++i;
  });
}

// The whole text as one array of records (Go's json.Unmarshal into a slice).
template <class T, class Fill>
base::Result<std::vector<T>> DecodeRecordSlice(std::string_view text, std::string_view type_name,
                                               Fill fill) {
  std::vector<T> out;
  // Empty text, an empty array and null all give an empty list without parsing.
  if (text.empty() || text == "[]" || text == "null") return out;
  TALVOR_ASSIGN_OR_RETURN(Value list, base::json::Parse(text));
  // Wrapped in an object so that the reader's checks and texts apply to the elements.
  Value holder = Value::object();
  holder["list"] = std::move(list);
  ObjectReader r(holder, "history.list");
  ReadLenientRecords(r, "list", type_name, out, fill);
  TALVOR_RETURN_IF_ERROR(r.Finish());
  return out;
}

}  // namespace

// source_kind and the package are left out when empty rather than written as blank values, which
// keeps them out of the canonical JSON and so out of the hash.
Value ModeSnapshotPayload(const ModeSnapshot& s) {
  Value v = Value::object();
  v["mode_id"] = s.mode_id;
  v["mode_name"] = s.mode_name;
  v["language"] = s.language;
  v["translate"] = s.translate;
  v["prompt"] = s.prompt;
  v["vocabulary"] = ToJSON(s.vocabulary);
  if (!s.source_kind.empty()) v["source_kind"] = s.source_kind;
  if (s.community_mode_package) v["community_mode_package"] = ToJSON(*s.community_mode_package);
  return v;
}

Value ReplacementSnapshotPayload(const ReplacementSnapshot& s) {
  Value v = Value::object();
  v["mode_id"] = s.mode_id;
  v["global_replacements"] = ToJSON(s.global_replacements);
  v["mode_replacements"] = ToJSON(s.mode_replacements);
  if (!s.community_rule_packages.empty()) {
    v["community_rule_packages"] = ToJSON(s.community_rule_packages);
  }
  return v;
}

base::Result<HashedPayload> HashPayload(const Value& payload) {
  // Canonical JSON makes the hash independent of how the payload was built, so equal payloads
  // share one fingerprint.
  TALVOR_ASSIGN_OR_RETURN(std::string json, config::CanonicalJSON(payload));
  std::string hash = base::Sha256Hex(json);
  return HashedPayload{std::move(json), std::move(hash)};
}

std::string MustCanonicalJSON(const std::vector<std::string>& list) {
  auto out = config::CanonicalJSON(ToJSON(list));
  if (!out.ok()) std::abort();  // texts always encode
  return std::move(out).value();
}

std::string MustCanonicalJSON(const std::vector<Replacement>& list) {
  auto out = config::CanonicalJSON(ToJSON(list));
  if (!out.ok()) std::abort();  // rules of texts always encode
  return std::move(out).value();
}

base::Result<std::vector<std::string>> DecodeStringSlice(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty() || text == "[]" || text == "null") return out;
  TALVOR_ASSIGN_OR_RETURN(Value list, base::json::Parse(text));
  Value holder = Value::object();
  holder["list"] = std::move(list);
  ObjectReader r(holder, "history.list");
  // Strings carry no keys, so unlike the record decoders this needs no unknown-key pass; an
  // element of the wrong type is reported by Finish.
  r.Field("list", out);
  TALVOR_RETURN_IF_ERROR(r.Finish());
  return out;
}

base::Result<std::vector<Replacement>> DecodeReplacementSlice(std::string_view text) {
  return DecodeRecordSlice<Replacement>(text, "config.Replacement", mode::ReadReplacement);
}

base::Error ApplyModeSnapshotPayload(std::string_view payload, std::string& source_kind,
                                     std::optional<PackageRef>& package) {
  // Outputs are cleared first, so a blank payload, or one that fails, leaves them empty rather
  // than holding earlier values.
  source_kind.clear();
  package.reset();
  if (base::TrimSpace(payload).empty()) return {};
  TALVOR_ASSIGN_OR_RETURN(Value v, base::json::Parse(payload));
  ModeSnapshot p;
  ObjectReader r(v, "history.modeSnapshotPayload");
  // Every payload field is read so that its type is checked and it does not count as an unknown
  // key. Only source_kind and the package leave this function; the other fields have their own
  // columns in the row.
  r.Field("mode_id", p.mode_id);
  r.Field("mode_name", p.mode_name);
  r.Field("language", p.language);
  r.Field("translate", p.translate);
  r.Field("prompt", p.prompt);
  r.Field("vocabulary", p.vocabulary);
  r.Field("source_kind", p.source_kind);
  // The raw value is taken before the nested reader is made, so the package's own unknown keys can
  // be ignored against it.
  const Value* raw_package = r.Raw("community_mode_package");
  ObjectReader pkg = r.Object("community_mode_package", "history.PackageRef");
  if (pkg.has_value()) {
    p.community_mode_package.emplace();
    ReadPackageRef(pkg, *p.community_mode_package);
    config::IgnoreUnknownKeys(pkg, *raw_package);
  }
  config::IgnoreUnknownKeys(r, v);
  TALVOR_RETURN_IF_ERROR(r.Finish());
  // Normalising here means a stored "Community", or a package with blank fields, reads back the
  // same as a freshly normalised snapshot.
  source_kind = NormalizeModeSourceKind(p.source_kind, p.community_mode_package);
  package = NormalizePackageRefPtr(p.community_mode_package);
  return {};
}

base::Error ApplyReplacementSnapshotPayload(std::string_view payload,
                                            std::vector<PackageRef>& packages) {
  packages.clear();
  if (base::TrimSpace(payload).empty()) return {};
  TALVOR_ASSIGN_OR_RETURN(Value v, base::json::Parse(payload));
  ReplacementSnapshot p;
  ObjectReader r(v, "history.replacementSnapshotPayload");
  // As in the mode payload, the rule lists are read only for their type checks; only the
  // normalised package list is returned.
  r.Field("mode_id", p.mode_id);
  ReadLenientRecords(r, "global_replacements", "config.Replacement", p.global_replacements,
                     mode::ReadReplacement);
  ReadLenientRecords(r, "mode_replacements", "config.Replacement", p.mode_replacements,
                     mode::ReadReplacement);
  ReadLenientRecords(r, "community_rule_packages", "history.PackageRef",
                     p.community_rule_packages, ReadPackageRef);
  config::IgnoreUnknownKeys(r, v);
  TALVOR_RETURN_IF_ERROR(r.Finish());
  packages = NormalizePackageRefs(p.community_rule_packages);
  return {};
}

}  // namespace talvor::history
