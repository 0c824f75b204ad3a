// Migration files: the up/down sections and statements of one SQL text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbmigrate/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)talvor::dbmigrate::ParseSQL(text);
  (void)talvor::dbmigrate::VersionFromFileName(text);
  return 0;
}
