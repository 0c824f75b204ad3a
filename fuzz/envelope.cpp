// The encrypted-file envelope, as read from a settings or history file on disk.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)talvor::config::ParseEncryptedLocalFileEnvelope(bytes);
  (void)talvor::config::NormalizeLocalFileKey(bytes);
  return 0;
}
