#pragma once

// Small JSON shapes several route groups answer.

#include <vector>

#include "base/json.h"

namespace talvor::ui {

// Each record's ToJSON (found by argument-dependent lookup); null for an empty list, as an
// empty Go slice of the manager's is nil.
template <class T>
base::json::Value RecordListOrNull(const std::vector<T>& items) {
  if (items.empty()) return nullptr;
  base::json::Value out = base::json::Value::array();
  for (const T& item : items) out.push_back(ToJSON(item));
  return out;
}

// The settings document with every text empty, every number 0, every flag false and every
// list null.
base::json::Value EmptyWebConfigJSON();

}  // namespace talvor::ui
