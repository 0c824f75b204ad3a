#include "base/timer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>
#include <vector>

#include "base/timer_queue.h"

namespace talvor::base {
namespace {

using timer_detail::Core;
using timer_detail::QueuedTimer;
using SteadyClock = std::chrono::steady_clock;

// How long an idle worker waits for more work before it ends.
constexpr auto kWorkerIdle = std::chrono::seconds(10);
constexpr std::chrono::nanoseconds kLongestWait = std::chrono::hours(1);

int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch())
      .count();
}

class SystemCore final : public Core {
 public:
  std::unique_ptr<Timer> Arm(const std::shared_ptr<Core>& self, Duration d,
                             std::function<void()> fn) {
    std::lock_guard lock(mu);
    const int64_t deadline = timer_detail::DeadlineAfter(SteadyNanos(), d);
    const bool earliest = queue.empty() || deadline < queue.next_deadline();
    auto entry = queue.Push(deadline, std::move(fn));
    if (!scheduler_started_) {
      scheduler_started_ = true;
      std::thread([this] { Schedule(); }).detach();
    } else if (earliest) {
      wake_.notify_one();
    }
    return std::make_unique<QueuedTimer>(self, std::move(entry));
  }

 private:
  void Schedule() {
    std::vector<std::function<void()>> due;
    std::unique_lock lock(mu);
    for (;;) {
      if (queue.empty()) {
        wake_.wait(lock);
        continue;
      }
      const int64_t now = SteadyNanos();
      const int64_t next = queue.next_deadline();
      if (next > now) {
        // Bounded so that a far deadline cannot overflow the wait's arithmetic.
        wake_.wait_for(lock, std::min<std::chrono::nanoseconds>(
                                 std::chrono::nanoseconds(next - now), kLongestWait));
        continue;
      }
      queue.PopDue(now, due);
      for (auto& fn : due) ready_.push_back(std::move(fn));
      due.clear();
      Dispatch(lock);
    }
  }

  // Hands the ready callbacks to workers, starting one for each callback no idle worker can
  // take. Called with `mu` held.
  void Dispatch(std::unique_lock<std::mutex>& lock) {
    while (idle_ + starting_ < ready_.size()) {
      try {
        std::thread([this] { Work(); }).detach();
        ++starting_;
      } catch (const std::system_error&) {
        break;  // out of threads: the workers there are take the rest in turn
      }
    }
    work_.notify_all();
    if (idle_ + starting_ + busy_ == 0) {
      // Not one worker could be started: run here rather than never.
      while (!ready_.empty()) {
        auto fn = std::move(ready_.front());
        ready_.pop_front();
        lock.unlock();
        fn();
        fn = nullptr;
        lock.lock();
      }
    }
  }

  void Work() {
    std::unique_lock lock(mu);
    --starting_;
    for (;;) {
      ++idle_;
      const bool got = work_.wait_for(lock, kWorkerIdle, [this] { return !ready_.empty(); });
      --idle_;
      if (!got) return;
      auto fn = std::move(ready_.front());
      ready_.pop_front();
      ++busy_;
      lock.unlock();
      fn();
      fn = nullptr;  // captures are released outside the lock too
      lock.lock();
      --busy_;
    }
  }

  bool scheduler_started_ = false;
  std::condition_variable wake_;  // the scheduler: a new earliest deadline
  std::condition_variable work_;  // the workers: callbacks are ready
  std::deque<std::function<void()>> ready_;
  size_t idle_ = 0;
  size_t starting_ = 0;
  size_t busy_ = 0;
};

class SystemTimerFactory final : public TimerFactory {
 public:
  std::unique_ptr<Timer> AfterFunc(Duration d, std::function<void()> fn) override {
    return core_->Arm(core_, d, std::move(fn));
  }

 private:
  std::shared_ptr<SystemCore> core_ = std::make_shared<SystemCore>();
};

}  // namespace

TimerFactory& SystemTimers() {
  // Never destroyed: detached threads use it until the process ends.
  static auto* factory = new SystemTimerFactory();
  return *factory;
}

}  // namespace talvor::base
