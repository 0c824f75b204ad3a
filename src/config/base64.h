#pragma once

// Standard Base64 with '=' padding, decoded as Go's base64.StdEncoding does: line breaks are
// skipped, anything else outside the alphabet or a wrong padding fails.

#include <optional>
#include <string>
#include <string_view>

namespace talvor::config {

std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace talvor::config
