#pragma once

// SignalQuit: SIGINT and SIGTERM become the tray's Quit. A headless tray has no other way out,
// and ending the process from a signal handler would skip the closing steps. Start blocks both
// signals in the calling thread (threads started later inherit that) and hands them to one
// thread of its own, which calls `on_signal` for each.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <thread>

#include "base/result.h"

namespace talvor::app {

class SignalQuit {
 public:
  // Call before other threads start: a thread that does not block the signals may be chosen
  // to receive them and end the process.
  static base::Result<std::unique_ptr<SignalQuit>> Start(std::function<void(int signo)> on_signal);
  // Ends the thread; the signals stay blocked, so a late one is ignored rather than fatal.
  ~SignalQuit();
  SignalQuit(const SignalQuit&) = delete;
  SignalQuit& operator=(const SignalQuit&) = delete;

  // The kernel's id of the thread that takes the signals (a signal sent to it alone reaches it).
  pid_t thread_id() const { return tid_; }

 private:
  SignalQuit(int sigfd, int wake_read, int wake_write, std::function<void(int)> on_signal);
  void Loop();

  int sigfd_;
  int wake_read_;
  int wake_write_;
  std::function<void(int)> on_signal_;
  pid_t tid_ = 0;
  std::thread thread_;
};

}  // namespace talvor::app
