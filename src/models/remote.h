#pragma once

// The size of a published model file, asked for with a HEAD request.

#include <chrono>
#include <cstdint>
#include <string>

namespace talvor::models {

inline constexpr std::chrono::milliseconds kRemoteSizeTimeout{5000};

// The Content-Length of a 200 answer to HEAD `url` (redirects followed, within `timeout`),
// -1 when the answer has none, and -1 for any other status or any failure.
std::int64_t RemoteSize(const std::string& url,
                        std::chrono::milliseconds timeout = kRemoteSizeTimeout);

}  // namespace talvor::models
