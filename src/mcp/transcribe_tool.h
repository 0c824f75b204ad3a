#pragma once

// transcribe_file: a local audio or video file through the recogniser and the text pipeline
// into the history. Every failure is reported inside the result, never as a failed call.

#include <string>
#include <string_view>

#include "mcp/schema.h"
#include "mcp/tool_context.h"

namespace talvor::mcp {

class Server;

struct TranscriptionResult {
  bool success = false;
  std::string model_used;
  bool used_override = false;
  std::string mode_used;
  std::string text;
  std::string error_code;
  std::string error;
};

Field TranscriptionResultRecord();
// The result with its empty keys left out.
Value ToJSON(const TranscriptionResult& r);

// The checks run in the order of the error codes: missing_file_path, file_unavailable,
// invalid_model, invalid_mode, mode_not_found, incompatible_mode_model, model_not_installed,
// model_load_failed, transcription_failed, history_write_failed. The call loads the model with a
// manager of its own and releases it before returning, on every path.
TranscriptionResult runTranscriptionTool(const ToolContext& ctx, std::string_view file_path,
                                         std::string_view mode, std::string_view model);

void registerTranscribeTool(Server& server, const ToolContext& ctx);

}  // namespace talvor::mcp
