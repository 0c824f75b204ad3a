/*
 * Turns raw integer or float sample bytes into mono floats, and also downmixes and linearly
 * resamples float buffers and reads AIFF's 80-bit sample rate. AppendMono turns its runtime kind
 * and byte order into a template instantiation through ConvertAs; Convert then walks whole frames,
 * Sample scales each value and Load assembles its bytes. MonoStream sits on top of FrameBytes and
 * AppendMono and keeps a partial frame in carry_ between Feed calls. Downmix and Resample work
 * only on floats that have already been converted.
 */
#include "audiofile/pcm.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "audiofile/audiofile.h"

namespace talvor::audiofile {
namespace {

// Builds an n-byte unsigned value in either byte order: for little-endian bytes FF FF 7F with n=3
// the result is 0x7FFFFF.
template <bool BE>
inline uint32_t Load(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    const int shift = BE ? 8 * (n - 1 - i) : 8 * i;
    v |= static_cast<uint32_t>(p[i]) << shift;
  }
  return v;
}

template <SampleKind K, bool BE>
inline float Sample(const uint8_t* p) {
  if constexpr (K == SampleKind::kUnsigned8) {
    // Unsigned 8-bit audio is centred on 128: 0x80 gives 0, 0x00 gives -1 and 0xFF gives 127/128.
    return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
  } else if constexpr (K == SampleKind::kSigned16) {
    return static_cast<float>(static_cast<int16_t>(Load<BE>(p, 2))) / 32768.0f;
  } else if constexpr (K == SampleKind::kSigned24) {
    // Shifting bit 23 up into the sign bit and shifting back arithmetically sign-extends the
    // value: FF FF FF becomes -1, which scales to -1/8388608.
    int32_t v = static_cast<int32_t>(Load<BE>(p, 3) << 8) >> 8;  // sign-extended
    return static_cast<float>(v) / 8388608.0f;
  } else if constexpr (K == SampleKind::kSigned32) {
    return static_cast<float>(static_cast<int32_t>(Load<BE>(p, 4))) / 2147483648.0f;
  } else {
    // For floats the assembled bits are reinterpreted as they are, with no scaling.
    return std::bit_cast<float>(Load<BE>(p, 4));
  }
}

constexpr int Width(SampleKind k) {
  switch (k) {
    case SampleKind::kUnsigned8: return 1;
    case SampleKind::kSigned16: return 2;
    case SampleKind::kSigned24: return 3;
    // Covers both 4-byte kinds, signed 32-bit and float.
    default: return 4;
  }
}

// Returns the bytes consumed, always whole samples or whole frames, and leaves the rest to the
// caller. For example, three channels of 16 bits in 14 bytes give 2 frames, use 12 bytes and leave
// 2. A channel count below 2, zero included, is treated as mono.
template <SampleKind K, bool BE>
size_t Convert(std::span<const uint8_t> data, int channels, std::vector<float>& out) {
  constexpr size_t w = Width(K);
  const uint8_t* p = data.data();
  const size_t at = out.size();
  if (channels < 2) {
    const size_t n = data.size() / w;
    out.resize(at + n);
    float* o = out.data() + at;
    for (size_t i = 0; i < n; ++i) o[i] = Sample<K, BE>(p + i * w);
    return n * w;
  }
  const size_t ch = static_cast<size_t>(channels);
  const size_t frames = data.size() / (w * ch);
  // Summing from zero in channel order and then dividing by the float channel count matches
  // Downmix step for step, which keeps the results bit-identical.
  const float div = static_cast<float>(channels);
  out.resize(at + frames);
  float* o = out.data() + at;
  if (ch == 2) {
    for (size_t f = 0; f < frames; ++f) {
      float sum = 0;
      sum += Sample<K, BE>(p + f * 2 * w);
      sum += Sample<K, BE>(p + f * 2 * w + w);
      o[f] = sum / div;
    }
    return frames * 2 * w;
  }
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t* q = p + f * ch * w;
    float sum = 0;
    for (size_t c = 0; c < ch; ++c) sum += Sample<K, BE>(q + c * w);
    o[f] = sum / div;
  }
  return frames * ch * w;
}

template <bool BE>
size_t ConvertAs(std::span<const uint8_t> data, SampleKind kind, int channels,
                 std::vector<float>& out) {
  switch (kind) {
    case SampleKind::kUnsigned8: return Convert<SampleKind::kUnsigned8, BE>(data, channels, out);
    case SampleKind::kSigned16: return Convert<SampleKind::kSigned16, BE>(data, channels, out);
    case SampleKind::kSigned24: return Convert<SampleKind::kSigned24, BE>(data, channels, out);
    case SampleKind::kSigned32: return Convert<SampleKind::kSigned32, BE>(data, channels, out);
    case SampleKind::kFloat32: return Convert<SampleKind::kFloat32, BE>(data, channels, out);
  }
  // Reached only for a value outside the listed kinds; it consumes nothing.
  return 0;
}

}  // namespace

