/*
 * Builds AIFF files byte by byte with big-endian helpers, writes them under the temporary home and
 * checks what Decode and DecodeAIFFBytes make of them. Form wraps a type name and a list of
 * chunks, each framed by Chunk with its size and padding byte; Comm and Ssnd fill in the two
 * chunks the decoder needs. The cases cover the 80-bit rate reader, sample depths and their
 * scaling, chunk order and padding, agreement between decoding a file and decoding the same bytes
 * from memory, and the exact error texts of refused files.
 */
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audiofile/audiofile.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::audiofile {
namespace {

// High byte first, as every AIFF number is stored.
std::string BE16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
// The high 16 bits go first, so BE32(0x40000000) gives the bytes 40 00 00 00.
std::string BE32(uint32_t v) { return BE16(static_cast<uint16_t>(v >> 16)) + BE16(static_cast<uint16_t>(v)); }

// The 80-bit extended form of a positive whole rate.
std::string Ext80(uint64_t rate) {
  // The loop looks for the highest set bit, so the rate must be nonzero; for 44100 it stops at e =
  // 15, since 32768 <= 44100 < 65536.
  int e = 63;
  while (!(rate >> e)) --e;
  // Shifts the top bit into bit 63, where the extended format keeps its explicit integer bit;
  // 44100 is shifted left by 48.
  const uint64_t mantissa = rate << (63 - e);
  // The biased exponent: 16383 + 15 = 16398 for 44100, the value the first test checks.
  std::string out = BE16(static_cast<uint16_t>(16383 + e));
  // The eight mantissa bytes follow the exponent, most significant first, for ten bytes in all.
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((mantissa >> (8 * i)) & 0xFF));
  return out;
}

// The stated size counts the body only; an odd body gets one zero pad byte after it, which the
// size leaves out.
std::string Chunk(const std::string& id, const std::string& body) {
  std::string out = id + BE32(static_cast<uint32_t>(body.size())) + body;
  if (body.size() % 2 == 1) out.push_back('\0');
  return out;
}

// The COMM body in field order: channel count, frame count (left at 0), bits per sample, then the
// 10-byte rate, 18 bytes in all.
std::string Comm(int16_t channels, int16_t bits, const std::string& rate80) {
  return Chunk("COMM", BE16(static_cast<uint16_t>(channels)) + BE32(0) +
                           BE16(static_cast<uint16_t>(bits)) + rate80);
}

// SSND begins with an offset and a block size, both written as 0, before the sample data.
std::string Ssnd(const std::string& data) { return Chunk("SSND", BE32(0) + BE32(0) + data); }

std::string Form(const std::string& type, const std::vector<std::string>& chunks) {
  std::string body = type;
  for (const auto& c : chunks) body += c;
  // The FORM size covers the type and every chunk with its padding.
  return "FORM" + BE32(static_cast<uint32_t>(body.size())) + body;
}

std::string Put(const std::string& name, const std::string& bytes) {
  const std::string path = talvor::testing::TempHome() + "/" + name;
  talvor::testing::WriteAll(path, bytes);
  return path;
}

// Gives "<no error>" when decoding succeeds, so a wrongly accepted file fails the comparison with
// the expected text.
std::string ErrorOf(const std::string& path) {
  auto got = Decode(path);
  return got.ok() ? "<no error>" : got.error().message();
}

TEST(AiffSampleRate, Extended) {
  const std::string r44 = Ext80(44100);
  // 16398 = 16383 + 15, the exponent traced through Ext80 for 44100.
  EXPECT_EQ(static_cast<uint8_t>(r44[0]) * 256 + static_cast<uint8_t>(r44[1]), 16398);
  struct Case {
    std::string bytes;
    double want;
  };
  const std::vector<Case> cases = {
      {r44, 44100},
      {Ext80(16000), 16000},
      {Ext80(1), 1},
      {std::string(10, '\0'), 0},
      {std::string("\xC0\x0E\xAC\x44\x00\x00\x00\x00\x00\x00", 10), -44100},
      {std::string("\x40\x0D\xAC\x44\x00\x00\x00\x00\x00\x00", 10), 22050},
      {std::string("\x3F\xFE\x80\x00\x00\x00\x00\x00\x00\x00", 10), 0.5},
  };
  // The double results are compared exactly, so the zero bytes must give 0 and the whole rates
  // their exact values.
  for (const Case& c : cases) {
    EXPECT_EQ(AiffSampleRate(reinterpret_cast<const uint8_t*>(c.bytes.data())), c.want) << c.want;
  }
}

TEST(DecodeAIFF, DepthsChannelsAndRate) {
  struct Case {
    int16_t bits;
    std::string sample;
    float want;
  };
  const std::vector<Case> cases = {
      {16, BE16(0x8000), -1.0f},
      {16, BE16(0x4000), 0.5f},
      {24, std::string("\x7F\xFF\xFF", 3), 8388607.0f / 8388608.0f},
      {24, std::string("\xFF\xFF\xFF", 3), -1.0f / 8388608.0f},
      {32, BE32(0x40000000u), 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    // Each sample is written twice and followed by one stray byte; the expected two samples show
    // that a partial trailing sample is dropped. At 16000 Hz mono nothing is resampled.
    auto got = Decode(Put("a.aiff", Form("AIFF", {Comm(1, c.bits, Ext80(16000)), Ssnd(c.sample + c.sample + "\x01")})));
    ASSERT_TRUE(got.ok()) << got.error().message();
    // The scale is a division by 2^(bits-1): 0x4000 / 32768 = 0.5 for 16 bits, 0x40000000 / 2^31 =
    // 0.5 for 32 bits.
    EXPECT_EQ(*got, (std::vector<float>{c.want, c.want}));
  }
  // Stereo at 44.1 kHz, an odd chunk before the sound data, COMM after it.
  std::string data;
  // Left 0x2000 is 0.25 and right 0x6000 is 0.75, so each down-mixed frame is 0.5.
  for (int i = 0; i < 44100; ++i) data += BE16(0x2000) + BE16(0x6000);
  // The upper-case ".AIF" still picks the AIFF decoder; the 3-byte ANNO body is padded, and COMM
  // comes after SSND, so neither order nor padding may be assumed.
  auto got = Decode(Put("s.AIF", Form("AIFF", {Chunk("ANNO", "odd"), Ssnd(data), Comm(2, 16, Ext80(44100))})));
  ASSERT_TRUE(got.ok()) << got.error().message();
  // One second of 44100 frames becomes 16000 samples at the target rate.
  ASSERT_EQ(got->size(), 16000u);
  // Every input frame averages to 0.5, so any interpolated point is 0.5 too.
  EXPECT_EQ((*got)[500], 0.5f);
}

TEST(DecodeAIFF, LongerCommBodyKeepsTheWalkOnChunks) {
  // A 21-byte COMM body: the decoder must skip the three extra bytes and the pad byte to find
  // SSND.
  const std::string comm = Chunk("COMM", BE16(1) + BE32(0) + BE16(16) + Ext80(16000) + "xyz");
  auto got = Decode(Put("l.aiff", Form("AIFF", {comm, Ssnd(BE16(0x4000))})));
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, std::vector<float>{0.5f});
}

// What a file holds decodes the same from memory: samples, or the error text word for word.
TEST(DecodeAIFF, FromMemoryAsFromAFile) {
  // Stereo at 22050 Hz, so the first file goes through both the down-mix and the resampler.
  const std::string comm = Comm(2, 16, Ext80(22050));
  const std::vector<std::string> files = {
      Form("AIFF", {comm, Ssnd(BE16(0x4000) + BE16(0xC000) + BE16(0x1000) + BE16(0x2000))}),
      Form("AIFF", {Ssnd(BE16(0x4000) + BE16(0x1000)), Comm(1, 16, Ext80(16000))}),
      Form("AIFF", {Comm(1, 24, Ext80(16000)), Chunk("ANNO", "odd"), Ssnd(std::string(300001, '\x22'))}),
      Form("AIFF", {comm, "SSND" + BE32(1000) + BE32(0) + BE32(0) + "abc"}),
      Form("AIFF", {comm, "ANNO" + BE32(0x7FFFFFF0u) + "xy"}),
      Form("AIFC", {comm}),
      "FORM",
      "",
  };
  // The files cover success, COMM after SSND, a 24-bit body of 300001 bytes ending in a partial
  // sample, an SSND and an ANNO whose sizes exceed the file, AIFC, a bare "FORM" and no bytes at
  // all.
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string& file = files[i];
    auto from_file = Decode(Put("x.aiff", file));
    auto from_memory = DecodeAIFFBytes(
        std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()), "x.aiff");
    // On a mismatch, the message printed is the one from whichever side failed.
    ASSERT_EQ(from_memory.ok(), from_file.ok())
        << (from_file.ok() ? from_memory.error().message() : from_file.error().message());
    if (from_file.ok()) {
      EXPECT_EQ(*from_memory, *from_file);
    } else {
      // The texts must match word for word, including how a short read is named.
      EXPECT_EQ(from_memory.error().message(), from_file.error().message());
    }
  }
}

