// AIFF (not AIFC): big-endian integer PCM of 16, 24 or 32 bits, averaged to mono and resampled.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "audiofile/audiofile.h"
#include "audiofile/byte_reader.h"
#include "audiofile/pcm.h"
#include "base/filepath.h"

namespace talvor::audiofile {
namespace {

// The bytes are combined as unsigned values and cast once at the end, so a high bit in p[0] cannot
// sign-extend partway through the shifts.
int32_t BE32(const uint8_t* p) {
  return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) |
                              (static_cast<uint32_t>(p[1]) << 16) |
                              (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]));
}
// The bytes are promoted to int and the cast keeps the low 16 bits, so 0xFF 0xFE gives -2.
int16_t BE16(const uint8_t* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

// The fixed COMM body is channels (2 bytes), frames (4), bits (2) and a 10-byte rate.
constexpr int32_t kCommBytes = 18;

bool RateSupported(double rate) { return rate >= 1000 && rate <= 768000; }

// Only 16, 24 and 32 bits are accepted, and any other depth gets the AIFF prefix wrapped around
// its message.
base::Result<SampleKind> KindOf(int bits) {
  switch (bits) {
    case 16: return SampleKind::kSigned16;
    case 24: return SampleKind::kSigned24;
    case 32: return SampleKind::kSigned32;
    default:
      return base::Errorf("audiofile: AIFF: {}",
                          base::Errorf("unsupported AIFF bit depth: {} — use ffmpeg", bits));
  }
}

std::string RateText(double rate) {
  // A finite rate within the int64 range prints as a whole number, so 44100.0 gives "44100". Other
  // values print as a double, which avoids an out-of-range cast.
  if (std::isfinite(rate) && std::fabs(rate) < 9e18) return fmt::format("{}", static_cast<int64_t>(rate));
  return fmt::format("{}", rate);
}

// Walks the chunks until it has both the SSND data and a nonzero rate, in whichever order COMM and
// SSND appear. Data found before the format is known is kept as raw bytes and converted after the
// walk.
base::Result<std::vector<float>> DecodeAIFFFrom(ByteReader& r, std::string_view name) {
  uint8_t head[12];
  if (r.ReadFull(head, 4) || std::memcmp(head, "FORM", 4) != 0) {
    return base::Errorf("audiofile: {}: not an AIFF file", name);
  }
  if (r.ReadFull(head + 4, 8) || std::memcmp(head + 8, "AIFF", 4) != 0) {
    return base::Errorf("audiofile: {}: not an AIFF file (AIFC not supported, use ffmpeg)", name);
  }

  int channels = 0;
  int bits = 0;
  double rate = 0;
  bool have_data = false;
  bool streamed = false;
  std::vector<uint8_t> data;
  std::vector<float> mono;
  for (;;) {
    uint8_t hdr[8];
    // The end of input ends the walk, and a missing chunk is reported after the loop.
    if (r.ReadFull(hdr, sizeof hdr)) break;
    // The size is read as a signed value, and the branches below act only on sizes they check as
    // positive or large enough.
    const int32_t size = BE32(hdr + 4);
    if (std::memcmp(hdr, "COMM", 4) == 0) {
      uint8_t c[kCommBytes];
      TALVOR_RETURN_IF_ERROR(r.ReadFull(c, sizeof c));
      channels = BE16(c);
      bits = BE16(c + 6);
      rate = AiffSampleRate(c + 8);
      // A longer COMM body is skipped so that the walk stays on the chunk boundaries.
      if (size > kCommBytes) TALVOR_RETURN_IF_ERROR(r.Skip(static_cast<uint32_t>(size - kCommBytes)));
    } else if (std::memcmp(hdr, "SSND", 4) == 0) {
      if (size < 8) return base::NewError("audiofile: AIFF SSND chunk too short");
      uint8_t fields[8];
      if (base::Error err = r.ReadFull(fields, sizeof fields)) {
        return base::Errorf("audiofile: AIFF SSND read: {}", err);
      }
      const auto body = static_cast<uint32_t>(size - 8);
      // Without a supported rate from an earlier COMM, the format counts as unknown and the body
      // is buffered raw.
      base::Result<SampleKind> kind = base::NewError("no format yet");
      if (RateSupported(rate)) kind = KindOf(bits);
      data.clear();
      mono.clear();
      base::Error err;
      if (kind.ok()) {
        // The format is known: convert as the bytes arrive instead of holding them all.
        const size_t frame = FrameBytes(*kind, channels);
        // The reserve is capped by the bytes actually left, so an oversized declared length cannot
        // force a large allocation.
        mono.reserve(static_cast<size_t>(std::min<uint64_t>(body, r.Remaining()) / frame));
        MonoStream stream(*kind, true, channels, mono);
        err = r.ReadStream(body, [&](std::span<const uint8_t> piece) { stream.Feed(piece); });
        streamed = true;
      } else {
        err = r.ReadBody(body, data);
        streamed = false;
      }
      if (err) return base::Errorf("audiofile: AIFF SSND read: {}", err);
      have_data = true;
    } else if (size > 0) {
      TALVOR_RETURN_IF_ERROR(r.Skip(static_cast<uint32_t>(size)));
    }
    // This stops before the pad skip, because nothing more is needed once both pieces are known.
    if (have_data && rate != 0) break;
    // Chunks are padded to an even length, so an odd size has one extra byte to skip.
    if (size > 0 && size % 2 == 1) TALVOR_RETURN_IF_ERROR(r.Skip(1));
  }
  if (!have_data || rate == 0) return base::NewError("audiofile: AIFF missing COMM or SSND chunk");
  // This check covers a COMM that came after SSND, whose rate was never checked before the data
  // was buffered.
  if (!(rate >= 1000 && rate <= 768000)) {
    return base::Errorf("audiofile: AIFF: unsupported sample rate {}", RateText(rate));
  }

  if (!streamed) {
    auto kind = KindOf(bits);
    if (!kind.ok()) return kind.error();
    mono = ToMono(data, *kind, true, channels);
    // Swapping with an empty vector frees the raw bytes before resampling.
    std::vector<uint8_t>().swap(data);
  }
  // The cast truncates, so a rate of 44100.9 counts as 44100 Hz.
  const auto src = static_cast<int64_t>(rate);  // whole hertz, toward zero
  if (src == kTargetRate) return mono;
  return Resample(mono, src, kTargetRate);
}

}  // namespace

base::Result<std::vector<float>> DecodeAIFF(const std::string& path) {
  auto opened = ByteReader::Open(path);
  if (!opened.ok()) return opened.error();
  return DecodeAIFFFrom(**opened, base::filepath::Base(path));
}

base::Result<std::vector<float>> DecodeAIFFBytes(std::span<const uint8_t> bytes,
                                                 std::string_view name) {
  return DecodeAIFFFrom(*ByteReader::FromMemory(bytes), name);
}

}  // namespace talvor::audiofile
