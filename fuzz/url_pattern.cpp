// Web address patterns of application bindings against browser addresses. The input is the
// pattern, a newline, then the address (no newline: the same text is both).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mode/mode.h"
#include "mode/url_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = text.find('\n');
  const std::string_view pattern = text.substr(0, nl);
  const std::string_view address = nl == std::string_view::npos ? text : text.substr(nl + 1);
  (void)talvor::mode::ValidateURLPattern(pattern);
  talvor::mode::AppBinding binding;
  binding.url_pattern = std::string(pattern);
  (void)binding.HasURLPattern();
  const bool matches = binding.MatchesURL(address);
  // A pattern always matches the address it was written as, once both are normalised.
  if (!matches && pattern == address &&
      talvor::mode::NormalizeURLPattern(pattern).find_first_of("*?") == std::string::npos &&
      !talvor::mode::NormalizeURLMatchValue(address).empty()) {
    __builtin_trap();
  }
  return 0;
}
