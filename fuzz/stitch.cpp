// Stitching of window transcripts: the input is split into windows at each 0x00 byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chunk/stitch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> texts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      texts.emplace_back();
    } else {
      texts.back() += static_cast<char>(data[i]);
    }
  }
  const talvor::chunk::Stitched s = talvor::chunk::StitchWithHints(texts);
  for (std::size_t o : s.offsets) {
    if (o > s.text.size()) __builtin_trap();  // an offset past the text is a fault
  }
  return 0;
}
