/*
 * Writes text straight to the optional stream and flushes, so a progress line shows at once.
 */
#include "models/console.h"

namespace talvor::models {

void Console::Print(std::string_view text) const {
  if (out_ == nullptr || text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace talvor::models
