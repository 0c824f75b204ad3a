// The portable settings file chosen for import: read strictly, previewed, and written back.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "config/portable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto preview = talvor::config::PreviewPortableImport(bytes); preview.ok()) {
    (void)talvor::base::json::Marshal(talvor::config::ToJSON(*preview));
  }
  auto file = talvor::config::DecodePortableExport(bytes);
  if (!file.ok()) return 0;
  auto written = file->JSON();
  if (!written.ok()) __builtin_trap();
  // An export of what was read reads back as the same file.
  auto again = talvor::config::DecodePortableExport(*written);
  if (!again.ok() || !(*again == *file)) __builtin_trap();
  return 0;
}
