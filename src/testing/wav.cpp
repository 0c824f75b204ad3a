/*
 * Assembles little-endian RIFF WAVE bytes from pieces: fixed-width integers, padded chunks, a fmt
 * body and the outer RIFF header.
 */
#include "testing/wav.h"

namespace talvor::testing {

std::string LE16(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::string LE32(uint32_t v) { return LE16(static_cast<uint16_t>(v)) + LE16(static_cast<uint16_t>(v >> 16)); }

std::string RiffChunk(const std::string& id, const std::string& body) {
  // The size field counts only the body, not the pad byte. A 3-byte body yields 4+4+3+1 = 12
  // bytes.
  std::string out = id + LE32(static_cast<uint32_t>(body.size())) + body;
  if (body.size() % 2 == 1) out.push_back('\0');
  return out;
}

std::string FmtBody(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                    const std::string& extra) {
  // Bits round up to whole bytes. Two channels at 24 bits give an align of 6, and at 48000 Hz a
  // byte rate of 288000.
  const uint16_t align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  return LE16(format) + LE16(channels) + LE32(rate) + LE32(rate * align) + LE16(align) +
         LE16(bits) + extra;
}

std::string RiffWave(const std::vector<std::string>& chunks) {
  std::string body = "WAVE";
  for (const std::string& c : chunks) body += c;
  return "RIFF" + LE32(static_cast<uint32_t>(body.size())) + body;
}

std::string Wav16(const std::vector<int16_t>& samples, uint32_t rate, uint16_t channels) {
  std::string data;
  data.reserve(samples.size() * 2);
  // Negative samples keep their two's-complement bytes through the unsigned cast.
  for (int16_t s : samples) data += LE16(static_cast<uint16_t>(s));
  return RiffWave({RiffChunk("fmt ", FmtBody(1, channels, rate, 16)), RiffChunk("data", data)});
}

}  // namespace talvor::testing
