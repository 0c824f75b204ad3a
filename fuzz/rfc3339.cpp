// RFC 3339 times from stored records and peers.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Only text that parses is formatted back, at nanosecond precision, so the formatter sees every
  // value the parser accepts.
  if (auto t = talvor::base::ParseRFC3339(text); t.ok()) (void)t->Format(talvor::base::kRFC3339Nano);
  return 0;
}
