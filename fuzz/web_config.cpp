// The settings page's document as the settings service takes it: read strictly, checked, and
// written back out.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "config/web_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto cfg = talvor::config::DecodeWebConfigJSON(text);
  if (!cfg.ok()) return 0;
  (void)talvor::config::ValidateWebConfig(*cfg);
  auto written = talvor::base::json::Marshal(talvor::config::ToJSON(*cfg));
  if (!written.ok()) __builtin_trap();
  // What the service sends back reads as the same record.
  auto again = talvor::config::DecodeWebConfigJSON(*written);
  if (!again.ok() || !(*again == *cfg)) __builtin_trap();
  return 0;
}
