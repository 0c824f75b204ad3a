/*
 * Gets the size of a published file with a HEAD request on a handle from NewCurlRequest. Any
 * failed setup or transfer, any status other than 200, or a missing length gives -1, so callers
 * check only for a non-negative value.
 */
#include "models/remote.h"
#include "models/curl_library.h"

#include "models/curl_easy.h"

namespace talvor::models {

std::int64_t RemoteSize(const std::string& url, std::chrono::milliseconds timeout) {
  CurlEasy curl = NewCurlRequest(url, timeout);
  if (!curl) return -1;
  CURL* c = curl.get();
  // CURLOPT_NOBODY turns the request into a HEAD, so only headers come back, never the model's
  // bytes.
  Curl().curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (Curl().curl_easy_perform(c) != CURLE_OK) return -1;
  long status = 0;
  if (Curl().curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
    return -1;
  }
  curl_off_t length = -1;
  if (Curl().curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
  // libcurl reports -1 here when the answer carried no Content-Length.
  return length < 0 ? -1 : static_cast<std::int64_t>(length);
}

}  // namespace talvor::models