TEST(DecodeAIFF, Refused) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string want;
  };
  // A valid mono 16-bit 16 kHz COMM, reused wherever the case is about something else.
  const std::string ok_comm = Comm(1, 16, Ext80(16000));
  // Bytes appended after Form's stated size are still walked: the SSND and COMM errors at the end
  // of the list come from such bytes. A zero rate is reported as a missing COMM, and the rate in a
  // message is cut to a whole number, as the half-hertz case giving 0 shows.
  const std::vector<Case> cases = {
      {"riff", "RIFF" + BE32(4) + "WAVE", "audiofile: x.aiff: not an AIFF file"},
      {"aifc", Form("AIFC", {ok_comm}), "audiofile: x.aiff: not an AIFF file (AIFC not supported, use ffmpeg)"},
      {"other form", Form("8SVX", {}), "audiofile: x.aiff: not an AIFF file (AIFC not supported, use ffmpeg)"},
      {"8 bit", Form("AIFF", {Comm(1, 8, Ext80(16000)), Ssnd("ab")}),
       "audiofile: AIFF: unsupported AIFF bit depth: 8 — use ffmpeg"},
      {"no comm", Form("AIFF", {Ssnd("ab")}), "audiofile: AIFF missing COMM or SSND chunk"},
      {"no ssnd", Form("AIFF", {ok_comm}), "audiofile: AIFF missing COMM or SSND chunk"},
      {"rate 0", Form("AIFF", {Comm(1, 16, std::string(10, '\0')), Ssnd("ab")}),
       "audiofile: AIFF missing COMM or SSND chunk"},
      {"negative rate", Form("AIFF", {Comm(1, 16, std::string("\xC0\x0E\xAC\x44\0\0\0\0\0\0", 10)), Ssnd("ab")}),
       "audiofile: AIFF: unsupported sample rate -44100"},
      {"half hertz", Form("AIFF", {Comm(1, 16, std::string("\x3F\xFE\x80\0\0\0\0\0\0\0", 10)), Ssnd("ab")}),
       "audiofile: AIFF: unsupported sample rate 0"},
      {"999.5 Hz", Form("AIFF", {Comm(1, 16, std::string("\x40\x08\xF9\xE0\0\0\0\0\0\0", 10)), Ssnd("ab")}),
       "audiofile: AIFF: unsupported sample rate 999"},
      {"infinite", Form("AIFF", {Comm(1, 16, std::string("\x7F\xFF\0\0\0\0\0\0\0\x01", 10)), Ssnd("ab")}),
       "audiofile: AIFF: unsupported sample rate inf"},
      {"ssnd short", Form("AIFF", {ok_comm, "SSND" + BE32(7) + "1234567" + std::string(1, '\0')}),
       "audiofile: AIFF SSND chunk too short"},
      {"ssnd negative", Form("AIFF", {ok_comm, "SSND" + BE32(0xFFFFFFF0u) + "12345678"}),
       "audiofile: AIFF SSND chunk too short"},
      {"ssnd body cut", Form("AIFF", {ok_comm}) + "SSND" + BE32(0x7FFFFFF0u) + BE32(0) + BE32(0) + "ab",
       "audiofile: AIFF SSND read: unexpected EOF"},
      {"ssnd fields cut", Form("AIFF", {ok_comm}) + "SSND" + BE32(100) + "12",
       "audiofile: AIFF SSND read: unexpected EOF"},
      {"comm cut", Form("AIFF", {}) + "COMM" + BE32(18) + "12", "unexpected EOF"},
  };
  // Every file is written as x.aiff, the name each expected text carries.
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(Put("x.aiff", c.bytes)), c.want) << c.name;
}

}  // namespace
}  // namespace talvor::audiofile
