/*
 * Exercises the WAV path through Decode and DecodeWAVBytes, using files assembled from RIFF helper
 * byte strings and written under a temporary home. The tests check sample scaling per format,
 * chunk order, extensible headers, refusals with their exact texts, and memory bounds measured by
 * an allocation probe around single decodes. They also check that file and memory input agree,
 * that the extension picks the decoder, and that Resample and Downmix produce the right lengths
 * and values.
 */
#include <atomic>
#include <bit>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audiofile/audiofile.h"
#include "testing/files.h"
#include "testing/temp_home.h"
#include "testing/wav.h"

// From allocation_probe_test.cpp: the largest single allocation since the last reset.
void ResetLargestAllocation(bool track);
// Each probe test brackets one decode between ResetLargestAllocation(true) and
// ResetLargestAllocation(false), reading this value in between.
size_t LargestAllocation();

namespace talvor::audiofile {
namespace {

using talvor::testing::FmtBody;
using talvor::testing::LE16;
using talvor::testing::LE32;
using talvor::testing::RiffChunk;
using talvor::testing::RiffWave;

// Every call with the same name overwrites the earlier file, which lets the loops reuse one path.
std::string PutWav(const std::string& name, const std::string& bytes) {
  const std::string path = talvor::testing::TempHome() + "/" + name;
  talvor::testing::WriteAll(path, bytes);
  return path;
}

// Records a failure but still returns an empty vector, so the size assertions that follow fail
// instead of crashing.
std::vector<float> MustDecode(const std::string& path) {
  auto got = Decode(path);
  EXPECT_TRUE(got.ok()) << got.error().message();
  return got.ok() ? std::move(got).value() : std::vector<float>{};
}

std::string WavErrorOf(const std::string& path) {
  auto got = Decode(path);
  // A sentinel text, so that a decode that succeeds unexpectedly shows up in the comparison.
  return got.ok() ? "<no error>" : got.error().message();
}

// Mono at 16000 Hz needs no resampling, so the output is exactly the converted samples.
std::string Mono16k(uint16_t format, uint16_t bits, const std::string& data) {
  return RiffWave({RiffChunk("fmt ", FmtBody(format, 1, 16000, bits)), RiffChunk("data", data)});
}

TEST(DecodeWAV, SampleValues) {
  struct Case {
    uint16_t format;
    uint16_t bits;
    std::string bytes;
    float want;
  };
  const float f = 0.3f;
  std::string fbytes(4, '\0');
  // The host's float bytes are used as the file's bytes; the parser reads little-endian, which
  // decode.cpp asserts for the host.
  std::memcpy(fbytes.data(), &f, 4);
  const std::vector<Case> cases = {
      {1, 8, "\x80", 0.0f},
      {1, 8, std::string(1, '\0'), -1.0f},
      {1, 8, "\xFF", 127.0f / 128.0f},
      {1, 16, LE16(0x8000), -1.0f},
      {1, 16, LE16(0x4000), 0.5f},
      {1, 24, std::string("\xFF\xFF\x7F", 3), 8388607.0f / 8388608.0f},
      {1, 24, std::string("\x00\x00\x80", 3), -1.0f},
      {1, 24, std::string("\xFF\xFF\xFF", 3), -1.0f / 8388608.0f},
      {1, 32, LE32(0x80000000u), -1.0f},
      {1, 32, LE32(0x40000000u), 0.5f},
      {3, 32, fbytes, 0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << " bits " << c.bits);
    // A trailing partial sample is ignored.
    auto got = MustDecode(PutWav("v.wav", Mono16k(c.format, c.bits, c.bytes + c.bytes + "\x01")));
    // For 8 bits the extra "\x01" byte is a whole sample, which makes 3 outputs; for wider kinds
    // it is a partial sample and is dropped.
    ASSERT_EQ(got.size(), c.bits == 8 ? 3u : 2u);
    EXPECT_EQ(got[0], c.want);
    EXPECT_EQ(got[1], c.want);
  }
}

TEST(DecodeWAV, StereoAt44100) {
  // 10 seconds of stereo at 44100 Hz is 441000 frames, and round(441000·16000/44100) = 160000. A
  // constant signal survives both averaging and interpolation.
  std::vector<int16_t> samples(441000 * 2, 1000);
  auto got = MustDecode(PutWav("NOTES.WAV", talvor::testing::Wav16(samples, 44100, 2)));
  ASSERT_EQ(got.size(), 160000u);
  EXPECT_FLOAT_EQ(got[12345], 1000.0f / 32768.0f);
}

TEST(DecodeWAV, ResampleFrom48kTakesPositionSix) {
  std::vector<int16_t> samples(48000);
  // With a ratio of exactly 3, output i lands on input 3i with no fraction, so got[2] is sample 6
  // and got[100] is sample 300.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i % 30000);
  auto got = MustDecode(PutWav("a.wav", talvor::testing::Wav16(samples, 48000, 1)));
  ASSERT_EQ(got.size(), 16000u);
  EXPECT_EQ(got[2], 6.0f / 32768.0f);
  EXPECT_EQ(got[100], 300.0f / 32768.0f);
}

TEST(DecodeWAV, ChunkOrderAndPadding) {
  // 0x4000 scales to 0.5 and 0xC000 (-16384) to -0.5.
  const std::string data = RiffChunk("data", LE16(0x4000) + LE16(0xC000));
  const std::string fmt = RiffChunk("fmt ", FmtBody(1, 1, 16000, 16));
  // data first; an odd LIST chunk with its pad byte; an unknown chunk after everything.
  for (const std::string& file :
       {RiffWave({data, fmt}), RiffWave({fmt, RiffChunk("LIST", "odd"), data}),
        RiffWave({RiffChunk("LIST", "x"), fmt, RiffChunk("junk", "12345"), data}),
        RiffWave({fmt, data, "bad!"})}) {
    auto got = MustDecode(PutWav("o.wav", file));
    EXPECT_EQ(got, (std::vector<float>{0.5f, -0.5f}));
  }
}

TEST(DecodeWAV, Extensible) {
  // cbSize 22 makes the fmt body 40 bytes, so ReadFmt takes the sub-format from body bytes 24 and
  // 25, right after the channel mask.
  auto ext = [](uint16_t sub) {
    // cbSize, valid bits, channel mask, then the sub-format GUID whose first two bytes count.
    return LE16(22) + LE16(0) + LE32(4) + LE16(sub) + std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  };
  const std::string int32half = LE32(0x40000000u);
  const float f = 0.25f;
  std::string fbytes(4, '\0');
  std::memcpy(fbytes.data(), &f, 4);
  struct Case {
    std::string name;
    std::string fmt_body;
    std::string data;
    float want;
  };
  const std::vector<Case> cases = {
      {"24-bit PCM", FmtBody(0xFFFE, 1, 16000, 24, ext(1)), std::string("\x00\x00\x40", 3), 0.5f},
      {"32-bit float", FmtBody(0xFFFE, 1, 16000, 32, ext(3)), fbytes, 0.25f},
      {"32-bit PCM", FmtBody(0xFFFE, 1, 16000, 32, ext(1)), int32half, 0.5f},
      // No sub-format in the body: 32 bits are taken as floats, others as integers.
      {"short 32", FmtBody(0xFFFE, 1, 16000, 32, LE16(0)), fbytes, 0.25f},
      {"short 24", FmtBody(0xFFFE, 1, 16000, 24, LE16(0)), std::string("\x00\x00\x40", 3), 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = MustDecode(PutWav("e.wav", RiffWave({RiffChunk("fmt ", c.fmt_body), RiffChunk("data", c.data)})));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], c.want);
  }
  // A sub-format that is neither PCM nor float is refused by its code.
  EXPECT_EQ(WavErrorOf(PutWav("e.wav", RiffWave({RiffChunk("fmt ", FmtBody(0xFFFE, 1, 16000, 8, ext(7))),
                                           RiffChunk("data", "ab")}))),
            "audiofile: WAV: unsupported WAV format: audioFormat=7 bitsPerSample=8 — use ffmpeg");
}

TEST(DecodeWAV, DownmixInOnePassMatchesConversionThenDownmix) {
  // A fixed seed makes the random samples the same on every run.
  std::mt19937 rng(7);
  std::string data;
  std::vector<float> converted;
  // Three channels of 24 bits, two left-over samples; more than one read piece, so frames also
  // straddle the pieces.
  for (int i = 0; i < 3 * 200000 + 2; ++i) {
    // Values cover the whole signed 24-bit range, -8388608 to 8388607.
    const int32_t v = static_cast<int32_t>(rng() % 16777216) - 8388608;
    data += std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                        static_cast<char>((v >> 16) & 0xFF)};
    converted.push_back(static_cast<float>(v) / 8388608.0f);
  }
  auto got = MustDecode(PutWav("m.wav", RiffWave({RiffChunk("fmt ", FmtBody(1, 3, 16000, 24)),
                                               RiffChunk("data", data)})));
  const std::vector<float> want = Downmix(converted, 3);
  ASSERT_EQ(want.size(), 200000u);
  ASSERT_EQ(got.size(), want.size());
  // The floats are compared bit for bit, so even a rounding-order difference between the fused
  // pass and Downmix fails.
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(want[i])) << i;
}

