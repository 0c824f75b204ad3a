#pragma once

// Text helpers of the time code (durations and layouts), as Go's time package has its own.
//
// QuoteTimeText is the quoting Go's time package uses in its error texts. It is not
// strconv.Quote: every byte of a non-ASCII or control character is written as \xNN ("µ" gives
// "\xc2\xb5"), and only '"' and '\' are backslash-escaped otherwise. Errors from ParseDuration and
// Parse quote this way to match Go byte for byte.

#include <cstdint>
#include <string>
#include <string_view>

namespace talvor::base::time_internal {

std::string QuoteTimeText(std::string_view s);

inline bool IsDigitAt(std::string_view s, std::size_t i) {
  return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// Consumes the leading [0-9]* of s into x; false (s unchanged) when the value passes 2^63.
bool LeadingInt(std::string_view& s, uint64_t& x);

}  // namespace talvor::base::time_internal
