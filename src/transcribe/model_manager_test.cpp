/*
 * Exercises ModelManager with FakeModel runtimes that count sessions, releases and closes, and a
 * Loader whose loads can be held behind a gate or made to fail, so tests can line up concurrent
 * acquires. Each test builds a manager over a config loaded from a temporary home, and installs
 * models by writing placeholder files at the catalog path. The checks cover shared loading,
 * unloading on the last close, the provider going first, the error kinds for missing, unknown and
 * unreadable models, handles outliving the manager, and ResolveModel's trimming and fallback.
 */
#include "transcribe/model_manager.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "config/manager.h"
#include "models/catalog.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::transcribe {
namespace {

// A runtime that counts what the manager does with it.
class FakeModel final : public RuntimeModel {
 public:
  // Counts the session even when the model is unloaded; the return tells the manager whether
  // EnsureLoaded must run next.
  bool AcquireSession() override {
    std::lock_guard g(mu);
    ++sessions;
    ++acquires;
    return loaded;
  }
  void ReleaseSession() override {
    std::lock_guard g(mu);
    if (sessions > 0) --sessions;
    ++releases;
  }
  // With reload_error set it fails and leaves loaded false; otherwise it marks the model loaded.
  base::Error EnsureLoaded() override {
    std::lock_guard g(mu);
    if (reload_error) return reload_error;
    loaded = true;
    return {};
  }
  // After this, AcquireSession returns false until EnsureLoaded succeeds.
  void Close() override {
    std::lock_guard g(mu);
    ++closes;
    loaded = false;
  }
  base::Result<std::string> Transcribe(const TranscribeRequest&) override { return std::string("x"); }
  base::Result<TranscriptResult> TranscribeDetailed(const TranscribeRequest&) override {
    return TranscriptResult{"x", {}};
  }

  std::mutex mu;
  bool loaded = true;
  base::Error reload_error;
  int sessions = 0;
  int acquires = 0;
  int releases = 0;
  int closes = 0;
};

// A loader that can hold loads until the test opens the gate, and fail them.
class Loader {
 public:
  // The lambda captures this, so the Loader must outlive every manager given the function. Each
  // call records its path and timeout, wakes WaitEntered, and then waits for a gate while
  // blocking. Failures queued by FailNext are taken first in, first out, and make no model.
  ModelLoader Fn() {
    return [this](const std::string& path, base::Duration timeout)
               -> base::Result<std::shared_ptr<RuntimeModel>> {
      std::unique_lock g(mu_);
      ++entered_;
      paths_.push_back(path);
      timeouts_.push_back(timeout);
      cv_.notify_all();
      cv_.wait(g, [&] { return gates_ > 0 || !blocking_; });
      // Blocking is never switched off, so after Block every later load uses up one gate, not only
      // the first.
      if (blocking_) --gates_;
      if (!fail_next_.empty()) {
        std::string msg = fail_next_.front();
        fail_next_.erase(fail_next_.begin());
        return base::NewError(msg);
      }
      auto m = std::make_shared<FakeModel>();
      models_.push_back(m);
      return std::shared_ptr<RuntimeModel>(m);
    };
  }
  void Block() {
    std::lock_guard g(mu_);
    blocking_ = true;
  }
  void Open(int n = 1) {
    std::lock_guard g(mu_);
    gates_ += n;
    cv_.notify_all();
  }
  void FailNext(std::string msg) {
    std::lock_guard g(mu_);
    fail_next_.push_back(std::move(msg));
  }
  // On timeout, ASSERT_TRUE returns only from this helper; the calling test goes on.
  void WaitEntered(int n) {
    std::unique_lock g(mu_);
    ASSERT_TRUE(cv_.wait_for(g, std::chrono::seconds(30), [&] { return entered_ >= n; }));
  }
  int entered() {
    std::lock_guard g(mu_);
    return entered_;
  }
  std::vector<std::shared_ptr<FakeModel>> models() {
    std::lock_guard g(mu_);
    return models_;
  }
  std::vector<std::string> paths() {
    std::lock_guard g(mu_);
    return paths_;
  }
  std::vector<base::Duration> timeouts() {
    std::lock_guard g(mu_);
    return timeouts_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool blocking_ = false;
  int gates_ = 0;
  int entered_ = 0;
  std::vector<std::string> fail_next_;
  std::vector<std::shared_ptr<FakeModel>> models_;
  std::vector<std::string> paths_;
  std::vector<base::Duration> timeouts_;
};

class ModelManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto m = config::Manager::Load(talvor::testing::TempHome() + "/cfg/config.yaml");
    ASSERT_TRUE(m.ok()) << m.error().message();
    cfg_ = std::move(m).value();
    models_dir_ = cfg_->ModelsDir();
    // The models directory is created so Install can write into it.
    ASSERT_EQ(std::system(("mkdir -p '" + models_dir_ + "'").c_str()), 0);
  }
  void TearDown() override {
    if (cfg_) cfg_->Close();
  }
  // A placeholder is enough because the Loader here never reads the file.
  std::string Install(const std::string& id) {
    const std::string path = models::ResolvePath(models_dir_, id);
    talvor::testing::WriteAll(path, "model");
    return path;
  }
  // Lets a waiting caller reach the manager's condition before the load ends (not an
  // assertion: the results hold in either order).
  static void GiveWay() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

