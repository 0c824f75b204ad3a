/*
 * Hands out session-holding handles to speech models. Acquire first asks an optional provider for
 * a ready runtime. Otherwise it checks that the model file exists, then shares one loaded
 * RuntimeModel per id through State, whose map entries count live handles and make concurrent
 * callers wait for a load already in progress. Each ModelHandle runs its release callback once,
 * which ends the session and drops its reference; dropping the last reference removes the entry
 * and closes the model.
 */
#include "transcribe/model_manager.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "base/oserror.h"
#include "base/quote.h"
#include "base/strings.h"
#include "config/manager.h"
#include "models/catalog.h"
#include "transcribe/transcriber.h"

namespace talvor::transcribe {

std::string ModelNotInstalledError::Error() const {
  return "model " + base::Quote(ModelID) + " is not installed at " + Path;
}

ModelHandle::ModelHandle(std::string id, std::shared_ptr<RuntimeModel> runtime,
                         std::function<void()> release)
    : model_id_(std::move(id)), runtime_(std::move(runtime)), release_(std::move(release)) {}

ModelHandle::~ModelHandle() { Close(); }

// The moved-from handle gets a null callback and a fresh once_flag, so a later Close on it does
// nothing.
ModelHandle::ModelHandle(ModelHandle&& other) noexcept
    : model_id_(std::move(other.model_id_)),
      runtime_(std::move(other.runtime_)),
      release_(std::exchange(other.release_, nullptr)),
      once_(std::exchange(other.once_, std::make_unique<std::once_flag>())) {}

ModelHandle& ModelHandle::operator=(ModelHandle&& other) noexcept {
  if (this != &other) {
    Close();
    model_id_ = std::move(other.model_id_);
    runtime_ = std::move(other.runtime_);
    release_ = std::exchange(other.release_, nullptr);
    once_ = std::exchange(other.once_, std::make_unique<std::once_flag>());
  }
  return *this;
}

// call_once ensures that an explicit Close and the destructor's Close run the callback at most
// once between them, even from two threads.
void ModelHandle::Close() {
  if (!once_) return;
  std::call_once(*once_, [this] {
    if (release_) release_();
  });
}

struct ModelManager::State {
  const config::Manager* cfg = nullptr;
  ModelLoader loadModel;
  DefaultModelProvider defaultProvider;

  // While loading is true, the map holds the entry without a model. refs counts the handles that
  // share the model.
  struct Entry {
    std::shared_ptr<RuntimeModel> model;
    int64_t refs = 0;
    bool loading = false;
    std::condition_variable cond;
  };
  std::mutex mu;
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> entries;

  base::Result<std::shared_ptr<Entry>> AcquireEntry(const std::string& id, const std::string& path) {
    std::unique_lock lock(mu);
    for (;;) {
      auto it = entries.find(id);
      if (it == entries.end()) break;
      std::shared_ptr<Entry> e = it->second;
      // Another caller is loading this id, so wait and then look it up again, since a failed load
      // erases the entry.
      if (e->loading) {
        e->cond.wait(lock);
        continue;
      }
      ++e->refs;
      return e;
    }
    auto entry = std::make_shared<Entry>();
    entry->loading = true;
    entries.emplace(id, entry);
    // The loader runs without the lock, so other ids can be acquired in the meantime.
    lock.unlock();

    auto loaded = loadModel(path, cfg->ModelUnloadTimeoutSeconds() * base::kSecond);

    lock.lock();
    entry->loading = false;
    // On failure the entry leaves the map and the waiters wake. One of them then finds no entry
    // and starts its own load.
    if (!loaded.ok() || !*loaded) {
      entries.erase(id);
      entry->cond.notify_all();
      base::Error err = loaded.ok() ? base::NewError("no model") : loaded.error();
      return base::Errorf("load model {}: {}", base::Quote(id), err);
    }
    entry->model = std::move(loaded).value();
    entry->refs = 1;
    entry->cond.notify_all();
    return entry;
  }

