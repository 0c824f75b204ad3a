/*
 * Provides the headless key tap. Start spawns a thread that reports ready and then waits on a
 * condition variable until Stop sets the stopping flag. No key event is ever delivered, and the
 * current modifier flags are always zero.
 */
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "hotkey/key_tap.h"

namespace talvor::hotkey {
namespace {

// A tap thread that sets itself up, reports ready and then only waits to be stopped.
class HeadlessSession final : public TapSession {
 public:
  explicit HeadlessSession(TapCallbacks callbacks) : callbacks_(std::move(callbacks)) {}
  ~HeadlessSession() override { Stop(); }

  base::Error Run() {
    try {
      // Ready is reported before any wait, so a caller waiting for ready is never left hanging.
      thread_ = std::thread([this] {
        callbacks_.ready(true);
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stopping_; });
      });
    } catch (const std::system_error& e) {
      return base::NewError(std::string("key tap: ") + e.what());
    }
    return {};
  }

  void Enable() override {}

  void Stop() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    // A separate mutex serialises the joins, so Stop from two threads, or again from the
    // destructor, joins at most once.
    std::lock_guard join_lock(join_mu_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  TapCallbacks callbacks_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::mutex join_mu_;
  std::thread thread_;
};

class HeadlessTap final : public KeyTap {
 public:
  base::Result<std::unique_ptr<TapSession>> Start(uint64_t, TapCallbacks callbacks) override {
    auto session = std::make_unique<HeadlessSession>(std::move(callbacks));
    if (base::Error err = session->Run()) return err;
    return std::unique_ptr<TapSession>(std::move(session));
  }
  uint64_t CurrentModifierFlags() const override { return 0; }
};

}  // namespace

KeyTap& HeadlessKeyTap() {
  static HeadlessTap tap;
  return tap;
}

}  // namespace talvor::hotkey
