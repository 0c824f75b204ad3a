/*
 * Turns transcript segments into SubRip and WebVTT text and builds the JSON values of the export
 * document and the artifact list. Both subtitle writers trim each segment and skip empty ones.
 * They stamp the start and end with formatTimestamp and write the text's non-blank lines from
 * CueLines; WebVTT also adds a header and escapes markup characters.
 */
#include <fmt/format.h>

#include "base/strings.h"
#include "fileexport/fileexport.h"

namespace talvor::fileexport {
namespace {

// A cue ends at an empty line, so a text's own empty lines would cut it (and a WebVTT reader
// then drops the cues after it): they are left out.
std::vector<std::string_view> CueLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    // Only '\n' splits lines, so a '\r' before it stays at the end of the line; a line of just
    // '\r' or spaces trims to empty and is dropped.
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!base::TrimSpace(line).empty()) lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

void AppendEscapedVTT(std::string& out, std::string_view line) {
  for (char c : line) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
}

}  // namespace

std::string formatTimestamp(base::Duration d, std::string_view sep) {
  // Negative durations clamp to zero. Example: 3723004 ms gives 1, 62 % 60 = 2, 3723 % 60 = 3 and
  // 4, so 01:02:03,004. Hours have a two-digit minimum but no maximum.
  int64_t ms = d.ns < 0 ? 0 : d.Milliseconds();
  return fmt::format("{:02d}:{:02d}:{:02d}{}{:03d}", ms / 3'600'000, (ms / 60'000) % 60,
                     (ms / 1000) % 60, sep, ms % 1000);
}

std::string renderSRT(const std::vector<transcribe::TranscriptSegment>& segments) {
  std::string out;
  int n = 0;
  for (const auto& seg : segments) {
    std::string_view text = base::TrimSpace(seg.Text);
    if (text.empty()) continue;
    // A blank line separates cues; the first cue has none before it, so the output starts with its
    // number.
    if (n > 0) out.push_back('\n');
    // n counts only written cues, so the numbering has no gaps where segments were skipped.
    fmt::format_to(std::back_inserter(out), "{}\n{} --> {}\n", ++n, formatTimestamp(seg.Start, ","),
                   formatTimestamp(seg.End, ","));
    for (std::string_view line : CueLines(text)) {
      out.append(line);
      out.push_back('\n');
    }
  }
  return out;
}

std::string renderVTT(const std::vector<transcribe::TranscriptSegment>& segments) {
  // The header is written even when there are no cues.
  std::string out = "WEBVTT\n";
  for (const auto& seg : segments) {
    std::string_view text = base::TrimSpace(seg.Text);
    if (text.empty()) continue;
    fmt::format_to(std::back_inserter(out), "\n{} --> {}\n", formatTimestamp(seg.Start, "."),
                   formatTimestamp(seg.End, "."));
    for (std::string_view line : CueLines(text)) {
      AppendEscapedVTT(out, line);
      out.push_back('\n');
    }
  }
  return out;
}

base::json::Value JSONDocument::ToJSON() const {
  // Keys are written in the order they are set here, which the key-order test relies on; provider
  // and model are left out when empty.
  base::json::Value v = base::json::Value::object();
  v["source_path"] = SourcePath;
  v["duration_ms"] = DurationMs;
  v["mode"] = Mode;
  v["model"] = Model;
  v["llm_enabled"] = LLMEnabled;
  if (!LLMProvider.empty()) v["llm_provider"] = LLMProvider;
  if (!LLMModel.empty()) v["llm_model"] = LLMModel;
  v["raw_text"] = RawText;
  v["replacement_text"] = ReplacementText;
  v["processed_text"] = ProcessedText;
  base::json::Value segs = base::json::Value::array();
  for (const JSONSegment& s : Segments) {
    base::json::Value e = base::json::Value::object();
    e["start_ms"] = s.StartMs;
    e["end_ms"] = s.EndMs;
    e["text"] = s.Text;
    segs.push_back(std::move(e));
  }
  v["segments"] = std::move(segs);
  return v;
}

base::json::Value Artifact::ToJSON() const {
  base::json::Value v = base::json::Value::object();
  v["format"] = Format;
  v["path"] = Path;
  return v;
}

}  // namespace talvor::fileexport
