#pragma once

// Test doubles for the configuration manager: a watcher fed by hand, a credential store that
// can be made to fail, and a fixture with a fake clock, a data directory and recording
// listeners.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "config/envelope.h"
#include "config/manager.h"
#include "store/private_files.h"
#include "testing/fake_clock.h"
#include "testing/fake_timers.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::config::testfixture {

class FakeWatcher final : public FileWatcher {
 public:
  base::Error Add(std::string_view path) override {
    std::lock_guard g(mu_);
    if (add_error_) return add_error_;
    added_.emplace_back(path);
    return {};
  }
  std::optional<base::Result<fswatch::Event>> Next() override {
    std::unique_lock g(mu_);
    cv_.wait(g, [&] { return closed_ || !queue_.empty(); });
    if (closed_) return std::nullopt;
    auto item = std::move(queue_.front());
    queue_.pop_front();
    return item;
  }
  base::Error Close() override {
    std::lock_guard g(mu_);
    closed_ = true;
    cv_.notify_all();
    return {};
  }

  void Push(base::Result<fswatch::Event> item) {
    std::lock_guard g(mu_);
    queue_.push_back(std::move(item));
    cv_.notify_all();
  }
  void FailAdd(base::Error err) {
    std::lock_guard g(mu_);
    add_error_ = std::move(err);
  }
  std::vector<std::string> added() const {
    std::lock_guard g(mu_);
    return added_;
  }
  bool closed() const {
    std::lock_guard g(mu_);
    return closed_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<base::Result<fswatch::Event>> queue_;
  std::vector<std::string> added_;
  base::Error add_error_;
  bool closed_ = false;
};

// An in-memory store whose Get, Set or Delete can be made to fail for one account, and that
// can run a hook after each Get and each successful Set or Delete (outside its lock, so the
// hook may reconfigure the store).
class FakeStore final : public CredentialStore {
 public:
  using Hook = std::function<void(std::string_view account)>;

  base::Error Delete(std::string_view account) override {
    if (base::Error err = Injected(delete_errors_, account)) return err;
    base::Error err = mem_.Delete(account);
    if (!err) RunHook(after_delete_, account);
    return err;
  }
  base::Result<std::string> Get(std::string_view account) override {
    if (base::Error err = Injected(get_errors_, account)) return err;
    base::Result<std::string> got = mem_.Get(account);
    RunHook(after_get_, account);
    return got;
  }
  base::Error Set(std::string_view account, std::string_view value) override {
    if (base::Error err = Injected(set_errors_, account)) return err;
    base::Error err = mem_.Set(account, value);
    if (!err) RunHook(after_set_, account);
    return err;
  }

  // Each operation fails for the account with err until called again with a nil error.
  void FailGet(std::string_view account, base::Error err) { Inject(get_errors_, account, err); }
  void FailSet(std::string_view account, base::Error err) { Inject(set_errors_, account, err); }
  void FailDelete(std::string_view account, base::Error err) {
    Inject(delete_errors_, account, err);
  }
  void AfterSet(Hook hook) {
    std::lock_guard g(mu_);
    after_set_ = std::move(hook);
  }
  void AfterGet(Hook hook) {
    std::lock_guard g(mu_);
    after_get_ = std::move(hook);
  }
  void AfterDelete(Hook hook) {
    std::lock_guard g(mu_);
    after_delete_ = std::move(hook);
  }

 private:
  using Errors = std::map<std::string, base::Error, std::less<>>;

  base::Error Injected(const Errors& errors, std::string_view account) {
    std::lock_guard g(mu_);
    auto it = errors.find(account);
    return it == errors.end() ? base::Error() : it->second;
  }
  // A nil error takes the failure away again.
  void Inject(Errors& errors, std::string_view account, base::Error err) {
    std::lock_guard g(mu_);
    if (err) {
      errors[std::string(account)] = std::move(err);
    } else if (auto it = errors.find(account); it != errors.end()) {
      errors.erase(it);
    }
  }
  void RunHook(const Hook& hook, std::string_view account) {
    Hook copy;
    {
      std::lock_guard g(mu_);
      copy = hook;
    }
    if (copy) copy(account);
  }

