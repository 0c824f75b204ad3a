/*
 * Implements Manager. The list passes through OrBuiltins, so it is never empty, and id_ names the
 * current mode, starting with the first one. The selectors trim their input and change id_ only on
 * a match. Reload keeps id_ when that id survives and otherwise falls back to the first mode and
 * logs the switch.
 */
#include "mode/manager.h"

#include <utility>

#include "base/log.h"
#include "base/strings.h"

namespace talvor::mode {
namespace {

std::vector<Mode> OrBuiltins(std::vector<Mode> modes) {
  if (modes.empty()) return BuiltinModes();
  return modes;
}

// Used only for log text: a blank id such as " " is printed as "empty".
std::string_view OrEmptyWord(std::string_view id) {
  id = base::TrimSpace(id);
  return id.empty() ? std::string_view("empty") : id;
}

}  // namespace

Manager::Manager(std::vector<Mode> modes) : modes_(OrBuiltins(std::move(modes))) {
  // front() is always valid here, because OrBuiltins replaces an empty list with the twelve
  // built-in modes.
  id_ = modes_.front().id;
}

Manager NewManager(std::vector<Mode> modes) { return Manager(std::move(modes)); }

const Mode& Manager::Current() const {
  for (const Mode& m : modes_) {
    if (m.id == id_) return m;
  }
  return modes_.front();
}

bool Manager::SetByID(std::string_view id) {
  id = base::TrimSpace(id);
  for (const Mode& m : modes_) {
    if (m.id == id) {
      id_ = m.id;
      return true;
    }
  }
  return false;
}

bool Manager::SetByRef(std::string_view reference) {
  reference = base::TrimSpace(reference);
  if (reference.empty()) return false;
  if (SetByID(reference)) return true;
  for (const Mode& m : modes_) {
    if (m.name == reference) {
      id_ = m.id;
      return true;
    }
  }
  const Mode* found = nullptr;
  // The case-folded pass stops at its second hit. For example, "email" against the names "Email"
  // and "EMAIL" returns false and leaves id_ unchanged.
  for (const Mode& m : modes_) {
    if (base::EqualFold(m.name, reference)) {
      if (found != nullptr) return false;  // ambiguous
      found = &m;
    }
  }
  if (found == nullptr) return false;
  id_ = found->id;
  return true;
}

void Manager::Reload(std::vector<Mode> modes) {
  modes_ = OrBuiltins(std::move(modes));
  for (const Mode& m : modes_) {
    if (m.id == id_) return;
  }
  base::Logf("mode: {} not found after config reload — switching to {}", OrEmptyWord(id_),
             OrEmptyWord(modes_.front().id));
  id_ = modes_.front().id;
}

}  // namespace talvor::mode
