// Compressed and container files made with the ffmpeg tool: the libav decoder, and the ffmpeg
// executable for the formats only it reads. These tests need ffmpeg installed (scripts/setup).

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audiofile/audiofile.h"
#include "proc/runner.h"
#include "testing/fake_runner.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::audiofile {
namespace {

std::string Home() { return talvor::testing::TempHome(); }

// Runs the real ffmpeg to make a test file.
void Make(const std::vector<std::string>& args) {
  proc::Invocation inv;
  inv.command = "ffmpeg";
  inv.args = {"-hide_banner", "-loglevel", "error", "-y"};
  inv.args.insert(inv.args.end(), args.begin(), args.end());
  inv.capture = proc::Capture::kCombined;
  proc::Completion done = proc::SystemRunner().Run(inv);
  ASSERT_FALSE(done.err) << "ffmpeg (install it with scripts/setup): " << done.err.message() << "\n"
                         << done.output;
}

// A 1 s tone of amplitude 0.5 at 44.1 kHz, stereo, encoded as `args` say.
std::string Tone(const std::string& name, const std::vector<std::string>& codec) {
  const std::string path = Home() + "/" + name;
  std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1",
                                   "-af", "volume=0.5*32768/4000", "-ac", "2"};
  // lavfi's sine has amplitude 1/8 of full scale; the filter above brings it to 0.5 (about).
  args.insert(args.end(), codec.begin(), codec.end());
  args.push_back(path);
  Make(args);
  return path;
}

