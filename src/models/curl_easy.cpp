#include "models/curl_easy.h"
#include "models/curl_library.h"

#include <strings.h>

#include <mutex>
#include <string_view>

namespace talvor::models {
namespace {

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { Curl().curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsOnHttps(std::string_view url) {
  constexpr std::string_view kScheme = "https:";
  return url.size() >= kScheme.size() &&
         ::strncasecmp(url.data(), kScheme.data(), kScheme.size()) == 0;
}

}  // namespace

CurlEasy NewCurlRequest(const std::string& url, std::chrono::milliseconds timeout,
                        const std::string& ca_file) {
  InitCurlOnce();
  CurlEasy curl(Curl().curl_easy_init());
  if (!curl) return curl;
  CURL* c = curl.get();
  Curl().curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  Curl().curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  Curl().curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  Curl().curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A transfer that starts on https stays on it: a redirect must not downgrade it to plain
  // text that anyone on the way can read or change.
  Curl().curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, StartsOnHttps(url) ? "https" : "http,https");
  if (!ca_file.empty()) Curl().curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
  // Never read ~/.netrc, never resend authentication after a redirect.
  Curl().curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  Curl().curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
  Curl().curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  Curl().curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  return curl;
}

}  // namespace talvor::models
