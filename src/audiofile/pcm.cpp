#include "audiofile/pcm.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "audiofile/audiofile.h"

namespace talvor::audiofile {
namespace {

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
    return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
  } else if constexpr (K == SampleKind::kSigned16) {
    return static_cast<float>(static_cast<int16_t>(Load<BE>(p, 2))) / 32768.0f;
  } else if constexpr (K == SampleKind::kSigned24) {
    int32_t v = static_cast<int32_t>(Load<BE>(p, 3) << 8) >> 8;  // sign-extended
    return static_cast<float>(v) / 8388608.0f;
  } else if constexpr (K == SampleKind::kSigned32) {
    return static_cast<float>(static_cast<int32_t>(Load<BE>(p, 4))) / 2147483648.0f;
  } else {
    return std::bit_cast<float>(Load<BE>(p, 4));
  }
}

constexpr int Width(SampleKind k) {
  switch (k) {
    case SampleKind::kUnsigned8: return 1;
    case SampleKind::kSigned16: return 2;
    case SampleKind::kSigned24: return 3;
    default: return 4;
  }
}

template <SampleKind K, bool BE>
std::vector<float> Convert(std::span<const uint8_t> data, int channels) {
  constexpr int w = Width(K);
  const size_t n = data.size() / w;
  const uint8_t* p = data.data();
  if (channels < 2) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = Sample<K, BE>(p + i * w);
    return out;
  }
  const size_t ch = static_cast<size_t>(channels);
  const size_t frames = n / ch;
  const float div = static_cast<float>(channels);
  std::vector<float> out(frames);
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t* q = p + f * ch * w;
    float sum = 0;
    for (size_t c = 0; c < ch; ++c) sum += Sample<K, BE>(q + c * w);
    out[f] = sum / div;
  }
  return out;
}

template <bool BE>
std::vector<float> ConvertAs(std::span<const uint8_t> data, SampleKind kind, int channels) {
  switch (kind) {
    case SampleKind::kUnsigned8: return Convert<SampleKind::kUnsigned8, BE>(data, channels);
    case SampleKind::kSigned16: return Convert<SampleKind::kSigned16, BE>(data, channels);
    case SampleKind::kSigned24: return Convert<SampleKind::kSigned24, BE>(data, channels);
    case SampleKind::kSigned32: return Convert<SampleKind::kSigned32, BE>(data, channels);
    case SampleKind::kFloat32: return Convert<SampleKind::kFloat32, BE>(data, channels);
  }
  return {};
}

}  // namespace

std::vector<float> ToMono(std::span<const uint8_t> data, SampleKind kind, bool big_endian,
                          int channels) {
  return big_endian ? ConvertAs<true>(data, kind, channels) : ConvertAs<false>(data, kind, channels);
}

std::vector<float> Downmix(std::span<const float> samples, int channels) {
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

std::vector<float> Resample(std::span<const float> samples, int64_t src, int64_t dst) {
  if (src == dst) return {samples.begin(), samples.end()};
  const double ratio = static_cast<double>(src) / static_cast<double>(dst);
  const size_t n = samples.size();
  const size_t out_len = static_cast<size_t>(std::round(static_cast<double>(n) / ratio));
  std::vector<float> out(out_len);
  for (size_t i = 0; i < out_len; ++i) {
    const double pos = static_cast<double>(i) * ratio;
    const size_t k = static_cast<size_t>(pos);
    const float frac = static_cast<float>(pos - static_cast<double>(k));
    if (k + 1 < n) {
      out[i] = samples[k] * (1 - frac) + samples[k + 1] * frac;
    } else if (k < n) {
      out[i] = samples[k];
    } else {
      out[i] = 0;
    }
  }
  return out;
}

double AiffSampleRate(const uint8_t b[10]) {
  const int exponent = (b[0] & 0x7F) * 256 + b[1];
  uint64_t mantissa = 0;
  for (int i = 2; i < 10; ++i) mantissa = (mantissa << 8) | b[i];
  if (exponent == 0 && mantissa == 0) return 0;
  double rate = std::ldexp(static_cast<double>(mantissa), exponent - 16446);
  return (b[0] & 0x80) ? -rate : rate;
}

}  // namespace talvor::audiofile
