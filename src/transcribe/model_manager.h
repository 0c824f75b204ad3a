#pragma once

// Handles on loaded models for file batches and the MCP server, by catalog model id. A default
// provider (the application's own transcriber for its configured model) is asked first;
// otherwise the model file is loaded once and shared, counted, among the handles that ask for
// the same id at the same time, and the last handle to close unloads it. Every handle holds one
// session on its model until it is closed.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/duration.h"
#include "base/error.h"
#include "base/result.h"
#include "transcribe/runtime_model.h"

namespace talvor::config {
class Manager;
}

namespace talvor::transcribe {

// (model file path, idle timeout) → a loaded model. The standard one is Transcriber::New.
using ModelLoader =
    std::function<base::Result<std::shared_ptr<RuntimeModel>>(const std::string& path,
                                                             base::Duration timeout)>;
// A runtime for the id, or none.
using DefaultModelProvider = std::function<std::shared_ptr<RuntimeModel>(std::string_view id)>;

// A catalog model whose file is missing: "model %q is not installed at %s".
struct ModelNotInstalledError {
  std::string ModelID;
  std::string Path;
  std::string Error() const;
};

class ModelHandle {
 public:
  ModelHandle() = default;  // no handle
  ModelHandle(std::string id, std::shared_ptr<RuntimeModel> runtime, std::function<void()> release);
  // A handle still open is closed.
  ~ModelHandle();
  ModelHandle(ModelHandle&& other) noexcept;
  ModelHandle& operator=(ModelHandle&& other) noexcept;
  ModelHandle(const ModelHandle&) = delete;
  ModelHandle& operator=(const ModelHandle&) = delete;

  const std::string& ModelID() const { return model_id_; }
  // The model stays alive while the handle lives, closed or not.
  const std::shared_ptr<RuntimeModel>& Runtime() const { return runtime_; }
  // Gives the model back, once; later calls do nothing. Safe from any thread.
  void Close();

 private:
  std::string model_id_;
  std::shared_ptr<RuntimeModel> runtime_;
  std::function<void()> release_;
  std::unique_ptr<std::once_flag> once_ = std::make_unique<std::once_flag>();
};

class ModelManager {
 public:
  // With Transcriber::New as the loader.
  ModelManager(const config::Manager& cfg, DefaultModelProvider provider);
  ModelManager(const config::Manager& cfg, DefaultModelProvider provider, ModelLoader loader);

  base::Result<ModelHandle> Acquire(std::string_view id);

  struct State;  // shared with the handles, which may outlive the manager

 private:
  std::shared_ptr<State> state_;
};

// Takes a session on `runtime`, reloading it when needed: "transcribe: no runtime model
// available" for none; the reload error after giving the session back.
base::Error acquireRuntime(RuntimeModel* runtime);

struct ResolvedModel {
  std::string requested;  // the trimmed override, "" when none
  std::string model_id;
  bool used_override = false;
};

// The model for a request: the trimmed override when it is a catalog id, the configured model
// when it is blank, else the catalog's invalid-id error.
base::Result<ResolvedModel> ResolveModel(std::string_view override_id, const config::Manager& cfg);

struct FileTranscript {
  int64_t duration_ms = 0;
  std::string text;
  std::vector<TranscriptSegment> segments;
};

// Decodes the file and transcribes it; the request's samples are replaced by the file's.
base::Result<FileTranscript> TranscribeFile(const std::string& path, RuntimeModel* runtime,
                                            TranscribeRequest req);

}  // namespace talvor::transcribe
