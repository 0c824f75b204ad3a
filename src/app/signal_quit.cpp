/*
 * Turns SIGINT and SIGTERM into calls of a callback on one dedicated thread. Start blocks both
 * signals in the calling thread, opens a signalfd for them and a self-pipe, and the constructor
 * starts the thread that runs Loop. Loop polls both descriptors. A byte on the pipe, written by
 * the destructor, ends it, and the destructor then joins and closes all three descriptors.
 */
#include "app/signal_quit.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>

#include "base/error.h"

namespace talvor::app {

base::Result<std::unique_ptr<SignalQuit>> SignalQuit::Start(std::function<void(int)> on_signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // pthread_sigmask returns its error number rather than setting errno.
  if (int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0) {
    return base::Errorf("signals: block: {}", std::strerror(rc));
  }
  const int sigfd = signalfd(-1, &set, SFD_CLOEXEC);
  if (sigfd < 0) return base::Errorf("signals: signalfd: {}", std::strerror(errno));
  int wake[2];
  // The pipe exists only to wake the poll for shutdown; if it cannot be made, the signalfd already
  // opened is closed.
  if (pipe2(wake, O_CLOEXEC) != 0) {
    const int e = errno;
    close(sigfd);
    return base::Errorf("signals: pipe: {}", std::strerror(e));
  }
  return std::unique_ptr<SignalQuit>(new SignalQuit(sigfd, wake[0], wake[1], std::move(on_signal)));
}

SignalQuit::SignalQuit(int sigfd, int wake_read, int wake_write, std::function<void(int)> on_signal)
    : sigfd_(sigfd), wake_read_(wake_read), wake_write_(wake_write), on_signal_(std::move(on_signal)) {
  std::promise<pid_t> started;
  auto tid = started.get_future();
  thread_ = std::thread([this, &started] {
    started.set_value(gettid());
    Loop();
  });
  // Blocking here makes thread_id() valid once the constructor returns, and keeps the local
  // promise alive until set_value has run.
  tid_ = tid.get();
}

SignalQuit::~SignalQuit() {
  const char b = 1;
  // Retried on EINTR so the wake byte is written before join, which would otherwise wait forever.
  while (write(wake_write_, &b, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  close(sigfd_);
  close(wake_read_);
  close(wake_write_);
}

void SignalQuit::Loop() {
  for (;;) {
    pollfd fds[2] = {{sigfd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      if (read(sigfd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info) && on_signal_) {
        on_signal_(static_cast<int>(info.ssi_signo));
      }
    }
  }
}

}  // namespace talvor::app
