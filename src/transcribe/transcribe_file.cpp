/*
 * Turns an audio file into a transcript: it decodes the file, refuses clips under 0.1 s, runs the
 * model's detailed transcription on the file's samples, and reports the clip length in whole
 * milliseconds.
 */
#include "audiofile/audiofile.h"
#include "transcribe/model_manager.h"

namespace talvor::transcribe {

// 0.1 s at 16 kHz: anything shorter holds no word.
constexpr size_t kMinFileSamples = 1600;

base::Result<FileTranscript> TranscribeFile(const std::string& path, RuntimeModel* runtime,
                                            TranscribeRequest req) {
  auto samples = audiofile::Decode(path);
  if (!samples.ok()) return samples.error();
  // Length is checked before the runtime, so a short file fails the same way with or without a
  // model.
  if (samples->size() < kMinFileSamples) return base::NewError("audio too short to transcribe");
  if (!runtime) return base::NewError("transcribe: no runtime model available");
  // The count is taken before the samples move into the request. For example, 1601 samples give
  // 1601000 / 16000 = 100 ms, rounded down.
  const auto count = static_cast<int64_t>(samples->size());
  req.Samples = std::move(samples).value();
  auto res = runtime->TranscribeDetailed(req);
  if (!res.ok()) return res.error();
  return FileTranscript{count * 1000 / audiofile::kTargetRate, std::move(res->Text),
                        std::move(res->Segments)};
}

}  // namespace talvor::transcribe