TEST(DecodeWAV, Refused) {
  const std::string fmt16 = RiffChunk("fmt ", FmtBody(1, 1, 16000, 16));
  auto rate = [](uint32_t r) {
    return RiffWave({RiffChunk("fmt ", FmtBody(1, 1, r, 16)), RiffChunk("data", "abcd")});
  };
  struct Case {
    std::string name;
    std::string bytes;
    std::string want;
  };
  // "format 0" gives a missing-chunk error because a zero format never counts as a fmt chunk;
  // "short fmt" gives the reader's error bare because ReadFmt's errors are returned without a
  // prefix.
  const std::vector<Case> cases = {
      {"not riff", "RIFX" + LE32(4) + "WAVE", "audiofile: x.wav: not a WAV file"},
      {"not wave", "RIFF" + LE32(4) + "AVI ", "audiofile: x.wav: not a WAV file"},
      {"tiny", "RI", "audiofile: x.wav: not a WAV file"},
      {"no fmt", RiffWave({RiffChunk("data", "abcd")}), "audiofile: WAV missing fmt or data chunk"},
      {"no data", RiffWave({fmt16}), "audiofile: WAV missing fmt or data chunk"},
      {"format 0", RiffWave({RiffChunk("fmt ", FmtBody(0, 1, 16000, 16)), RiffChunk("data", "ab")}),
       "audiofile: WAV missing fmt or data chunk"},
      {"a-law", RiffWave({RiffChunk("fmt ", FmtBody(6, 1, 8000, 8)), RiffChunk("data", "ab")}),
       "audiofile: WAV: unsupported WAV format: audioFormat=6 bitsPerSample=8 — use ffmpeg"},
      {"double", RiffWave({RiffChunk("fmt ", FmtBody(3, 1, 16000, 64)), RiffChunk("data", "abcdefgh")}),
       "audiofile: WAV: unsupported WAV format: audioFormat=3 bitsPerSample=64 — use ffmpeg"},
      {"12 bit", RiffWave({RiffChunk("fmt ", FmtBody(1, 1, 16000, 12)), RiffChunk("data", "ab")}),
       "audiofile: WAV: unsupported WAV format: audioFormat=1 bitsPerSample=12 — use ffmpeg"},
      {"rate 0", rate(0), "audiofile: WAV: unsupported sample rate 0"},
      {"rate 1", rate(1), "audiofile: WAV: unsupported sample rate 1"},
      {"rate 999", rate(999), "audiofile: WAV: unsupported sample rate 999"},
      {"rate 768001", rate(768001), "audiofile: WAV: unsupported sample rate 768001"},
      {"short body", RiffWave({fmt16}) + "data" + LE32(1000) + "abc",
       "audiofile: WAV data read: unexpected EOF"},
      {"short fmt", "RIFF" + LE32(20) + "WAVE" + "fmt " + LE32(16) + LE16(1) + LE16(1) + "ab",
       "unexpected EOF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WavErrorOf(PutWav("x.wav", c.bytes)), c.want) << c.name;
  }
  EXPECT_EQ(WavErrorOf(talvor::testing::TempHome() + "/none.wav"),
            "open " + talvor::testing::TempHome() + "/none.wav: no such file or directory");
  // Rates at the edges are taken.
  EXPECT_EQ(MustDecode(PutWav("r.wav", rate(1000))).size(), 32u);
  EXPECT_EQ(MustDecode(PutWav("r.wav", rate(768000))).size(), 0u);
}

TEST(DecodeWAV, DeclaredSizesReserveNothing) {
  const std::string fmt16 = RiffChunk("fmt ", FmtBody(1, 1, 16000, 16));
  // The data chunk declares nearly 4 GiB but holds 4 bytes; the reserve is limited by the bytes
  // actually remaining, so the probe stays under 4 MiB.
  const std::string path = PutWav("big.wav", RiffWave({fmt16}) + "data" + LE32(0xFFFFFFF0u) + "abcd");
  ResetLargestAllocation(true);
  auto got = Decode(path);
  const size_t largest = LargestAllocation();
  ResetLargestAllocation(false);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "audiofile: WAV data read: unexpected EOF");
  EXPECT_GT(largest, 0u);  // the probe saw the reader's own buffers
  EXPECT_LT(largest, size_t{4 << 20});
}

