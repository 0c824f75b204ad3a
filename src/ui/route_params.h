#pragma once

// Reading numbers and query parameters of requests the way the page's server always has: a
// number is a base-10 integer with an optional sign, no blanks, that fits in 64 bits.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/url.h"
#include "localapi/http_types.h"

namespace talvor::ui {

// Go's strconv.Atoi on a 64-bit int: none for anything else.
std::optional<std::int64_t> Atoi(std::string_view text);
// Atoi, 0 when it does not parse.
std::int64_t AtoiOrZero(std::string_view text);
// The trimmed text as an integer when it is at least 1, else the fallback.
std::int64_t parsePositiveInt(std::string_view text, std::int64_t fallback);
// A path's history id: an integer of at least 1.
std::optional<std::int64_t> ParseHistoryID(std::string_view text);
// A count for an int parameter of the history log; larger values are cut to the largest int.
int ClampToInt(std::int64_t n);

// The request's query, malformed pairs dropped.
base::Values QueryOf(const localapi::Request& r);

}  // namespace talvor::ui
