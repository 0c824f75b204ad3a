// URLs and query strings from links, requests and settings.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto u = talvor::base::ParseURL(text); u.ok()) {
    (void)u->String();
    (void)u->Query();
  }
  (void)talvor::base::ParseQuery(text);
  return 0;
}