// A body whose format is not known yet is held whole; a size written at the very end of the
// file, where nothing more can come, must reserve nothing either.
TEST(DecodeWAV, ASizeAtTheEndOfTheFileReservesNothing) {
  // With no fmt chunk the body would be held whole, and nothing follows the size; the expected
  // text is plain "EOF", unlike the "unexpected EOF" of bodies that have some bytes.
  const std::string file = RiffWave({}) + "data" + LE32(0x50000028u);
  const std::string path = PutWav("end.wav", file);
  for (bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "memory" : "file");
    ResetLargestAllocation(true);
    auto got = memory ? DecodeWAVBytes(std::span(reinterpret_cast<const uint8_t*>(file.data()),
                                                 file.size()),
                                       "end.wav")
                      : Decode(path);
    const size_t largest = LargestAllocation();
    ResetLargestAllocation(false);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), "audiofile: WAV data read: EOF");
    EXPECT_LT(largest, size_t{4 << 20});
  }
}

// A small file costs what it holds: no read buffer for bytes already in memory, and a body held
// until the format is known grows no further than the bytes still to come.
TEST(DecodeWAV, ASmallFileAllocatesForWhatItHolds) {
  const std::string fmt16 = RiffChunk("fmt ", FmtBody(1, 1, 16000, 16));
  const std::string data = RiffChunk("data", std::string(64, '\x21'));
  // Cut short: a million bytes said, 64 there.
  const std::string cut = RiffWave({}) + "data" + LE32(1000000) + std::string(64, '\x21');
  // Memory input must stay under 4 KiB; file input is allowed its one read buffer, under 128 KiB.
  const struct {
    std::string file;
    bool memory;
    size_t below;
    bool ok;
  } cases[] = {
      {RiffWave({data, fmt16}), true, 4096, true},
      {RiffWave({fmt16, data}), true, 4096, true},
      {cut, true, 4096, false},
      // A file has its one read buffer.
      {RiffWave({data, fmt16}), false, 128 * 1024, true},
      {cut, false, 128 * 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.memory ? "memory " : "file ") << c.file.size());
    const std::string path = PutWav("small.wav", c.file);
    ResetLargestAllocation(true);
    auto got = c.memory ? DecodeWAVBytes(std::span(reinterpret_cast<const uint8_t*>(c.file.data()),
                                                   c.file.size()),
                                         "small.wav")
                        : Decode(path);
    const size_t largest = LargestAllocation();
    ResetLargestAllocation(false);
    EXPECT_LT(largest, c.below);
    if (!c.ok) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), "audiofile: WAV data read: unexpected EOF");
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().message();
    // 64 bytes of 16-bit mono at 16 kHz make 32 samples.
    EXPECT_EQ(got->size(), 32u);
  }
}

