#pragma once

// Transcript export files of one media file: SubRip and WebVTT subtitles, a JSON document with
// the texts and timed segments, and Markdown with the processed text. Files go beside the
// source or below an output folder, mirroring the source's relative folders.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/duration.h"
#include "base/json.h"
#include "base/result.h"
#include "transcribe/runtime_model.h"

namespace talvor::fileexport {

struct JSONSegment {
  int64_t StartMs = 0;
  int64_t EndMs = 0;
  std::string Text;
};

struct JSONDocument {
  std::string SourcePath;
  int64_t DurationMs = 0;
  std::string Mode;
  std::string Model;
  bool LLMEnabled = false;
  std::string LLMProvider;  // left out when empty
  std::string LLMModel;     // left out when empty
  std::string RawText;
  std::string ReplacementText;
  std::string ProcessedText;
  std::vector<JSONSegment> Segments;  // always written as an array

  base::json::Value ToJSON() const;
};

// One file written.
struct Artifact {
  std::string Format;
  std::string Path;

  base::json::Value ToJSON() const;  // {"format": ..., "path": ...}
  friend bool operator==(const Artifact&, const Artifact&) = default;
};

struct ExportRequest {
  std::string SourcePath;
  std::string OutputDir;     // blank: beside the source
  std::string RelativePath;  // of the source below the folder it was found in
  std::vector<std::string> Formats;
  std::string Text;  // the Markdown content
  JSONDocument Document;
  std::vector<transcribe::TranscriptSegment> Segments;
};

// Splits entries at commas, trims and lower-cases the pieces, drops empty ones; each format
// once, sorted. `unsupported export format "pdf"` for anything but srt, vtt, json, md.
base::Result<std::vector<std::string>> NormalizeFormats(const std::vector<std::string>& formats);

// Whether the list asks for json or md; unknown pieces are ignored.
bool SupportsLLMCleanup(const std::vector<std::string>& formats);

// Writes every requested format, each to a temporary file renamed over the target. A failure
// stops at that format: earlier files stay, and no list is returned.
base::Result<std::vector<Artifact>> WriteAll(const ExportRequest& req);

// Building blocks, exposed for tests.
base::Result<std::string> outputPath(std::string_view source, std::string_view output_dir,
                                     std::string_view relative, std::string_view format);
std::string sanitizedRelativePath(std::string_view relative);
std::string formatTimestamp(base::Duration d, std::string_view sep);
std::string renderSRT(const std::vector<transcribe::TranscriptSegment>& segments);
std::string renderVTT(const std::vector<transcribe::TranscriptSegment>& segments);

}  // namespace talvor::fileexport
