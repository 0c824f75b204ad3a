#pragma once

// The client of an Ollama server's chat API and model list, and the staged check of an Ollama
// set-up that the settings page runs. Immutable after construction; safe for concurrent calls.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "llm/http.h"
#include "llm/processor.h"

namespace talvor::llm {

// The result of Diagnose.
struct OllamaDiagnostic {
  bool reachable = false;        // the model list was read
  bool model_available = false;  // the model is in that list
  bool generate_ok = false;      // the test generation succeeded
  std::string host{};            // trimmed
  std::string model{};           // trimmed
  std::int64_t timeout_seconds = 0;
  std::vector<std::string> available_models{};
  std::string message{};
  std::string failure_stage{};  // "config", "connect", "model", "generate"; empty on success
  std::string suggested_next_step{};
  std::int64_t latency_ms = 0;  // of the last timed request

  bool operator==(const OllamaDiagnostic&) const = default;
};

// Its JSON record: keys in field order, the list, stage, next step and latency left out when
// empty or 0.
base::json::Value ToJSON(const OllamaDiagnostic& d);

// Errors of Process and Generate: "ollama: marshal request: ...", "ollama: build request: ...",
// "ollama: request failed (is Ollama running?): ...", "ollama: read response: ...", "ollama:
// parse response: ...", "ollama: empty response", or the status error of provider "ollama".
class OllamaClient final : public Processor, public Generator {
 public:
  // Nothing is checked or trimmed: request URLs are `host` followed directly by the path. A
  // timeout of 0 or less makes every call fail at once. `clock` times Diagnose's requests.
  OllamaClient(std::string model, std::string host, std::int64_t timeout_seconds,
               std::shared_ptr<HTTPClient> http = nullptr,
               const base::Clock& clock = base::SystemClock());

  base::Result<std::string> Process(std::string_view prompt, std::string_view text) const override;
  base::Result<std::string> Generate(std::string_view system, std::string_view user) const override;

  // The server's model names, trimmed, blanks dropped, duplicates kept, in byte order. A send
  // failure comes back as the transport's own error; otherwise "ollama: build tags request:
  // ...", "ollama: read tags response: ...", the status error of "ollama tags" or "ollama:
  // parse tags response: ...".
  base::Result<std::vector<std::string>> ListModels() const;

  // A clean-up of "status check" with the prompt "Reply with OK."; only the error counts.
  base::Error TestGenerate() const;

  // Checks configuration, reachability, the model and a test generation, in that order, and
  // reports the first failure. Never fails; takes up to two timeouts.
  OllamaDiagnostic Diagnose() const;

  const std::string& host() const { return host_; }
  const std::string& model() const { return model_; }

 private:
  base::Result<std::string> Chat(std::string_view system, std::string_view user) const;

  std::string model_;
  std::string host_;
  std::int64_t timeout_seconds_;
  std::shared_ptr<HTTPClient> http_;
  const base::Clock* clock_;
};

OllamaClient NewOllama(std::string model, std::string host, std::int64_t timeout_seconds,
                       std::shared_ptr<HTTPClient> http = nullptr);

// Whether the first error along the chain that can tell says it is a timeout, or the text holds
// "context deadline exceeded".
bool ErrorsIsTimeout(const base::Error& err);

// The user's sentence for a failed model list; empty for nil.
std::string ClassifyOllamaConnectionError(const base::Error& err);

// The message and next step for a failed test generation; both empty for nil.
std::pair<std::string, std::string> ClassifyOllamaGenerateError(const base::Error& err,
                                                                std::string_view model,
                                                                std::int64_t timeout_seconds);

}  // namespace talvor::llm
