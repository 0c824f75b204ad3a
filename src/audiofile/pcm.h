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

// As ToMono, appending the whole frames (or samples, below 2 channels) of `data` to `out`;
// the number of bytes used. For data that arrives in pieces.
size_t AppendMono(std::span<const uint8_t> data, SampleKind kind, bool big_endian, int channels,
                  std::vector<float>& out);

// Bytes of one frame (one sample below 2 channels).
size_t FrameBytes(SampleKind kind, int channels);

// Converts data handed over in pieces of any size, keeping a partial frame for the next.
class MonoStream {
 public:
  MonoStream(SampleKind kind, bool big_endian, int channels, std::vector<float>& out)
      : kind_(kind), big_endian_(big_endian), channels_(channels), out_(out) {}
  void Feed(std::span<const uint8_t> data);

 private:
  SampleKind kind_;
  bool big_endian_;
  int channels_;
  std::vector<float>& out_;
  std::vector<uint8_t> carry_;
};

}  // namespace talvor::audiofile
