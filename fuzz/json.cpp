// JSON as peers and files send it: the whole-text parser and the first-value decoder.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "base/json_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto v = talvor::base::json::Parse(text); v.ok()) {
    // What parsed must write back out.
    (void)talvor::base::json::Marshal(*v);
  }
  (void)talvor::base::json::DecodeFirst(text);
  return 0;
}
