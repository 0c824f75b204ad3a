#pragma once

// A mode list with one current mode. The list is never empty: an empty list is replaced by the
// built-in modes. No lock of its own: the owner serialises access.

#include <string>
#include <string_view>
#include <vector>

#include "mode/mode.h"

namespace talvor::mode {

class Manager {
 public:
  // Keeps the list (the built-in modes when it is empty) with the first mode current.
  explicit Manager(std::vector<Mode> modes);

  // A copy of the list in its order.
  std::vector<Mode> All() const { return modes_; }
  const std::vector<Mode>& modes() const { return modes_; }

  // The mode with the current id, else the first mode.
  const Mode& Current() const;
  const std::string& current_id() const { return id_; }

  // Selects the mode whose id equals the trimmed id exactly; false (nothing changed) otherwise.
  bool SetByID(std::string_view id);

  // Selects by id, then by the first exact name, then by the one name equal under simple case
  // folding; false (nothing changed) for a blank, unknown or ambiguous reference.
  bool SetByRef(std::string_view reference);

  // Replaces the list; the current mode is kept when its id is still there, otherwise the first
  // mode becomes current and the switch is logged.
  void Reload(std::vector<Mode> modes);

 private:
  std::vector<Mode> modes_;
  std::string id_;
};

Manager NewManager(std::vector<Mode> modes);

}  // namespace talvor::mode
