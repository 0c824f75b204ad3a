/*
 * Runs the staged check of an Ollama set-up and turns each stage's failure into a message and a
 * next step for the user. Diagnose trims host and model and stops at the first blank one. It then
 * times the model list, looks for an exact name match and times a test generation, returning as
 * soon as a stage fails with failure_stage set. The two classifiers word the connect and generate
 * failures, and ToJSON writes the result.
 */
#include <fmt/format.h>

#include "base/quote.h"
#include "base/strings.h"
#include "config/settings.h"
#include "llm/ollama.h"
#include "logsafe/logsafe.h"

namespace talvor::llm {

// A TransportError decides only when it reports a timeout. Otherwise the lower-cased text is
// searched, so "Context Deadline Exceeded" counts, while a network error reading "i/o timeout"
// does not.
bool ErrorsIsTimeout(const base::Error& err) {
  if (!err) return false;
  if (const auto* t = base::As<TransportError>(err); t != nullptr && t->Timeout()) return true;
  return base::Contains(base::ToLower(err.message()), "context deadline exceeded");
}

// Rows are tried in order: timeout, then network kind or "connection refused", then "no such
// host", else a generic sentence. A network error whose text says "no such host" therefore gets
// the connect sentence.
std::string ClassifyOllamaConnectionError(const base::Error& err) {
  if (!err) return {};
  if (ErrorsIsTimeout(err)) return "Timed out while trying to reach Ollama.";
  const auto* t = base::As<TransportError>(err);
  if ((t != nullptr && t->kind == TransportKind::kNetwork) ||
      base::Contains(err.message(), "connection refused")) {
    return "Could not connect to the Ollama server.";
  }
  if (base::Contains(err.message(), "no such host")) {
    return "The configured Ollama host could not be resolved.";
  }
  // Example: a 500 from the list gives "Could not query the Ollama server: ollama tags: API error
  // status 500".
  return "Could not query the Ollama server: " + err.message();
}

std::pair<std::string, std::string> ClassifyOllamaGenerateError(const base::Error& err,
                                                                std::string_view model,
                                                                std::int64_t timeout_seconds) {
  if (!err) return {};
  // Messages show the quoted name, while the pull command uses the name raw, e.g. `ollama pull
  // x404`.
  const std::string quoted = base::Quote(model);
  if (ErrorsIsTimeout(err)) {
    return {fmt::format("Connected to Ollama and found model {}, but generation timed out after {}s.",
                        quoted, timeout_seconds),
            "Increase the Ollama timeout or try a smaller/faster local model."};
  }
  // Only a real 404 answer means the model is missing: a "404" elsewhere in the text (a port,
  // a path, a model name) does not.
  const auto* status = base::As<logsafe::HTTPStatusError>(err);
  // This covers every error that is not an HTTP status error and every status other than 404.
  if (status == nullptr || status->status_code != 404) {
    return {fmt::format("Connected to Ollama and found model {}, but the test generation failed: {}",
                        quoted, err.message()),
            "Check the Ollama server logs, then retry with a different local model if needed."};
  }
  return {fmt::format("Connected to Ollama, but model {} was not available when generation started.",
                      quoted),
          fmt::format("Run `ollama pull {}` and try again.", model)};
}

OllamaDiagnostic OllamaClient::Diagnose() const {
  OllamaDiagnostic d;
  // Only the report and the checks below use the trimmed copies; ListModels and TestGenerate still
  // send host_ and model_ as given.
  d.host = std::string(base::TrimSpace(host_));
  d.model = std::string(base::TrimSpace(model_));
  d.timeout_seconds = timeout_seconds_;
  // Host is checked first, so with both blank only the host message appears.
  if (d.host.empty()) {
    d.failure_stage = "config";
    d.message = "Ollama host is empty.";
    d.suggested_next_step = fmt::format("Set the Ollama host, usually {}.", config::kDefaultOllamaHost);
    return d;
  }
  if (d.model.empty()) {
    d.failure_stage = "config";
    d.message = "Ollama model is empty.";
    d.suggested_next_step = "Enter a local model name such as llama3.2:3b or gemma3:4b.";
    return d;
  }

  base::Time start = clock_->Now();
  auto models = ListModels();
  // latency_ms covers only the list request here. A later test generation overwrites it, so on
  // success it holds the generation's time.
  d.latency_ms = clock_->Now().Sub(start).Milliseconds();
  if (!models.ok()) {
    d.failure_stage = "connect";
    d.message = ClassifyOllamaConnectionError(models.error());
    d.suggested_next_step =
        "Start Ollama, confirm the host is correct, and verify the server is reachable from Talvor.";
    return d;
  }
  d.reachable = true;
  d.available_models = std::move(models).value();
  // The match is exact and case-sensitive, so "llama3.2" does not match "llama3.2:3b".
  for (const auto& name : d.available_models) {
    if (name == d.model) d.model_available = true;
  }
  const std::string quoted = base::Quote(d.model);
  if (!d.model_available) {
    d.failure_stage = "model";
    d.message = fmt::format("Connected to Ollama, but model {} is not installed on that host.", quoted);
    d.suggested_next_step = fmt::format(
        "Run `ollama pull {}` or switch Talvor to a model that already exists locally.", d.model);
    return d;
  }

  start = clock_->Now();
  base::Error err = TestGenerate();
  d.latency_ms = clock_->Now().Sub(start).Milliseconds();
  if (err) {
    d.failure_stage = "generate";
    std::tie(d.message, d.suggested_next_step) =
        ClassifyOllamaGenerateError(err, d.model, d.timeout_seconds);
    return d;
  }
  d.generate_ok = true;
  d.message = fmt::format("Ollama is reachable and model {} responded successfully.", quoted);
  d.suggested_next_step = "No action needed.";
  return d;
}

base::json::Value ToJSON(const OllamaDiagnostic& d) {
  base::json::Value v = base::json::Value::object();
  v["reachable"] = d.reachable;
  v["model_available"] = d.model_available;
  v["generate_ok"] = d.generate_ok;
  v["host"] = d.host;
  v["model"] = d.model;
  v["timeout_seconds"] = d.timeout_seconds;
  if (!d.available_models.empty()) v["available_models"] = d.available_models;
  v["message"] = d.message;
  if (!d.failure_stage.empty()) v["failure_stage"] = d.failure_stage;
  if (!d.suggested_next_step.empty()) v["suggested_next_step"] = d.suggested_next_step;
  // A measured latency of 0 ms is left out just like an unmeasured one.
  if (d.latency_ms != 0) v["latency_ms"] = d.latency_ms;
  return v;
}

}  // namespace talvor::llm