  std::unique_ptr<config::Manager> cfg_;
  std::string models_dir_;
  Loader loader_;
};

// Thread a holds the only load open while thread b asks for the same id. One gate lets the load
// finish, and b shares its model, so one runtime carries two sessions. The loader is given the
// configured 60 s idle timeout.
TEST_F(ModelManagerTest, ConcurrentAcquiresLoadOnceAndTheLastCloseUnloads) {
  const std::string path = Install("small");
  ModelManager mgr(*cfg_, nullptr, loader_.Fn());
  loader_.Block();
  base::Result<ModelHandle> a = base::NewError("unset");
  base::Result<ModelHandle> b = base::NewError("unset");
  std::thread ta([&] { a = mgr.Acquire("small"); });
  loader_.WaitEntered(1);
  std::thread tb([&] { b = mgr.Acquire("small"); });
  GiveWay();
  loader_.Open();
  ta.join();
  tb.join();
  ASSERT_TRUE(a.ok()) << a.error().message();
  ASSERT_TRUE(b.ok()) << b.error().message();
  EXPECT_EQ(loader_.entered(), 1);
  EXPECT_EQ(loader_.paths(), std::vector<std::string>{path});
  EXPECT_EQ(loader_.timeouts(), std::vector<base::Duration>{60 * base::kSecond});
  EXPECT_EQ(a->Runtime(), b->Runtime());
  EXPECT_EQ(a->ModelID(), "small");
  auto model = loader_.models().at(0);
  EXPECT_EQ(model->sessions, 2);

  // Closing one handle only ends its session; the model is closed when the last handle closes.
  a->Close();
  a->Close();  // once only
  EXPECT_EQ(model->sessions, 1);
  EXPECT_EQ(model->closes, 0);
  b->Close();
  EXPECT_EQ(model->sessions, 0);
  EXPECT_EQ(model->closes, 1);

  // The next acquire loads again.
  loader_.Open();
  // Blocking is still on, so the gate opened just above is what lets this fresh load through.
  auto c = mgr.Acquire("small");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(loader_.entered(), 2);
}

// The first load fails once a gate opens. The waiting caller then runs its own load through the
// second gate instead of getting a's error, and only that load makes a model.
TEST_F(ModelManagerTest, AFailedLoadWakesTheWaiterWhichLoads) {
  Install("small");
  ModelManager mgr(*cfg_, nullptr, loader_.Fn());
  loader_.Block();
  loader_.FailNext("bad file");
  base::Result<ModelHandle> a = base::NewError("unset");
  base::Result<ModelHandle> b = base::NewError("unset");
  std::thread ta([&] { a = mgr.Acquire("small"); });
  loader_.WaitEntered(1);
  std::thread tb([&] { b = mgr.Acquire("small"); });
  GiveWay();
  loader_.Open(2);
  ta.join();
  tb.join();
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().message(), "load model \"small\": bad file");
  ASSERT_TRUE(b.ok()) << b.error().message();
  EXPECT_EQ(loader_.entered(), 2);
  EXPECT_EQ(loader_.models().size(), 1u);
}

