#pragma once

// Turns what libcurl reports about a failed transfer into the reason Go's net/http would give,
// with its TransportError payload. Kept apart from the transfer so every row can be tested
// without a network.

#include <string>
#include <string_view>

#include "base/error.h"

namespace talvor::llm {

struct CurlFailure {
  int code = 0;       // the CURLcode
  long os_errno = 0;  // CURLINFO_OS_ERRNO
  std::string remote{};  // "127.0.0.1:9", "[::1]:9"; the URL's host and port when curl knows none
  std::string local{};   // the local end once connected
  std::string host{};    // the URL's host name, for failed lookups
  std::string text{};    // curl's own message, for the rows Go has no text of its own for
};

// The reason alone, without the "<Method> \"<url>\": " of a request failure.
base::Error TransportReason(const CurlFailure& failure);

// The reasons that do not come from curl.
base::Error DeadlineReason();
base::Error CanceledReason();

// "<Method> \"<url>\": <reason>" with the reason as its cause; the method as Go writes it
// ("Post", "Get").
base::Error RequestFailure(std::string_view method, std::string_view url,
                           const base::Error& reason);

}  // namespace talvor::llm