size_t AppendMono(std::span<const uint8_t> data, SampleKind kind, bool big_endian, int channels,
                  std::vector<float>& out) {
  return big_endian ? ConvertAs<true>(data, kind, channels, out)
                    : ConvertAs<false>(data, kind, channels, out);
}

std::vector<float> ToMono(std::span<const uint8_t> data, SampleKind kind, bool big_endian,
                          int channels) {
  std::vector<float> out;
  AppendMono(data, kind, big_endian, channels, out);
  return out;
}

size_t FrameBytes(SampleKind kind, int channels) {
  // A count below 2 counts as one channel, matching Convert's mono path, so MonoStream's frame is
  // exactly the unit AppendMono consumes.
  return static_cast<size_t>(Width(kind)) * static_cast<size_t>(channels < 2 ? 1 : channels);
}

// With 2-channel 16-bit data (4-byte frames), a 6-byte piece yields 1 frame and carries 2 bytes. A
// following 5-byte piece completes that frame with 2 bytes, and its remaining 3 bytes are carried.
void MonoStream::Feed(std::span<const uint8_t> data) {
  const size_t frame = FrameBytes(kind_, channels_);
  if (!carry_.empty()) {
    const size_t take = std::min(frame - carry_.size(), data.size());
    carry_.insert(carry_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
    data = data.subspan(take);
    // The piece was too short to complete the carried frame; everything it had is now in carry_.
    if (carry_.size() < frame) return;
    AppendMono(carry_, kind_, big_endian_, channels_, out_);
    carry_.clear();
  }
  const size_t used = AppendMono(data, kind_, big_endian_, channels_, out_);
  // What remains is always shorter than one frame.
  carry_.assign(data.begin() + static_cast<std::ptrdiff_t>(used), data.end());
}

std::vector<float> Downmix(std::span<const float> samples, int channels) {
  // Below 2 channels the samples are copied unchanged; otherwise trailing samples that do not fill
  // a frame are dropped, so {1,3,5,7,9} at 2 channels gives {2,6}.
  if (channels < 2) return {samples.begin(), samples.end()};
  const size_t ch = static_cast<size_t>(channels);
  const size_t frames = samples.size() / ch;
  const float div = static_cast<float>(channels);
  std::vector<float> out(frames);
  for (size_t f = 0; f < frames; ++f) {
    float sum = 0;
    for (size_t c = 0; c < ch; ++c) sum += samples[f * ch + c];
    out[f] = sum / div;
  }
  return out;
}

// Linear interpolation at position i*src/dst, with round(n*dst/src) outputs: 3 samples from 32000
// to 16000 give round(1.5) = 2.
std::vector<float> Resample(std::span<const float> samples, int64_t src, int64_t dst) {
  if (src == dst) return {samples.begin(), samples.end()};
  const double ratio = static_cast<double>(src) / static_cast<double>(dst);
  const size_t n = samples.size();
  const size_t out_len = static_cast<size_t>(std::round(static_cast<double>(n) / ratio));
  std::vector<float> out;
  out.reserve(out_len);
  for (size_t i = 0; i < out_len; ++i) {
    const double pos = static_cast<double>(i) * ratio;
    const size_t k = static_cast<size_t>(pos);
    const float frac = static_cast<float>(pos - static_cast<double>(k));
    // Where a position has no next sample the last sample is repeated, and past the end the output
    // is 0.
    if (k + 1 < n) {
      out.push_back(samples[k] * (1 - frac) + samples[k + 1] * frac);
    } else if (k < n) {
      out.push_back(samples[k]);
    } else {
      out.push_back(0);
    }
  }
  return out;
}

double AiffSampleRate(const uint8_t b[10]) {
  const int exponent = (b[0] & 0x7F) * 256 + b[1];
  uint64_t mantissa = 0;
  for (int i = 2; i < 10; ++i) mantissa = (mantissa << 8) | b[i];
  if (exponent == 0 && mantissa == 0) return 0;
  // 16446 is the extended format's exponent bias (16383) plus 63, which makes the 64-bit integer
  // mantissa a fraction. For 44100, exponent 16398 and mantissa 44100·2^48 give ldexp(44100·2^48,
  // -48) = 44100.
  double rate = std::ldexp(static_cast<double>(mantissa), exponent - 16446);
  return (b[0] & 0x80) ? -rate : rate;
}

}  // namespace talvor::audiofile
