// The transcript normaliser. The first byte picks the language (one of the engines, "auto" or an
// unknown one); the next picks how many join offsets follow, each one byte scaled into the text.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "normalize/normalize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kLanguages[] = {"en", "es", "fr", "pt-BR", "de", "ar",
                                                    "auto", "", "ja", "EN_us"};
  if (size < 2) return 0;
  const std::string_view language = kLanguages[data[0] % std::size(kLanguages)];
  std::size_t offsets = data[1] % 8;
  data += 2;
  size -= 2;
  if (offsets > size) offsets = size;
  const std::string_view text(reinterpret_cast<const char*>(data + offsets), size - offsets);
  std::vector<std::size_t> boundaries;
  for (std::size_t i = 0; i < offsets; ++i) {
    boundaries.push_back(text.empty() ? 0 : data[i] * text.size() / 255);
  }
  (void)talvor::normalize::DefaultRegistry().NormalizeWithBoundaries(text, language, boundaries);
  return 0;
}
