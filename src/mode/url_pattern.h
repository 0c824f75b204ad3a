#pragma once

// Web address patterns of application bindings. Patterns and browser addresses are compared in
// one normalised form: lower case, no scheme, user information, query or fragment, no default
// port, a lexically cleaned path without a trailing "/". A pattern may hold "*" (any run of
// characters, "/" included) and "?" (exactly one character).

#include <string>
#include <string_view>

#include "base/error.h"

namespace talvor::mode {

// The normalised form of a pattern; applied before one is stored, validated or matched.
std::string NormalizeURLPattern(std::string_view pattern);
// The normalised form of a browser address.
std::string NormalizeURLMatchValue(std::string_view address);

// A pattern with "*" or "?" must be a well-formed glob: a malformed one (an unclosed "[") gives
// the glob matcher's syntax error. Patterns without wildcards are always valid.
base::Error ValidateURLPattern(std::string_view pattern);

}  // namespace talvor::mode
