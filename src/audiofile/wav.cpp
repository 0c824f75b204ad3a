// RIFF WAVE: integer PCM of 8 to 32 bits and 32-bit floats, any channel count, averaged to mono
// and resampled to 16 kHz.

#include <algorithm>
#include <cstring>

#include "audiofile/audiofile.h"
#include "audiofile/byte_reader.h"
#include "audiofile/pcm.h"
#include "base/filepath.h"

namespace talvor::audiofile {
namespace {

constexpr uint16_t kFormatPCM = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The extensible fmt body holds the sub-format GUID from byte 24; its first two bytes are the
// format code.
constexpr size_t kSubFormatEnd = 26;

uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct Format {
  uint16_t audio_format = 0;
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t bits = 0;
  int sub_format = -1;  // from an extensible body, when it holds one
};

base::Error ReadFmt(ByteReader& r, uint32_t size, Format& f) {
  uint8_t b[16];
  TALVOR_RETURN_IF_ERROR(r.ReadFull(b, 2));
  f.audio_format = LE16(b);
  TALVOR_RETURN_IF_ERROR(r.ReadFull(b, 2));
  f.channels = LE16(b);
  TALVOR_RETURN_IF_ERROR(r.ReadFull(b, 4));
  f.sample_rate = LE32(b);
  TALVOR_RETURN_IF_ERROR(r.ReadFull(b, 6));  // byte rate, block align
  TALVOR_RETURN_IF_ERROR(r.ReadFull(b, 2));
  f.bits = LE16(b);
  f.sub_format = -1;
  if (size <= 16) return {};
  uint32_t rest = size - 16;
  if (size >= kSubFormatEnd) {
    uint8_t ext[kSubFormatEnd - 16];
    // A body cut short ends the walk at the next header, as skipping past the end would.
    if (r.ReadFull(ext, sizeof ext)) return {};
    f.sub_format = LE16(ext + 8);
    rest -= sizeof ext;
  }
  return r.Skip(rest);
}

base::Result<SampleKind> KindOf(uint16_t format, uint16_t bits) {
  if (format == kFormatPCM) {
    switch (bits) {
      case 8: return SampleKind::kUnsigned8;
      case 16: return SampleKind::kSigned16;
      case 24: return SampleKind::kSigned24;
      case 32: return SampleKind::kSigned32;
      default: break;
    }
  } else if (format == kFormatFloat && bits == 32) {
    return SampleKind::kFloat32;
  }
  return base::Errorf("audiofile: WAV: {}",
                      base::Errorf("unsupported WAV format: audioFormat={} bitsPerSample={} — use ffmpeg",
                                   format, bits));
}

bool RateSupported(uint32_t rate) { return rate >= 1000 && rate <= 768000; }

// The format code in force: the extensible format by its sub-format when the body holds one,
// else guessed from the bit depth.
uint16_t EffectiveFormat(const Format& f) {
  if (f.audio_format != kFormatExtensible) return f.audio_format;
  if (f.sub_format >= 0) return static_cast<uint16_t>(f.sub_format);
  return f.bits == 32 ? kFormatFloat : kFormatPCM;
}

base::Result<std::vector<float>> DecodeWAVFrom(ByteReader& r, std::string_view name) {
  uint8_t head[12];
  if (r.ReadFull(head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0) {
    return base::Errorf("audiofile: {}: not a WAV file", name);
  }

  Format fmt;
  bool have_fmt = false;
  bool have_data = false;
  bool streamed = false;
  std::vector<uint8_t> data;
  std::vector<float> mono;
  for (;;) {
    uint8_t hdr[8];
    if (r.ReadFull(hdr, sizeof hdr)) break;
    const uint32_t size = LE32(hdr + 4);
    if (std::memcmp(hdr, "fmt ", 4) == 0) {
      TALVOR_RETURN_IF_ERROR(ReadFmt(r, size, fmt));
      have_fmt = fmt.audio_format != 0;
    } else if (std::memcmp(hdr, "data", 4) == 0) {
      base::Result<SampleKind> kind = base::NewError("no format yet");
      if (have_fmt && RateSupported(fmt.sample_rate)) kind = KindOf(EffectiveFormat(fmt), fmt.bits);
      data.clear();
      mono.clear();
      base::Error err;
      if (kind.ok()) {
        // The format is known: convert as the bytes arrive instead of holding them all.
        const size_t frame = FrameBytes(*kind, fmt.channels);
        mono.reserve(static_cast<size_t>(std::min<uint64_t>(size, r.Remaining()) / frame));
        MonoStream stream(*kind, false, fmt.channels, mono);
        err = r.ReadStream(size, [&](std::span<const uint8_t> piece) { stream.Feed(piece); });
        streamed = true;
      } else {
        err = r.ReadBody(size, data);
        streamed = false;
      }
      if (err) return base::Errorf("audiofile: WAV data read: {}", err);
      have_data = true;
    } else {
      TALVOR_RETURN_IF_ERROR(r.Skip(size));
    }
    if (have_fmt && have_data) break;
    if (size % 2 == 1) TALVOR_RETURN_IF_ERROR(r.Skip(1));
  }
  if (!have_fmt || !have_data) return base::NewError("audiofile: WAV missing fmt or data chunk");
  if (!RateSupported(fmt.sample_rate)) {
    return base::Errorf("audiofile: WAV: unsupported sample rate {}", fmt.sample_rate);
  }
  if (!streamed) {
    auto kind = KindOf(EffectiveFormat(fmt), fmt.bits);
    if (!kind.ok()) return kind.error();
    mono = ToMono(data, *kind, false, fmt.channels);
    std::vector<uint8_t>().swap(data);
  }
  if (fmt.sample_rate == kTargetRate) return mono;
  return Resample(mono, fmt.sample_rate, kTargetRate);
}

}  // namespace

base::Result<std::vector<float>> DecodeWAV(const std::string& path) {
  auto opened = ByteReader::Open(path);
  if (!opened.ok()) return opened.error();
  return DecodeWAVFrom(**opened, base::filepath::Base(path));
}

base::Result<std::vector<float>> DecodeWAVBytes(std::span<const uint8_t> bytes,
                                                std::string_view name) {
  return DecodeWAVFrom(*ByteReader::FromMemory(bytes), name);
}

}  // namespace talvor::audiofile
