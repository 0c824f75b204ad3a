/*
 * Builds the table of libcurl entry points. Every slot first points at a stub that returns the
 * failure value for its return type; then the shared library is opened and each name is bound into
 * a second table. Curl() builds the table once in a function-local static, which C++ initialises
 * exactly once even when several threads call it first.
 */
#include "models/curl_library.h"

#include "base/shared_library.h"

#include <type_traits>

namespace talvor::models {
namespace {

// What each function answers when libcurl is not there.
template <class R>
R Unavailable() {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_same_v<R, const char*>) {
    return "libcurl unavailable";
  } else if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else if constexpr (std::is_same_v<R, CURLcode>) {
    return CURLE_FAILED_INIT;
  } else if constexpr (std::is_same_v<R, CURLMcode>) {
    return CURLM_INTERNAL_ERROR;
  } else if constexpr (std::is_same_v<R, CURLUcode>) {
    return CURLUE_OUT_OF_MEMORY;
  } else {
    return R{};
  }
}

template <class F>
struct Stub;
template <class R, class... A>
struct Stub<R (*)(A...)> {
  static R Call(A...) { return Unavailable<R>(); }
};
// Variadic functions such as curl_easy_setopt need this second specialisation, since the first
// cannot match a trailing ellipsis.
template <class R, class... A>
struct Stub<R (*)(A..., ...)> {
  static R Call(A..., ...) { return Unavailable<R>(); }
};

CurlLibrary Load() {
  CurlLibrary lib;
#define TALVOR_CURL_STUB(name) lib.name = &Stub<decltype(&::name)>::Call;
  TALVOR_CURL_FUNCTIONS(TALVOR_CURL_STUB)
#undef TALVOR_CURL_STUB
  auto libs = base::SharedLibraries::Open("libcurl", {"libcurl.so.4"});
  // With no libcurl to open, every call goes to its stub.
  if (!libs.ok()) return lib;
  CurlLibrary found;
#define TALVOR_CURL_RESOLVE(name) libs->Bind(#name, found.name);
  TALVOR_CURL_FUNCTIONS(TALVOR_CURL_RESOLVE)
#undef TALVOR_CURL_RESOLVE
  return libs->Complete() ? lib : found;
}

}  // namespace

const CurlLibrary& Curl() {
  static const CurlLibrary lib = Load();
  return lib;
}

}  // namespace talvor::models
