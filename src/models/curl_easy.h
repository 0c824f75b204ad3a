#pragma once

// The libcurl set-up shared by every request of this package: one global initialisation, an
// owning handle, and the options every request carries (plain HTTP(S) only, redirects
// followed but never from https down to http, no credentials, one deadline for the whole
// exchange).

#include "models/curl_library.h"

#include <chrono>
#include <memory>
#include <string>

namespace talvor::models {

struct CurlEasyDeleter {
  void operator()(CURL* c) const { models::Curl().curl_easy_cleanup(c); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// A new handle with the common options for `url`, or nullptr when libcurl cannot make one.
// `ca_file`, when set, replaces the system's trusted certificates (a mirror with its own CA).
CurlEasy NewCurlRequest(const std::string& url, std::chrono::milliseconds timeout,
                        const std::string& ca_file = {});

}  // namespace talvor::models
