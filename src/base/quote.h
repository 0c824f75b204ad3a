#pragma once

// Go's strconv quoting: Quote is fmt's %q of a string, QuoteRune %q of a rune, Unquote reads
// Go's "...", `...` and '...' literals.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "base/utf8.h"

namespace talvor::base {

// Unquote's error for malformed input: "invalid syntax".
extern const Error kErrSyntax;

// A double-quoted Go literal: \a \b \f \n \r \t \v \\ \" escaped, \xNN for each invalid byte and
// other control bytes, \uNNNN or \UNNNNNNNN for other runes that are not printable (IsPrint);
// printable non-ASCII runes are kept as they are.
std::string Quote(std::string_view s);
void AppendQuote(std::string& out, std::string_view s);

// As Quote, but every non-ASCII rune is escaped too.
std::string QuoteToASCII(std::string_view s);

// A single-quoted rune literal ('x', '\'', '\n', '\u00a0'); an invalid rune quotes as U+FFFD.
std::string QuoteRune(Rune r);
std::string QuoteRuneToASCII(Rune r);

// The value of a Go string, raw string or rune literal. Carriage returns are dropped from raw
// strings; invalid UTF-8 inside "..." or '...' reads as U+FFFD. Anything else malformed, or text
// after the closing quote, gives kErrSyntax.
Result<std::string> Unquote(std::string_view s);

}  // namespace talvor::base