  ProcessMemoryCredentialStore mem_;
  std::mutex mu_;
  Errors get_errors_;
  Errors set_errors_;
  Errors delete_errors_;
  Hook after_get_;
  Hook after_set_;
  Hook after_delete_;
};

// What the listeners heard. Listeners run on the reloading thread.
class Recorder {
 public:
  void Attach(Manager& m) {
    m.OnChange([this](const ChangeEvent& e) {
      std::lock_guard g(mu_);
      changes_.push_back(e);
      cv_.notify_all();
    });
    m.OnStatusChange([this](const Status& s) {
      std::lock_guard g(mu_);
      statuses_.push_back(s);
      cv_.notify_all();
    });
  }
  std::vector<ChangeEvent> changes() const {
    std::lock_guard g(mu_);
    return changes_;
  }
  std::vector<Status> statuses() const {
    std::lock_guard g(mu_);
    return statuses_;
  }
  void Clear() {
    std::lock_guard g(mu_);
    changes_.clear();
    statuses_.clear();
  }
  // Waits in real time for at least n change events.
  bool WaitChanges(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock g(mu_);
    return cv_.wait_for(g, timeout, [&] { return changes_.size() >= n; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<ChangeEvent> changes_;
  std::vector<Status> statuses_;
};

// The names of the flags an event carries.
inline std::set<std::string> SetFlags(const ChangeEvent& e) {
  const std::pair<const char*, bool> flags[] = {
      {"combos", e.combos_changed},
      {"push_to_talk", e.push_to_talk_changed},
      {"quick_capture", e.quick_capture_changed},
      {"language", e.language_changed},
      {"model", e.model_changed},
      {"modes", e.modes_changed},
      {"watch_folders", e.watch_folders_changed},
      {"show_menu_bar", e.show_menu_bar_changed},
      {"show_recording_hud", e.show_recording_hud_changed},
      {"hud_layout", e.hud_layout_changed},
      {"hud_style", e.hud_style_changed},
      {"tray_style", e.tray_style_changed},
      {"unload_timeout", e.unload_timeout_changed},
      {"llm", e.llm_settings_changed},
  };
  std::set<std::string> out;
  for (const auto& [name, set] : flags) {
    if (set) out.insert(name);
  }
  return out;
}

class ManagerFixture : public ::testing::Test {
 protected:
  // Loads with the fake watcher, timers, store and environment.
  std::unique_ptr<Manager> Load() {
    ManagerOptions opts;
    opts.store = store_;
    opts.timers = &timers_;
    opts.new_watcher = [this]() -> base::Result<std::unique_ptr<FileWatcher>> {
      if (watcher_error_) return watcher_error_;
      auto w = std::make_unique<FakeWatcher>();
      watcher_ = w.get();
      return std::unique_ptr<FileWatcher>(std::move(w));
    };
    opts.getenv = [this](std::string_view name) {
      std::lock_guard g(env_mu_);
      auto it = env_.find(std::string(name));
      return it == env_.end() ? std::string() : it->second;
    };
    auto m = Manager::Load(path_, std::move(opts));
    EXPECT_TRUE(m.ok()) << m.error().message();
    return m.ok() ? std::move(m).value() : nullptr;
  }

  void SetEnv(const std::string& name, const std::string& value) {
    std::lock_guard g(env_mu_);
    env_[name] = value;
  }

  // config.yaml sealed, replaced atomically as the program's writers do.
  void WriteConfig(const std::string& yaml) { WriteSealed(path_, yaml); }
  void WriteLastGood(const std::string& yaml) { WriteSealed(last_good_path_, yaml); }
  void WriteSealed(const std::string& path, const std::string& yaml) {
    ASSERT_FALSE(store::EnsurePrivateDir(dir_));
    ASSERT_FALSE(
        WriteSecureFile(path, store_.get(), kConfigKeyAccount, kConfigFileKind, yaml, true));
  }
  // The decrypted text of a settings file.
  std::string ReadSealed(const std::string& path) {
    auto got = ReadSecureFile(path, store_.get(), kConfigKeyAccount, kConfigFileKind);
    EXPECT_TRUE(got.ok()) << got.error().message();
    return got.ok() ? got->content : "";
  }
  bool IsEnvelope(const std::string& path) {
    return ParseEncryptedLocalFileEnvelope(talvor::testing::ReadAll(path)).has_value();
  }

  // A change at the watched path, as the watcher reports a save.
  void Saved(uint32_t ops = fswatch::kWrite) { watcher_->Push(fswatch::Event{path_, ops}); }
  // Saves, waits until the watch worker has armed the timer, then lets `wait` pass.
  void SaveAndWait(const std::string& yaml, base::Duration wait) {
    WriteConfig(yaml);
    const uint64_t armed = timers_.Armed();
    Saved();
    ASSERT_TRUE(timers_.WaitArmed(armed + 1, 5 * base::kSecond));
    clock_.Advance(wait);
  }

  std::string dir_ = talvor::testing::TempHome() + "/data";
  std::string path_ = dir_ + "/config.yaml";
  std::string last_good_path_ = dir_ + "/config.last-good.yaml";
  std::shared_ptr<FakeStore> store_ = std::make_shared<FakeStore>();
  std::mutex env_mu_;
  std::map<std::string, std::string> env_;
  base::Error watcher_error_;
  talvor::testing::FakeClock clock_;
  talvor::testing::FakeTimers timers_{clock_};
  FakeWatcher* watcher_ = nullptr;  // owned by the manager
  Recorder rec_;
};

}  // namespace talvor::config::testfixture