double RMS(const std::vector<float>& s) {
  double sum = 0;
  for (float v : s) sum += static_cast<double>(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
}

TEST(DecodeLibav, TonesKeepLengthAndLevel) {
  // The level of the same tone as a WAV, decoded by the package's own parser.
  const std::string wav = Tone("tone.wav", {"-c:a", "pcm_s16le"});
  auto ref = Decode(wav);
  ASSERT_TRUE(ref.ok()) << ref.error().message();
  ASSERT_EQ(ref->size(), 16000u);
  const double level = RMS(*ref);
  ASSERT_GT(level, 0.2);

  struct Case {
    std::string name;
    std::vector<std::string> codec;
  };
  const std::vector<Case> cases = {
      {"tone.flac", {"-c:a", "flac"}},
      {"tone.m4a", {"-c:a", "aac", "-b:a", "128k"}},
      {"tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
      {"Tone.MOV", {"-c:a", "aac"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Tone(c.name, c.codec);
    auto got = Decode(path);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_NEAR(static_cast<double>(got->size()), 16000.0, 16000.0 * 0.03);
    EXPECT_NEAR(RMS(*got), level, level * 0.05);
  }
}

TEST(DecodeLibav, FlacIsSampleExactAgainstTheWav) {
  const std::string wav = Tone("same.wav", {"-c:a", "pcm_s16le", "-ar", "16000", "-ac", "1"});
  const std::string flac = Tone("same.flac", {"-c:a", "flac", "-sample_fmt", "s16", "-ar", "16000", "-ac", "1"});
  auto a = Decode(wav);
  auto b = Decode(flac);
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_EQ(a->size(), b->size());
  for (size_t i = 0; i < a->size(); ++i) ASSERT_NEAR((*a)[i], (*b)[i], 1e-6) << i;
}

TEST(DecodeLibav, Failures) {
  const std::string video = Home() + "/video.mp4";
  Make({"-f", "lavfi", "-i", "testsrc=duration=1:size=64x64:rate=10", "-c:v", "mpeg4", video});
  EXPECT_EQ(Decode(video).error().message(), "audiofile: avfoundation: no audio track found in file");

  // An M4A keeps its index at the end: cut short, it cannot be opened.
  const std::string m4a = Tone("cut.m4a", {"-c:a", "aac"});
  std::string bytes = talvor::testing::ReadAll(m4a);
  talvor::testing::WriteAll(m4a, bytes.substr(0, bytes.size() / 2));
  EXPECT_EQ(Decode(m4a).error().message(), "audiofile: avfoundation: could not open asset");

  // An MP3 cut short decodes what is there.
  const std::string mp3 = Tone("cut.mp3", {"-c:a", "libmp3lame"});
  bytes = talvor::testing::ReadAll(mp3);
  talvor::testing::WriteAll(mp3, bytes.substr(0, bytes.size() / 2));
  auto half = Decode(mp3);
  ASSERT_TRUE(half.ok()) << half.error().message();
  EXPECT_NEAR(static_cast<double>(half->size()), 8000.0, 1200.0);

  // libav takes the name's word for it and finds a stream without a single frame.
  talvor::testing::WriteAll(Home() + "/noise.flac", "not a flac file at all");
  EXPECT_EQ(Decode(Home() + "/noise.flac").error().message(),
            "audiofile: AVFoundation returned empty audio");
  EXPECT_EQ(Decode(Home() + "/missing.mp3").error().message(),
            "audiofile: avfoundation: could not open asset");
  EXPECT_EQ(DecodeAVFoundation("").error().message(),
            "audiofile: avfoundation: failed to create file URL");
}

TEST(DecodeLibav, NamesAreFilesNotProtocols) {
  // A file whose name looks like a libav protocol is read as that file.
  const std::string real = Tone("tone.flac", {"-c:a", "flac"});
  ASSERT_EQ(::chdir(Home().c_str()), 0);
  ASSERT_EQ(::symlink(real.c_str(), (Home() + "/concat:tone.flac").c_str()), 0);
  auto got = Decode("concat:tone.flac");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_NEAR(static_cast<double>(got->size()), 16000.0, 500.0);
  // No network stream is ever opened.
  EXPECT_EQ(Decode("http://127.0.0.1:9/x.mp3").error().message(),
            "audiofile: avfoundation: could not open asset");
}

class PathEnv {
 public:
  explicit PathEnv(const std::string& value) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~PathEnv() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST(DecodeFFmpeg, RunsTheFirstFFmpegOnPathWithExactArguments) {
  const std::string bin = Home() + "/bin";
  ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
  const std::string argv_file = Home() + "/argv.txt";
  // Two floats (0.5 and -0.25) and three stray bytes.
  talvor::testing::WriteAll(bin + "/ffmpeg",
                            "#!/bin/sh\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argv_file + "'\n"
                            "test -t 0 && exit 9\n"
                            "cat >/dev/null\n"
                            "printf '\\000\\000\\000\\077\\000\\000\\200\\276xyz'\n");
  ASSERT_EQ(::chmod((bin + "/ffmpeg").c_str(), 0755), 0);
  ASSERT_EQ(::chdir(Home().c_str()), 0);
  PathEnv path(bin + ":/usr/bin:/bin");

  auto got = Decode("concat:a.OGG");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, (std::vector<float>{0.5f, -0.25f}));
  EXPECT_EQ(talvor::testing::ReadAll(argv_file),
            "-hide_banner\n-loglevel\nerror\n-i\n" + Home() + "/concat:a.OGG\n-ar\n16000\n-ac\n1\n"
            "-f\nf32le\npipe:1\n");
  EXPECT_TRUE(FFmpegAvailable());

  // A failing run is the ffmpeg error.
  talvor::testing::WriteAll(bin + "/ffmpeg", "#!/bin/sh\nexit 3\n");
  EXPECT_EQ(Decode(Home() + "/x.webm").error().message(), "audiofile: ffmpeg: exit status 3");
}

TEST(DecodeFFmpeg, WithoutFFmpeg) {
  talvor::testing::FakeRunner runner;  // finds nothing on the search path
  EXPECT_EQ(DecodeFFmpeg(Home() + "/talk.Ogg", runner, {}).error().message(),
            ".Ogg files require ffmpeg — install it with: brew install ffmpeg");
  EXPECT_TRUE(runner.calls().empty());
  EXPECT_FALSE(ResolveFFmpegBinary(runner, {}).ok());
  EXPECT_EQ(ResolveFFmpegBinary(runner, {}).error().message(),
            runner.LookPath("ffmpeg").error().message());
}

TEST(ResolveFFmpegBinary, CandidatesMustBeExecutableFiles) {
  talvor::testing::FakeRunner runner;
  const std::string dir = Home() + "/cand-dir";
  const std::string plain = Home() + "/cand-plain";
  const std::string exec = Home() + "/cand-exec";
  const std::string other = Home() + "/cand-other";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  talvor::testing::WriteAll(plain, "x");
  talvor::testing::WriteAll(exec, "x");
  talvor::testing::WriteAll(other, "x");
  ASSERT_EQ(::chmod(plain.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(exec.c_str(), 0601), 0);  // an execute bit for others is enough
  ASSERT_EQ(::chmod(other.c_str(), 0755), 0);
  const std::vector<std::string> candidates = {Home() + "/none", dir, plain, exec, other};
  auto got = ResolveFFmpegBinary(runner, candidates);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, exec);

  runner.AddExecutable("ffmpeg", "/usr/bin/ffmpeg");
  EXPECT_EQ(*ResolveFFmpegBinary(runner, candidates), "/usr/bin/ffmpeg");
}

TEST(DecodeFFmpeg, RealOgg) {
  const std::string ogg = Tone("tone.ogg", {"-c:a", "libvorbis"});
  auto got = Decode(ogg);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_NEAR(static_cast<double>(got->size()), 16000.0, 16000.0 * 0.03);
  EXPECT_GT(RMS(*got), 0.2);
}

}  // namespace
}  // namespace talvor::audiofile
