// Durations as config files and flags write them ("1h30m", "250ms").

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/duration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto d = talvor::base::ParseDuration(text); d.ok()) (void)talvor::base::DurationString(*d);
  return 0;
}
