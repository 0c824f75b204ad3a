/*
 * Builds MCP schema fields describing the records the collection, rule and semantic tools return.
 * Records nest: a rule match holds a rule, which holds its collection, and the apply result holds
 * an array of matches. Each builder takes the key it appears under; records built with an empty
 * key are used where no key applies, such as array items and top-level results. OmitEmpty marks
 * fields that may be left out.
 */
#include "mcp/collection_records.h"

#include <utility>

namespace talvor::mcp {

namespace {

// This is an optional array of strings; the keyless String("") element describes the item type.
Field Strings(std::string key) { return OmitEmpty(Array(std::move(key), String(""))); }

}  // namespace

Field CollectionRecord(std::string key) {
  return Record(std::move(key),
                {String("id"), String("name"), OmitEmpty(String("description")),
                 OmitEmpty(String("color")), OmitEmpty(String("icon")), Boolean("is_builtin"),
                 Boolean("is_private"), String("created_at"), String("updated_at"),
                 OmitEmpty(Integer("count")), String("recent_activity")});
}

Field CollectionRuleRecord(std::string key) {
  return Record(
      std::move(key),
      {String("id"), String("collection_id"), CollectionRecord("collection"), Boolean("enabled"),
       String("rule_type"), String("rule_config"), String("created_at"), String("updated_at")});
}

Field CollectionRuleMatchRecord(std::string key) {
  // Only history_id, confidence, reason, matched_terms and error are marked OmitEmpty here.
  return Record(std::move(key), {CollectionRuleRecord("rule"), CollectionRecord("collection"),
                                 OmitEmpty(Integer("history_id")), Boolean("matched"),
                                 OmitEmpty(Number("confidence")), OmitEmpty(String("reason")),
                                 Strings("matched_terms"), OmitEmpty(String("error"))});
}

Field CollectionRuleApplyResultRecord() {
  return Record("", {Integer("history_id"), Array("matches", CollectionRuleMatchRecord()),
                     Integer("changed")});
}

Field SemanticIndexStatusRecord(std::string key) {
  return Record(std::move(key),
                {Boolean("enabled"), String("model_id"), String("provider"), Integer("dimensions"),
                 Integer("history_items"), Integer("indexed_items"), Integer("stale_items"),
                 Integer("collection_profiles"), String("last_generated_at")});
}

Field SemanticIndexBuildResultRecord() {
  return Record("", {SemanticIndexStatusRecord("status"), Integer("indexed_items"),
                     Integer("collection_profiles")});
}

Field SemanticCollectionProfileRecord() {
  // A timeline bucket holds a month with its count and terms, and serves as the item type of the
  // optional timeline array.
  Field bucket = Record("", {String("month"), Integer("count"), Strings("terms")});
  return Record("", {CollectionRecord("collection"), String("model_id"), String("provider"),
                     Integer("dimensions"), Integer("item_count"), Strings("top_terms"),
                     String("generated_at"), OmitEmpty(Array("timeline", std::move(bucket)))});
}

Field CollectionSummaryRecord() {
  return Record("", {String("collection_id"), String("summary"), String("generated_at"),
                     OmitEmpty(String("source_model")), OmitEmpty(String("source_provider"))});
}

// This uses an empty key, like the other top-level results.
Field HandlerBuiltObject() { return FreeObject(""); }

}  // namespace talvor::mcp