// With no file at the catalog path, the result is a typed ModelNotInstalledError carrying the id
// and path. An id outside the catalog gets the catalog's own error instead. Neither case calls the
// loader.
TEST_F(ModelManagerTest, MissingAndUnknownModels) {
  ModelManager mgr(*cfg_, nullptr, loader_.Fn());
  auto missing = mgr.Acquire("small");
  ASSERT_FALSE(missing.ok());
  const auto* info = base::As<ModelNotInstalledError>(missing.error());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->ModelID, "small");
  EXPECT_EQ(info->Path, models::ResolvePath(models_dir_, "small"));
  EXPECT_EQ(missing.error().message(), "model \"small\" is not installed at " + info->Path);

  auto unknown = mgr.Acquire("huge-v9");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), models::ValidIDsError("huge-v9").message());
  EXPECT_EQ(base::As<ModelNotInstalledError>(unknown.error()), nullptr);
  EXPECT_EQ(loader_.entered(), 0);
}

// A plain file in place of the models directory makes the stat fail with something other than
// not-found. That is reported as a stat error, not as a missing model.
TEST_F(ModelManagerTest, StatFailureOtherThanMissing) {
  ASSERT_EQ(std::system(("rm -rf '" + models_dir_ + "'").c_str()), 0);
  talvor::testing::WriteAll(models_dir_, "not a directory");
  ModelManager mgr(*cfg_, nullptr, loader_.Fn());
  auto got = mgr.Acquire("small");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "stat model \"small\": stat " +
                                       models::ResolvePath(models_dir_, "small") +
                                       ": not a directory");
  EXPECT_EQ(base::As<ModelNotInstalledError>(got.error()), nullptr);
}

// The provider is asked first for every id. For small it returns a runtime, so the handle only
// takes and gives back a session, never closing that model or calling the loader; ids it declines
// fall through to the loader.
TEST_F(ModelManagerTest, ProviderRuntimeLoadsNothingAndCloseEndsOnlyItsSession) {
  Install("medium");
  auto app = std::make_shared<FakeModel>();
  std::vector<std::string> asked;
  ModelManager mgr(
      *cfg_,
      [&](std::string_view id) -> std::shared_ptr<RuntimeModel> {
        asked.emplace_back(id);
        return id == "small" ? app : nullptr;
      },
      loader_.Fn());
  auto h = mgr.Acquire("small");
  ASSERT_TRUE(h.ok()) << h.error().message();
  EXPECT_EQ(h->Runtime().get(), app.get());
  EXPECT_EQ(app->sessions, 1);
  h->Close();
  EXPECT_EQ(app->sessions, 0);
  EXPECT_EQ(app->closes, 0);
  EXPECT_EQ(loader_.entered(), 0);

  // Other ids still load from the models directory.
  auto other = mgr.Acquire("medium");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(loader_.entered(), 1);
  EXPECT_EQ(asked, (std::vector<std::string>{"small", "medium"}));
}

// The provider's model is unloaded and cannot reload. The reload error comes back unchanged, and
// the session taken for the attempt is released.
TEST_F(ModelManagerTest, ProviderRuntimeReloadFailure) {
  auto app = std::make_shared<FakeModel>();
  app->loaded = false;
  app->reload_error = base::NewError("transcribe: reload x: gone");
  ModelManager mgr(*cfg_, [&](std::string_view) { return app; }, loader_.Fn());
  auto h = mgr.Acquire("small");
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.error().message(), "transcribe: reload x: gone");
  EXPECT_EQ(app->sessions, 0);
  EXPECT_EQ(app->releases, 1);
}

// Each loaded model starts unloaded and fails to reload, so every acquire fails after its load.
TEST_F(ModelManagerTest, SessionFailureGivesTheReferenceBack) {
  Install("small");
  std::vector<std::shared_ptr<FakeModel>> loaded;
  ModelManager mgr(*cfg_, nullptr, [&](const std::string&, base::Duration)
                                       -> base::Result<std::shared_ptr<RuntimeModel>> {
    auto m = std::make_shared<FakeModel>();
    m->loaded = false;
    m->reload_error = base::NewError("reload failed");
    loaded.push_back(m);
    return std::shared_ptr<RuntimeModel>(m);
  });
  auto h = mgr.Acquire("small");
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.error().message(), "reload failed");
  // The entry is gone: the next acquire loads (and fails) afresh rather than sharing.
  auto again = mgr.Acquire("small");
  ASSERT_FALSE(again.ok());
  ASSERT_EQ(loaded.size(), 2u);
  for (const auto& m : loaded) {
    EXPECT_EQ(m->sessions, 0);  // the session was given back
    EXPECT_EQ(m->closes, 1);    // and so was the only reference
  }
}

