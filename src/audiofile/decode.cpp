// Choosing the decoder by extension, and the ffmpeg executable.

#include <sys/stat.h>

#include <array>
#include <bit>
#include <cstring>

#include "audiofile/audiofile.h"
#include "audiofile/avdecode.h"
#include "base/filepath.h"
#include "base/quote.h"
#include "base/strings.h"
#include "proc/proc.h"

namespace talvor::audiofile {
namespace {

// Extensions are compared in lower case with their leading dot; no extension appears in two lists,
// so the order of Decode's checks never changes which decoder a name gets.
constexpr std::array<std::string_view, 3> nativeExtensions = {".wav", ".aiff", ".aif"};
constexpr std::array<std::string_view, 7> avFoundationExtensions = {
    ".mp3", ".m4a", ".m4v", ".mp4", ".mov", ".aac", ".flac"};
constexpr std::array<std::string_view, 4> ffmpegExtensions = {".ogg", ".opus", ".webm", ".mkv"};

template <size_t N>
bool In(const std::array<std::string_view, N>& set, std::string_view ext) {
  for (std::string_view e : set) {
    if (e == ext) return true;
  }
  return false;
}

// Case-folded so that names such as "NOTES.WAV" or "a.MOV" match the lower-case lists.
std::string LowerExt(std::string_view path) { return base::ToLower(base::filepath::Ext(path)); }

}  // namespace

// Fixed install locations that ResolveFFmpegBinary can try, in this order, when the search path
// has no ffmpeg.
const std::vector<std::string> ffmpegCandidates = {
    "/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg", "/opt/local/bin/ffmpeg"};

bool IsSupportedPathWithFFmpeg(std::string_view path, bool ffmpeg_available) {
  const std::string ext = LowerExt(path);
  // The ffmpeg-only formats count only when the caller says ffmpeg can be found; WAV, AIFF and the
  // AVFoundation formats are supported either way.
  return In(nativeExtensions, ext) || In(avFoundationExtensions, ext) ||
         (ffmpeg_available && In(ffmpegExtensions, ext));
}

bool IsSupportedPath(std::string_view path) {
  // Probes for ffmpeg on every call, so the answer follows the search path as it is now.
  return IsSupportedPathWithFFmpeg(path, FFmpegAvailable());
}

bool FFmpegAvailable(const proc::Runner& runner) { return ResolveFFmpegBinary(runner).ok(); }

// The search path wins: the candidates are tried, in order, only when LookPath fails. With no
// usable candidate, the caller gets LookPath's error, not one about the candidates.
base::Result<std::string> ResolveFFmpegBinary(const proc::Runner& runner,
                                              std::span<const std::string> candidates) {
  auto found = runner.LookPath("ffmpeg");
  if (found.ok()) return found;
  for (const std::string& c : candidates) {
    struct stat st {};
    // stat follows symlinks; a directory is refused, and any one of the user, group or other
    // execute bits is enough (mode 0601 passes).
    if (::stat(c.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0) return c;
  }
  return found.error();
}

base::Result<std::vector<float>> DecodeFFmpeg(const std::string& path, proc::Runner& runner,
                                              std::span<const std::string> candidates) {
  auto bin = ResolveFFmpegBinary(runner, candidates);
  if (!bin.ok()) {
    // The extension is shown as written, so "talk.Ogg" reports ".Ogg".
    return base::Errorf("{} files require ffmpeg — install it with: brew install ffmpeg",
                        base::filepath::Ext(path));
  }
  // An absolute path is always read as a file, never as one of ffmpeg's protocols
  // ("concat:a.ogg", "http:...").
  auto abs = base::filepath::Abs(path);
  // A failure to make the path absolute stops the decode before ffmpeg is started.
  if (!abs.ok()) return base::Errorf("audiofile: ffmpeg: {}", abs.error());
  // ffmpeg is asked for mono audio at 16 kHz as raw 32-bit little-endian floats on stdout, which
  // is the format the copy below expects.
  proc::Completion done =
      proc::Output(*bin,
                   {"-hide_banner", "-loglevel", "error", "-i", *abs, "-ar", "16000", "-ac", "1",
                    "-f", "f32le", "pipe:1"},
                   runner);
  if (done.err) return base::Errorf("audiofile: ffmpeg: {}", done.err);
  static_assert(std::endian::native == std::endian::little);
  // The division floors, so trailing bytes that do not fill a float are dropped: 11 bytes give 2
  // samples.
  std::vector<float> out(done.output.size() / 4);
  std::memcpy(out.data(), done.output.data(), out.size() * 4);  // little-endian, as this machine
  return out;
}

base::Result<std::vector<float>> DecodeAVFoundation(const std::string& path) {
  auto got = AvDecode(path);
  if (!got.ok()) return base::Errorf("audiofile: {}", got.error());
  // A successful decode with no samples is still turned into an error, so callers never receive
  // empty audio from this path.
  if (got->empty()) return base::NewError("audiofile: AVFoundation returned empty audio");
  return got;
}

// The extension alone picks the decoder and the file's contents are never sniffed. ffmpeg formats
// are routed even when ffmpeg is absent, so DecodeFFmpeg can report that it is missing.
base::Result<std::vector<float>> Decode(const std::string& path, proc::Runner& runner) {
  const std::string ext = LowerExt(path);
  if (ext == ".wav") return DecodeWAV(path);
  if (ext == ".aif" || ext == ".aiff") return DecodeAIFF(path);
  if (In(avFoundationExtensions, ext)) return DecodeAVFoundation(path);
  if (In(ffmpegExtensions, ext)) return DecodeFFmpeg(path, runner);
  return base::Errorf(
      "unsupported format {} — supported natively: WAV, AIFF; via AVFoundation: MP3, M4A, MP4, "
      "MOV, AAC, FLAC; with ffmpeg: OGG, Opus, WebM, MKV",
      base::Quote(ext));
}

}  // namespace talvor::audiofile
