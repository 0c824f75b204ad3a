#pragma once

// Sample conversion shared by the WAV and AIFF parsers: integer or float samples to floats,
// averaged to mono in the same pass (bit for bit what conversion followed by Downmix gives).

#include <cstdint>
#include <span>
#include <vector>

namespace talvor::audiofile {

enum class SampleKind { kUnsigned8, kSigned16, kSigned24, kSigned32, kFloat32 };

// Trailing bytes that do not fill a sample are ignored; so are samples that do not fill a frame
// when `channels` is 2 or more.
std::vector<float> ToMono(std::span<const uint8_t> data, SampleKind kind, bool big_endian,
                          int channels);

}  // namespace talvor::audiofile