// Ids are keyed as given, so small and Small are two entries with two loads, and the handle keeps
// the caller's case.
TEST_F(ModelManagerTest, IdsDifferingInCaseAreSeparateEntries) {
  Install("small");
  ModelManager mgr(*cfg_, nullptr, loader_.Fn());
  auto a = mgr.Acquire("small");
  auto b = mgr.Acquire("Small");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(loader_.entered(), 2);
  EXPECT_NE(a->Runtime(), b->Runtime());
  EXPECT_EQ(b->ModelID(), "Small");
}

// The handle shares the manager's state, so it can still be closed after the manager is gone, and
// that close unloads the model.
TEST_F(ModelManagerTest, HandlesOutliveTheManager) {
  Install("small");
  std::optional<ModelHandle> kept;
  {
    ModelManager mgr(*cfg_, nullptr, loader_.Fn());
    auto h = mgr.Acquire("small");
    ASSERT_TRUE(h.ok());
    kept.emplace(std::move(h).value());
  }
  ASSERT_TRUE(kept->Runtime());
  auto model = loader_.models().at(0);
  kept.reset();  // destroying an open handle closes it
  EXPECT_EQ(model->closes, 1);
  EXPECT_EQ(model->sessions, 0);
}

// A default handle has no id and no runtime, and closing it twice does nothing.
TEST(ModelHandle, EmptyHandle) {
  ModelHandle h;
  EXPECT_EQ(h.ModelID(), "");
  EXPECT_EQ(h.Runtime(), nullptr);
  h.Close();
  h.Close();
  EXPECT_EQ(acquireRuntime(nullptr).message(), "transcribe: no runtime model available");
}

// Six workers (odd ones on small, even ones on tiny) each acquire and close 50 times. A failed
// acquire, or a held model seen closed or without a session, counts as a failure. At the end, each
// model made was closed exactly once and holds no session.
TEST_F(ModelManagerTest, ConcurrentAcquireAndClose) {
  Install("small");
  Install("tiny");
  ModelManager mgr(*cfg_, nullptr, loader_.Fn());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 6; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) {
        auto h = mgr.Acquire(w % 2 ? "small" : "tiny");
        if (!h.ok()) {
          ++failures;
          continue;
        }
        auto* m = static_cast<FakeModel*>(h->Runtime().get());
        {
          // A held handle's model is never closed under it.
          std::lock_guard g(m->mu);
          if (m->closes != 0 || m->sessions < 1) ++failures;
        }
        h->Close();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (const auto& m : loader_.models()) {
    EXPECT_EQ(m->closes, 1);
    EXPECT_EQ(m->sessions, 0);
  }
}

// Blank input falls back to the configured model. An override is trimmed, keeps its case and is
// checked against the catalog, whose error names the trimmed id.
TEST_F(ModelManagerTest, ResolveModel) {
  auto blank = ResolveModel("  ", *cfg_);
  ASSERT_TRUE(blank.ok());
  EXPECT_EQ(blank->requested, "");
  EXPECT_EQ(blank->model_id, cfg_->ModelSize());
  EXPECT_EQ(blank->model_id, "small");
  EXPECT_FALSE(blank->used_override);

  auto small = ResolveModel(" small ", *cfg_);
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(small->requested, "small");
  EXPECT_EQ(small->model_id, "small");
  EXPECT_TRUE(small->used_override);

  auto upper = ResolveModel("Medium\t", *cfg_);
  ASSERT_TRUE(upper.ok());
  EXPECT_EQ(upper->model_id, "Medium");

  auto unknown = ResolveModel(" nope ", *cfg_);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), models::ValidIDsError("nope").message());
}

}  // namespace
}  // namespace talvor::transcribe
