#pragma once

// Reading providers' answers as Go's json.Unmarshal reads them into a struct: members nobody
// asked for are ignored, a member of the wrong type is an error.

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_reader.h"
#include "config/json_lenient.h"

namespace talvor::llm {

// A reader over `value` that ignores unknown members.
inline base::json::ObjectReader LenientReader(const base::json::Value& value,
                                              std::string_view type_name) {
  base::json::ObjectReader r(value, type_name);
  config::IgnoreUnknownKeys(r, value);
  return r;
}

// The nested record `name` of r, ignoring its unknown members.
inline base::json::ObjectReader LenientObject(base::json::ObjectReader& r, std::string_view name,
                                              std::string_view type_name) {
  base::json::ObjectReader obj = r.Object(name, type_name);
  if (const base::json::Value* v = r.Raw(name)) config::IgnoreUnknownKeys(obj, *v);
  return obj;
}

// The list of records `name` of r, each read by fill(reader, element) with its unknown members
// ignored.
template <class T, class Fill>
void LenientRecords(base::json::ObjectReader& r, std::string_view name, std::string_view type_name,
                    std::vector<T>& out, Fill&& fill) {
  const base::json::Value* list = r.Raw(name);
  r.Records(name, type_name, out, [&](base::json::ObjectReader& item, T& element) {
    const auto i = static_cast<std::size_t>(&element - out.data());
    if (list != nullptr && list->is_array() && i < list->size()) {
      config::IgnoreUnknownKeys(item, (*list)[i]);
    }
    fill(item, element);
  });
}

}  // namespace talvor::llm
