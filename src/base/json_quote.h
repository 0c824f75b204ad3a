#pragma once

// Quoting for the texts of JSON errors, as Go's strconv.Quote does it (the unknown-field error
// formats its key with %q; syntax errors quote the offending byte).

#include <string>
#include <string_view>

namespace talvor::base::json::detail {

// strconv.Quote: printable runes kept, \a \b \f \n \r \t \v \\ \" escaped, \xNN for other
// control bytes and invalid UTF-8, \uNNNN / \UNNNNNNNN for other non-printable runes.
std::string Quote(std::string_view s);

// Go's quoteChar: the byte taken as a rune (0xff is 'ÿ'), quoted with single quotes.
std::string QuoteChar(unsigned char c);

}  // namespace talvor::base::json::detail
