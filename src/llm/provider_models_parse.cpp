/*
 * Turns the three model-list formats into ProviderModel records. Each parser reads its entries
 * through ReadList, skips those whose trimmed id is empty, keeps only non-empty extra facts as
 * metadata and builds each record through Model, which drops metadata left empty. OpenAI-style and
 * Ollama lists are sorted by id; Anthropic-style lists keep the provider's order.
 */
#include <utility>

#include "base/json_decode.h"
#include "base/strings.h"
#include "llm/json_answer.h"
#include "llm/provider_models.h"

namespace talvor::llm {
namespace {

using base::json::ObjectReader;

constexpr std::string_view kSource = "provider";

// The "data" or "models" list of an answer, each entry read by fill; a failure is "<what>: ...".
template <class Entry, class Fill>
base::Result<std::vector<Entry>> ReadList(std::string_view body, std::string_view key,
                                          std::string_view what, Fill&& fill) {
  // A malformed body and a field of the wrong type both fail the whole list under the `what`
  // prefix; an empty body fails with "unexpected end of JSON input".
  auto value = base::json::Parse(body);
  if (!value.ok()) return base::Errorf("{}: {}", what, value.error());
  auto r = LenientReader(*value, "llm.modelList");
  std::vector<Entry> entries;
  LenientRecords(r, key, "llm.modelEntry", entries, fill);
  if (base::Error err = r.Finish()) return base::Errorf("{}: {}", what, err);
  return entries;
}

// An empty metadata map becomes none, so the record serialises without a "metadata" key.
ProviderModel Model(std::string_view provider_id, std::string_view id, std::string_view display,
                    ModelMetadata metadata) {
  return {std::string(provider_id), std::string(id), std::string(display), std::string(kSource),
          MetadataOrNil(std::move(metadata))};
}

// Empty strings are left out so that absent fields add no keys; a non-empty value is stored
// untrimmed.
void PutText(ModelMetadata& m, const char* key, const std::string& value) {
  if (!value.empty()) m[key] = value;
}

}  // namespace

base::Result<std::vector<ProviderModel>> ParseOpenAIModels(std::string_view provider_id,
                                                           std::string_view body) {
  struct Entry {
    std::string id, object, owned_by;
    // An integer field: a fractional "created" such as 1.5 fails the whole list, not just the
    // entry.
    std::int64_t created = 0;
  };
  auto entries = ReadList<Entry>(body, "data", "provider model loader: parse OpenAI-style response",
                                 [](ObjectReader& item, Entry& e) {
                                   item.Field("id", e.id);
                                   item.Field("object", e.object);
                                   item.Field("created", e.created);
                                   item.Field("owned_by", e.owned_by);
                                 });
  if (!entries.ok()) return entries.error();
  std::vector<ProviderModel> models;
  for (const auto& e : *entries) {
    // " gpt-a " becomes "gpt-a", while an id of only spaces drops the entry.
    const std::string_view id = base::TrimSpace(e.id);
    if (id.empty()) continue;
    ModelMetadata m;
    PutText(m, "object", e.object);
    // A created of 0 counts as absent.
    if (e.created != 0) m["created"] = e.created;
    PutText(m, "owned_by", e.owned_by);
    // This format has no display name, so the id serves as both.
    models.push_back(Model(provider_id, id, id, std::move(m)));
  }
  SortModels(models);
  return models;
}

base::Result<std::vector<ProviderModel>> ParseAnthropicModels(std::string_view provider_id,
                                                              std::string_view body) {
  struct Entry {
    std::string id, type, display_name, created_at;
  };
  auto entries = ReadList<Entry>(body, "data",
                                 "provider model loader: parse Anthropic-style response",
                                 [](ObjectReader& item, Entry& e) {
                                   item.Field("id", e.id);
                                   item.Field("type", e.type);
                                   item.Field("display_name", e.display_name);
                                   item.Field("created_at", e.created_at);
                                 });
  if (!entries.ok()) return entries.error();
  std::vector<ProviderModel> models;
  for (const auto& e : *entries) {
    const std::string_view id = base::TrimSpace(e.id);
    if (id.empty()) continue;
    // The trimmed display name is used when present, else the id: " Z " gives "Z" and "" gives the
    // id.
    std::string_view display = base::TrimSpace(e.display_name);
    if (display.empty()) display = id;
    ModelMetadata m;
    PutText(m, "type", e.type);
    PutText(m, "created_at", e.created_at);
    models.push_back(Model(provider_id, id, display, std::move(m)));
  }
  // The provider's order is kept.
  return models;
}

base::Result<std::vector<ProviderModel>> ParseOllamaModels(std::string_view provider_id,
                                                           std::string_view body) {
  struct Entry {
    std::string name, model, modified_at, digest;
    std::int64_t size = 0;
    std::map<std::string, base::json::Value> details;
  };
  auto entries = ReadList<Entry>(body, "models", "provider model loader: parse Ollama response",
                                 [](ObjectReader& item, Entry& e) {
                                   item.Field("name", e.name);
                                   item.Field("model", e.model);
                                   item.Field("modified_at", e.modified_at);
                                   item.Field("size", e.size);
                                   item.Field("digest", e.digest);
                                   item.Field("details", e.details);
                                 });
  if (!entries.ok()) return entries.error();
  std::vector<ProviderModel> models;
  for (const auto& e : *entries) {
    // The name wins and the model field is the fallback: name "" with model " llama3:8b " gives
    // "llama3:8b"; both empty drops the entry.
    std::string_view id = base::TrimSpace(e.name);
    if (id.empty()) id = base::TrimSpace(e.model);
    if (id.empty()) continue;
    ModelMetadata m;
    PutText(m, "modified_at", e.modified_at);
    if (e.size != 0) m["size"] = e.size;
    PutText(m, "digest", e.digest);
    // Details are merged last, so their keys overwrite the entry's own: a details "size" of "big"
    // replaces a size of 7.
    for (const auto& [k, v] : e.details) m[k] = v;
    models.push_back(Model(provider_id, id, id, std::move(m)));
  }
  // Entries with duplicate ids are both kept.
  SortModels(models);
  return models;
}

}  // namespace talvor::llm
