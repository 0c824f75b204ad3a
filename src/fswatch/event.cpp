/*
 * Builds fsnotify-style names for a set of operation bits, joined with '|' in the table's fixed
 * order; bits outside the table add nothing.
 */
#include "fswatch/event.h"

#include <string_view>
#include <utility>

namespace talvor::fswatch {

std::string OpString(uint32_t ops) {
  static constexpr std::pair<Op, std::string_view> kNames[] = {
      {kCreate, "CREATE"}, {kRemove, "REMOVE"}, {kWrite, "WRITE"},
      {kRename, "RENAME"}, {kChmod, "CHMOD"},
  };
  std::string out;
  for (const auto& [op, name] : kNames) {
    if ((ops & op) == 0) continue;
    if (!out.empty()) out += '|';
    out += name;
  }
  return out.empty() ? "[no events]" : out;
}

}  // namespace talvor::fswatch
