// Rule configurations: normalising what a client supplies, decoding it into the type's record,
// and the JSON forms of rules and their matches.

#include "base/hash.h"
#include "base/json_decode.h"
#include "base/json_reader.h"
#include "base/quote.h"
#include "base/strings.h"
#include "config/aead.h"
#include "config/json_lenient.h"
#include "history/collection_rule.h"

namespace talvor::history {

using base::json::Value;

namespace {

// Compares exactly, so callers must trim first and "Mode_Match" is refused; the five names are the
// same ones EvaluateCollectionRule dispatches on.
bool KnownRuleType(std::string_view t) {
  return t == kRuleModeMatch || t == kRuleRegexMatch || t == kRuleSourceMatch ||
         t == kRuleKeywordMatch || t == kRuleMetadataMatch;
}

// Every number as a double, object keys sorted at every level: the value as a generic decode
// into map[string]interface{} and a re-encode give it.
void Canonicalize(Value& v) {
  // Collapsing every number to double makes 1.0 and 1 store alike and rounds integers beyond
  // double precision, e.g. 12345678901234567890 is stored as 12345678901234567000.
  if (v.is_number()) {
    v = v.get<double>();
  } else if (v.is_array()) {
    for (Value& item : v) Canonicalize(item);
  } else if (v.is_object()) {
    for (auto& member : v.items()) Canonicalize(member.value());
    // Keys are sorted after their values are rewritten, so the stored text is the same whatever
    // order the client sent, with "A" before "b".
    base::json::SortKeys(v);
  }
}

// Shared by the DecodeRuleConfig overloads: blank or null text leaves every field at its default,
// a parse error is returned unprefixed, and keys the record does not name are skipped instead of
// failing.
template <class Fill>
base::Error DecodeInto(std::string_view text, std::string_view type_name, Fill fill) {
  if (base::TrimSpace(text).empty()) text = "{}";
  TALVOR_ASSIGN_OR_RETURN(Value v, base::json::Parse(text));
  base::json::ObjectReader r(v, type_name);
  fill(r);
  config::IgnoreUnknownKeys(r, v);
  // A key whose JSON kind does not fit its member fails here, and the message names record and
  // key, as in modeRuleConfig.mode_ids.
  return r.Finish();
}

}  // namespace

// Checks run in a fixed order (collection id, rule type, known type, JSON), so the first failure
// decides the error; the stored config is canonical JSON text, not the client's spelling.
base::Result<CollectionRuleInput> NormalizeCollectionRuleInput(const CollectionRuleInput& in) {
  CollectionRuleInput out;
  out.collection_id = std::string(base::TrimSpace(in.collection_id));
  out.enabled = in.enabled;
  out.rule_type = std::string(base::TrimSpace(in.rule_type));
  std::string_view config = base::TrimSpace(in.rule_config);
  if (out.collection_id.empty()) return base::NewError("collection id is required");
  if (out.rule_type.empty()) return base::NewError("rule type is required");
  if (config.empty()) config = "{}";
  if (!KnownRuleType(out.rule_type)) {
    return base::Errorf("unsupported rule type {}", base::Quote(out.rule_type));
  }
  auto parsed = base::json::Parse(config);
  if (!parsed.ok()) return base::Errorf("invalid rule config: {}", parsed.error());
  Value v = std::move(parsed).value();
  // Only an object or null is kept; null is stored as the text null, and any other kind is refused
  // with its JSON kind named in the message.
  if (!v.is_object() && !v.is_null()) {
    return base::Errorf(
        "invalid rule config: json: cannot unmarshal {} into Go value of type "
        "map[string]interface {{}}",
        v.is_array() ? "array" : v.is_string() ? "string" : v.is_boolean() ? "bool" : "number");
  }
  Canonicalize(v);
  auto text = base::json::Marshal(v);
  if (!text.ok()) return base::Errorf("invalid rule config: {}", text.error());
  out.rule_config = std::move(text).value();
  return out;
}

base::Error DecodeRuleConfig(std::string_view text, ModeRuleConfig& out) {
  return DecodeInto(text, "history.modeRuleConfig", [&](base::json::ObjectReader& r) {
    r.Field("mode_id", out.mode_id);
    r.Field("mode_ids", out.mode_ids);
    r.Field("mode_name", out.mode_name);
    r.Field("mode_names", out.mode_names);
  });
}

base::Error DecodeRuleConfig(std::string_view text, RegexRuleConfig& out) {
  return DecodeInto(text, "history.regexRuleConfig", [&](base::json::ObjectReader& r) {
    r.Field("pattern", out.pattern);
    r.Field("case_sensitive", out.case_sensitive);
  });
}

base::Error DecodeRuleConfig(std::string_view text, SourceRuleConfig& out) {
  return DecodeInto(text, "history.sourceRuleConfig", [&](base::json::ObjectReader& r) {
    r.Field("source", out.source);
    r.Field("sources", out.sources);
  });
}

// "match" is stored as given; KeywordMatch trims and lower-cases it when evaluating.
base::Error DecodeRuleConfig(std::string_view text, KeywordRuleConfig& out) {
  return DecodeInto(text, "history.keywordRuleConfig", [&](base::json::ObjectReader& r) {
    r.Field("keywords", out.keywords);
    r.Field("match", out.match);
    r.Field("case_sensitive", out.case_sensitive);
  });
}

base::Error DecodeRuleConfig(std::string_view text, MetadataRuleConfig& out) {
  return DecodeInto(text, "history.metadataRuleConfig", [&](base::json::ObjectReader& r) {
    r.Field("field", out.field);
    r.Field("equals", out.equals);
    r.Field("in", out.in);
    r.Field("contains", out.contains);
  });
}

// The result has two hex characters per random byte; a failure to draw bytes is returned
// unchanged.
base::Result<std::string> RandomHex(std::size_t n) {
  TALVOR_ASSIGN_OR_RETURN(std::string bytes, config::RandomBytes(n));
  return base::HexEncode(bytes);
}

// Every field is written even when empty, timestamps use RFC 3339 with nanoseconds, and
// rule_config stays a JSON string rather than a nested object.
Value ToJSON(const CollectionRule& rule) {
  Value v = Value::object();
  v["id"] = rule.id;
  v["collection_id"] = rule.collection_id;
  v["collection"] = ToJSON(rule.collection);
  v["enabled"] = rule.enabled;
  v["rule_type"] = rule.rule_type;
  v["rule_config"] = rule.rule_config;
  v["created_at"] = rule.created_at.Format(base::kRFC3339Nano);
  v["updated_at"] = rule.updated_at.Format(base::kRFC3339Nano);
  return v;
}

// Zero history id, zero confidence and empty reason, terms or error are left out, but matched is
// always written so a false result still appears.
Value ToJSON(const CollectionRuleMatch& m) {
  Value v = Value::object();
  v["rule"] = ToJSON(m.rule);
  v["collection"] = ToJSON(m.collection);
  if (m.history_id != 0) v["history_id"] = m.history_id;
  v["matched"] = m.matched;
  if (m.confidence != 0) v["confidence"] = m.confidence;
  if (!m.reason.empty()) v["reason"] = m.reason;
  if (!m.matched_terms.empty()) v["matched_terms"] = ToJSON(m.matched_terms);
  if (!m.error.empty()) v["error"] = m.error;
  return v;
}

Value ToJSON(const CollectionRuleApplyResult& r) {
  Value v = Value::object();
  v["history_id"] = r.history_id;
  // Built separately so an empty result still carries "matches" as an empty array.
  Value matches = Value::array();
  for (const CollectionRuleMatch& m : r.matches) matches.push_back(ToJSON(m));
  v["matches"] = std::move(matches);
  v["changed"] = r.changed;
  return v;
}

}  // namespace talvor::history
