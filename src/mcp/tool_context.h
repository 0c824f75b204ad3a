#pragma once

// What every tool registration is given: the open configuration and history, and the LLM
// set-up chosen at start, plus the platform's model loader for file transcription.

#include <functional>
#include <string>

#include "mcp/llm_client.h"
#include "transcribe/model_manager.h"

namespace talvor::config {
class Manager;
}
namespace talvor::history {
class Log;
}

namespace talvor::mcp {

struct ToolContext {
  config::Manager* manager = nullptr;
  history::Log* log = nullptr;
  ProcessorPtr processor;  // none without an LLM
  std::string default_prompt;
  std::string llm_provider;  // empty without an LLM
  std::string llm_model;
  // Loads a model file for one transcription call; empty: the standard loader (the build's
  // recogniser through Transcriber::New).
  transcribe::ModelLoader model_loader;
  // Silences the recogniser library's own log; empty: the process's bridge.
  std::function<void()> suppress_logs;
};

}  // namespace talvor::mcp
