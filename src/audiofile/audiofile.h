#pragma once

// Audio and video files to mono 32-bit float samples at 16,000 Hz, the transcriber's input.
// WAV and AIFF are parsed here; compressed and container formats go through libav (in place of
// the platform's media framework, with its error texts); Ogg, Opus, WebM and Matroska need an
// installed ffmpeg executable. The decoder is chosen by the lower-cased extension of the name.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "proc/runner.h"

namespace talvor::audiofile {

inline constexpr int kTargetRate = 16000;

// Tried in this order when ffmpeg is not on the search path.
extern const std::vector<std::string> ffmpegCandidates;

// Decodes by extension; an unknown one fails with the list of supported formats. ffmpeg runs
// through `runner` (found with its LookPath).
base::Result<std::vector<float>> Decode(const std::string& path,
                                        proc::Runner& runner = proc::SystemRunner());

bool IsSupportedPathWithFFmpeg(std::string_view path, bool ffmpeg_available);
bool IsSupportedPath(std::string_view path);
bool FFmpegAvailable(const proc::Runner& runner = proc::SystemRunner());

// The search-path lookup of "ffmpeg", else the first candidate that exists, is not a directory
// and has an execute bit; else the lookup's error.
base::Result<std::string> ResolveFFmpegBinary(
    const proc::Runner& runner, std::span<const std::string> candidates = ffmpegCandidates);

base::Result<std::vector<float>> DecodeWAV(const std::string& path);
base::Result<std::vector<float>> DecodeAIFF(const std::string& path);
// The same over bytes in memory; `name` stands in for the file name in the error texts.
base::Result<std::vector<float>> DecodeWAVBytes(std::span<const uint8_t> bytes,
                                                std::string_view name);
base::Result<std::vector<float>> DecodeAIFFBytes(std::span<const uint8_t> bytes,
                                                 std::string_view name);
base::Result<std::vector<float>> DecodeFFmpeg(
    const std::string& path, proc::Runner& runner,
    std::span<const std::string> candidates = ffmpegCandidates);
// libav, wrapped "audiofile: <text>".
base::Result<std::vector<float>> DecodeAVFoundation(const std::string& path);

// The 80-bit IEEE 754 extended number of an AIFF COMM chunk.
double AiffSampleRate(const uint8_t bytes[10]);

// Frames of `channels` samples averaged in single precision; fewer than 2 channels unchanged.
std::vector<float> Downmix(std::span<const float> samples, int channels);

// Linear interpolation from `src` Hz to `dst` Hz.
std::vector<float> Resample(std::span<const float> samples, int64_t src, int64_t dst);

}  // namespace talvor::audiofile