// What a file holds decodes the same from memory: samples, or the error text word for word.
TEST(DecodeWAV, FromMemoryAsFromAFile) {
  const std::string fmt16 = RiffChunk("fmt ", FmtBody(1, 1, 16000, 16));
  const std::string data = RiffChunk("data", LE16(0x4000) + LE16(0xC000) + LE16(0x1234));
  std::vector<int16_t> samples(4410 * 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 7);
  // Covers successes and failures alike, down to an empty file, so error texts must match word for
  // word as well.
  const std::vector<std::string> files = {
      RiffWave({fmt16, data}),
      RiffWave({data, fmt16}),  // held whole until the format is known
      RiffWave({fmt16, RiffChunk("LIST", "odd"), data}),
      talvor::testing::Wav16(samples, 44100, 2),
      // A data chunk larger than a read buffer, streamed in pieces.
      Mono16k(1, 16, std::string(200001, '\x11')),
      RiffWave({fmt16}) + "data" + LE32(1000) + "abc",
      RiffWave({fmt16}) + "LIST" + LE32(0xFFFFFFF0u) + "xy",  // a skip past the end
      "RIFF" + LE32(20) + "WAVE" + "fmt " + LE32(16) + LE16(1) + LE16(1) + "ab",
      "RIFX" + LE32(4) + "WAVE",
      "",
  };
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string& file = files[i];
    auto from_file = Decode(PutWav("x.wav", file));
    auto from_memory = DecodeWAVBytes(
        std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()), "x.wav");
    ASSERT_EQ(from_memory.ok(), from_file.ok())
        << (from_file.ok() ? from_memory.error().message() : from_file.error().message());
    if (from_file.ok()) {
      EXPECT_EQ(*from_memory, *from_file);
    } else {
      EXPECT_EQ(from_memory.error().message(), from_file.error().message());
    }
  }
  // An empty span still fails as "not a WAV file", and the message uses the name the caller gave.
  auto named = DecodeWAVBytes({}, "clip.wav");
  ASSERT_FALSE(named.ok());
  EXPECT_EQ(named.error().message(), "audiofile: clip.wav: not a WAV file");
}

