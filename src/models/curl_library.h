#pragma once

// The libcurl functions the program calls, loaded on first use: linking libcurl would load it
// and its thirty-odd libraries (TLS, Kerberos, LDAP, SSH ...) at every start of the program,
// which the commands that never go online should not pay for. Without the library every
// function answers as libcurl does when it cannot start: no handle, CURLE_FAILED_INIT.
//
// Sources that call these build with CURL_DISABLE_TYPECHECK (set by this package's target),
// since curl's checking macros would take over the member calls.

#include <curl/curl.h>

namespace talvor::models {

#define TALVOR_CURL_FUNCTIONS(X)                                                              \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt)             \
  X(curl_easy_getinfo) X(curl_easy_perform) X(curl_easy_pause) X(curl_easy_strerror)        \
  X(curl_multi_init) X(curl_multi_cleanup) X(curl_multi_add_handle) X(curl_multi_remove_handle) \
  X(curl_multi_perform) X(curl_multi_poll) X(curl_multi_info_read) X(curl_multi_wakeup)     \
  X(curl_multi_strerror) X(curl_slist_append) X(curl_slist_free_all) X(curl_url)            \
  X(curl_url_cleanup) X(curl_url_set) X(curl_url_strerror)

struct CurlLibrary {
#define TALVOR_CURL_POINTER(name) decltype(&::name) name = nullptr;
  TALVOR_CURL_FUNCTIONS(TALVOR_CURL_POINTER)
#undef TALVOR_CURL_POINTER
};

// Loaded once, from any thread.
const CurlLibrary& Curl();

}  // namespace talvor::models