  void ReleaseTemporary(const std::string& id, const std::shared_ptr<Entry>& entry) {
    std::shared_ptr<RuntimeModel> closing;
    {
      std::lock_guard lock(mu);
      auto it = entries.find(id);
      if (it == entries.end() || it->second != entry) return;
      if (entry->refs > 0) --entry->refs;
      if (entry->refs > 0) return;
      entries.erase(it);
      closing = entry->model;
    }
    // The model is closed only after the lock has been released.
    closing->Close();
  }
};

ModelManager::ModelManager(const config::Manager& cfg, DefaultModelProvider provider)
    : ModelManager(cfg, std::move(provider),
                   [](const std::string& path,
                      base::Duration timeout) -> base::Result<std::shared_ptr<RuntimeModel>> {
                     auto t = Transcriber::New(path, timeout);
                     if (!t.ok()) return t.error();
                     return std::shared_ptr<RuntimeModel>(std::move(t).value());
                   }) {}

ModelManager::ModelManager(const config::Manager& cfg, DefaultModelProvider provider,
                           ModelLoader loader)
    : state_(std::make_shared<State>()) {
  state_->cfg = &cfg;
  state_->loadModel = std::move(loader);
  state_->defaultProvider = std::move(provider);
}

// If AcquireSession returns false, EnsureLoaded runs. If that fails, the session is released again
// so the acquire and release calls stay balanced.
base::Error acquireRuntime(RuntimeModel* runtime) {
  if (!runtime) return base::NewError("transcribe: no runtime model available");
  if (runtime->AcquireSession()) return {};
  if (base::Error err = runtime->EnsureLoaded()) {
    runtime->ReleaseSession();
    return err;
  }
  return {};
}

base::Result<ModelHandle> ModelManager::Acquire(std::string_view id_view) {
  const std::string id(id_view);
  const models::Definition* def = models::Find(id);
  if (!def) return models::ValidIDsError(id);

  if (state_->defaultProvider) {
    if (std::shared_ptr<RuntimeModel> rt = state_->defaultProvider(id)) {
      TALVOR_RETURN_IF_ERROR(acquireRuntime(rt.get()));
      RuntimeModel* raw = rt.get();
      // Provider runtimes are not counted in the map, so their handle only ends the session.
      return ModelHandle(id, std::move(rt), [raw] { raw->ReleaseSession(); });
    }
  }

  const std::string path = models::ResolvePath(state_->cfg->ModelsDir(), id);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int code = errno;
    // A missing file becomes a typed ModelNotInstalledError that callers can tell apart from other
    // failures. Any other stat error carries the errno.
    if (code == ENOENT) {
      ModelNotInstalledError payload{id, path};
      std::string text = payload.Error();
      return base::Error::Typed(std::move(text), std::move(payload));
    }
    return base::Errorf("stat model {}: {}", base::Quote(id), base::PathError("stat", path, code));
  }

  auto entry = state_->AcquireEntry(id, path);
  if (!entry.ok()) return entry.error();
  std::shared_ptr<State::Entry> e = std::move(entry).value();
  if (base::Error err = acquireRuntime(e->model.get())) {
    state_->ReleaseTemporary(id, e);
    return err;
  }
  std::shared_ptr<State> state = state_;
  // The callback holds State, so the map outlives the ModelManager for as long as handles remain.
  return ModelHandle(id, e->model, [state, id, e] {
    e->model->ReleaseSession();
    state->ReleaseTemporary(id, e);
  });
}

base::Result<ResolvedModel> ResolveModel(std::string_view override_id, const config::Manager& cfg) {
  const std::string trimmed(base::TrimSpace(override_id));
  // A blank override yields an empty id with the configured size and false. A known id is returned
  // in both fields with true.
  if (trimmed.empty()) return ResolvedModel{"", cfg.ModelSize(), false};
  if (models::Find(trimmed)) return ResolvedModel{trimmed, trimmed, true};
  return models::ValidIDsError(trimmed);
}

}  // namespace talvor::transcribe
