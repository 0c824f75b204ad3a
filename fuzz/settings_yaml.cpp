// config.yaml decoded onto the defaults, as a start-up or reload reads it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/settings.h"
#include "config/settings_yaml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  talvor::config::Raw cfg = talvor::config::DefaultsTemplate();
  (void)talvor::config::DecodeSettingsYAML(text, cfg);
  return 0;
}
