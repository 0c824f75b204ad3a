#pragma once

#include <string>
#include <string_view>

namespace talvor::localapi {

// The page with "<script>window.<global>=<token as JSON>;</script>" right after the first
// "<head>", or in front of a page without one. The token is trimmed; its JSON escapes <, > and &.
std::string PageWithToken(std::string_view page, std::string_view global, std::string_view token);

}  // namespace talvor::localapi