TEST(Decode, ExtensionDecides) {
  // Only the last extension counts, so "archive.tar.gz" is reported as ".gz".
  EXPECT_EQ(WavErrorOf(PutWav("archive.tar.gz", "x")),
            "unsupported format \".gz\" — supported natively: WAV, AIFF; via AVFoundation: MP3, "
            "M4A, MP4, MOV, AAC, FLAC; with ffmpeg: OGG, Opus, WebM, MKV");
  // A name without an extension quotes an empty extension.
  EXPECT_EQ(WavErrorOf(PutWav("noext", "x")).substr(0, 22), "unsupported format \"\" ");
  // The message shows the extension in lower case.
  EXPECT_EQ(WavErrorOf(PutWav("X.TXT", "x")).substr(0, 25), "unsupported format \".txt\"");
  // Upper case is a WAV all the same: the WAV parser's own error shows it was chosen.
  EXPECT_EQ(WavErrorOf(PutWav("NOTES.WAV", "nope")), "audiofile: NOTES.WAV: not a WAV file");
  EXPECT_EQ(WavErrorOf(PutWav("x.AIF", "nope")), "audiofile: x.AIF: not an AIFF file");
}

TEST(IsSupportedPathWithFFmpeg, Table) {
  struct Case {
    std::string path;
    bool without;
    bool with;
  };
  // A bare "wav" has no extension, while ".wav" counts as a WAV; a path whose last component has
  // no extension is not supported either.
  const std::vector<Case> cases = {
      {"talk.opus", false, true}, {"talk.m4a", true, true},   {"TALK.OGG", false, true},
      {"a.webm", false, true},    {"a.mkv", false, true},     {"a.WAV", true, true},
      {"a.aif", true, true},      {"a.aiff", true, true},     {"a.mp3", true, true},
      {"a.MOV", true, true},      {"a.m4v", true, true},      {"a.aac", true, true},
      {"a.flac", true, true},     {"a.mp4", true, true},      {"a.txt", false, false},
      {"wav", false, false},      {".wav", true, true},       {"dir.wav/x", false, false},
      {"a.tar.gz", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSupportedPathWithFFmpeg(c.path, false), c.without) << c.path;
    EXPECT_EQ(IsSupportedPathWithFFmpeg(c.path, true), c.with) << c.path;
  }
}

TEST(Resample, LengthsAndInterpolation) {
  std::vector<float> s = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(Resample(s, 16000, 16000), s);
  // std::round takes the half away from zero.
  EXPECT_EQ(Resample(std::vector<float>(3, 1.f), 32000, 16000).size(), 2u);  // 1.5 rounds up
  EXPECT_EQ(Resample(std::vector<float>(5, 1.f), 48000, 16000).size(), 2u);  // 1.67
  EXPECT_EQ(Resample(std::vector<float>(4, 1.f), 48000, 16000).size(), 1u);  // 1.33
  auto up = Resample(s, 8000, 16000);
  // Upsampling from 8000 to 16000 gives 20 outputs at positions i/2, so up[3] sits at position 1.5
  // between 1 and 2.
  ASSERT_EQ(up.size(), 20u);
  EXPECT_EQ(up[3], 1.5f);
  EXPECT_EQ(up[18], 9.0f);  // k + 1 past the end: the last sample
  // Position 9.5 has no next sample, so the last sample is repeated.
  EXPECT_EQ(up[19], 9.0f);
  auto odd = Resample(s, 44100, 16000);
  // The ratio 2.75625 gives round(10/2.75625 ≈ 3.63) = 4 outputs; odd[1] sits at position 2.75625,
  // between s[2] and s[3].
  ASSERT_EQ(odd.size(), 4u);
  const double pos = 1 * (44100.0 / 16000.0);
  const float frac = static_cast<float>(pos - 2);
  EXPECT_EQ(odd[1], s[2] * (1 - frac) + s[3] * frac);
}

TEST(Downmix, Frames) {
  EXPECT_EQ(Downmix(std::vector<float>{1, 3, 5, 7, 9}, 2), (std::vector<float>{2, 6}));
  EXPECT_EQ(Downmix(std::vector<float>{1, 3}, 1), (std::vector<float>{1, 3}));
  // A channel count of 0 is treated like mono and copies the input unchanged.
  EXPECT_EQ(Downmix(std::vector<float>{1, 3}, 0), (std::vector<float>{1, 3}));
}

}  // namespace
}  // namespace talvor::audiofile
