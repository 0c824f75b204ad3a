// WAV files handed to the transcriber, decoded from memory.

#include <cstddef>
#include <cstdint>
#include <span>

#include "audiofile/audiofile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)talvor::audiofile::DecodeWAVBytes(std::span(data, size), "fuzz.wav");
  return 0;
}
