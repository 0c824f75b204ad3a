#pragma once

#include <string_view>

namespace talvor::config {

// The identifier form of modes, watched folders and packages: runs of lower-case ASCII letters
// and digits joined by single hyphens, ^[a-z0-9]+(?:-[a-z0-9]+)*$.
constexpr bool IsKebabCaseSlug(std::string_view s) {
  if (s.empty() || s.front() == '-' || s.back() == '-') return false;
  char prev = 0;
  for (char c : s) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && c != '-') return false;
    if (c == '-' && prev == '-') return false;
    prev = c;
  }
  return true;
}

}  // namespace talvor::config
