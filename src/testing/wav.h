#pragma once

// Builds RIFF WAVE files for tests: PCM of any bit depth or 32-bit floats, and the chunks to
// assemble unusual files (odd chunk sizes, chunks out of order, extensible fmt bodies).

#include <cstdint>
#include <string>
#include <vector>

namespace talvor::testing {

std::string LE16(uint16_t v);
std::string LE32(uint32_t v);

// A chunk: id, 32-bit little-endian size and body, with the pad byte after an odd body.
std::string RiffChunk(const std::string& id, const std::string& body);
// A "fmt " body of 16 bytes followed by `extra`.
std::string FmtBody(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                    const std::string& extra = "");
// "RIFF", the size, "WAVE" and the chunks as given.
std::string RiffWave(const std::vector<std::string>& chunks);

// A 16-bit PCM file of interleaved samples.
std::string Wav16(const std::vector<int16_t>& samples, uint32_t rate, uint16_t channels);

}  // namespace talvor::testing
