/*
 * Parses numbers and queries for the routes. Atoi does a strict signed parse, and the other
 * helpers build on it with a default of 0, a floor of 1, or clamping to int.
 */
#include "ui/route_params.h"

#include <charconv>
#include <limits>

#include "base/strings.h"

namespace talvor::ui {

// The sign is stripped first and the digits are parsed unsigned, so "-9223372036854775808" fits
// even though its magnitude exceeds the int64 maximum.
std::optional<std::int64_t> Atoi(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Empty text, or a lone "+" or "-", has no digits.
  if (digits.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // Trailing text such as "12a", a leading blank, a second sign, and values past uint64 all fail
  // here.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    // Negating 2^63 as an int64 would overflow, so the minimum is returned directly.
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::int64_t AtoiOrZero(std::string_view text) { return Atoi(text).value_or(0); }

std::int64_t parsePositiveInt(std::string_view text, std::int64_t fallback) {
  // Only this helper trims, so " 5 " gives 5, while "0" or "x" gives the fallback.
  const auto n = Atoi(base::TrimSpace(text));
  return n && *n >= 1 ? *n : fallback;
}

std::optional<std::int64_t> ParseHistoryID(std::string_view text) {
  const auto n = Atoi(text);
  if (!n || *n < 1) return std::nullopt;
  return n;
}

int ClampToInt(std::int64_t n) {
  // For example, 3000000000 becomes 2147483647.
  if (n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (n < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(n);
}

base::Values QueryOf(const localapi::Request& r) {
  base::URL u;
  u.raw_query = r.query;
  return u.Query();
}

}  // namespace talvor::ui
