#include "x11/display.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "base/error.h"
#include "base/log.h"

namespace talvor::x11 {
namespace {

thread_local ErrorTrap* current_trap = nullptr;

// A connection of another toolkit in this process, whose errors go to that toolkit's handler.
std::atomic<Display*> foreign_display{nullptr};
std::atomic<XErrorHandler> foreign_handler{nullptr};

void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    Xlib().XInitThreads();
    Xlib().XSetErrorHandler(&TrapHandler);
  });
}

}  // namespace

base::Error Init() {
  if (auto lib = LoadXlib(); !lib.ok()) return lib.error();
  InitOnce();
  return {};
}

// Without a trap an error is dropped rather than ending the process as Xlib's default does:
// a backend that did not ask about a request has no way to act on its failure.
int TrapHandler(Display* display, XErrorEvent* event) {
  if (display != nullptr && display == foreign_display.load()) {
    XErrorHandler handler = foreign_handler.load();
    return handler != nullptr ? handler(display, event) : 0;
  }
  if (ErrorTrap* trap = current_trap; trap != nullptr && trap->first_error_ == 0) {
    trap->first_error_ = event->error_code;
  }
  return 0;
}

void KeepErrorHandler(Display* foreign) {
  InitOnce();
  XErrorHandler theirs = Xlib().XSetErrorHandler(&TrapHandler);
  if (theirs == &TrapHandler) return;
  foreign_handler.store(theirs);
  foreign_display.store(foreign);
}

void DisplayCloser::operator()(Display* display) const {
  if (display != nullptr) Xlib().XCloseDisplay(display);
}

base::Result<DisplayPtr> Open(std::string_view name) {
  if (base::Error err = Init()) return err;
  std::string wanted(name);
  if (wanted.empty()) {
    const char* env = std::getenv("DISPLAY");
    if (env == nullptr || *env == '\0') return base::NewError("x11: DISPLAY is not set");
    wanted = env;
  }
  Display* display = Xlib().XOpenDisplay(wanted.c_str());
  if (display == nullptr) return base::NewError("x11: cannot open display " + wanted);
  return DisplayPtr(display);
}

bool Available(std::string_view name) {
  auto display = Open(name);
  if (auto lib = LoadXlib(); !lib.ok()) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
      base::Logf("{}; the desktop layers run headless", lib.error().message());
  }
  return display.ok();
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), outer_(current_trap) {
  InitOnce();
  Xlib().XSync(display_, False);  // errors of earlier requests are not this trap's
  first_error_ = 0;
  current_trap = this;
}

ErrorTrap::~ErrorTrap() {
  Xlib().XSync(display_, False);
  current_trap = outer_;
}

int ErrorTrap::Sync() {
  Xlib().XSync(display_, False);
  return first_error_;
}

Atom Intern(Display* display, const char* name) { return Xlib().XInternAtom(display, name, False); }

std::string AtomName(Display* display, Atom atom) {
  if (atom == None) return {};
  ErrorTrap trap(display);
  char* name = Xlib().XGetAtomName(display, atom);
  if (name == nullptr) return {};
  std::string out(name);
  Xlib().XFree(name);
  return out;
}

std::optional<Property> GetProperty(Display* display, Window window, Atom property, bool remove) {
  Property out;
  long offset = 0;
  for (;;) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ErrorTrap trap(display);
    int rc = Xlib().XGetWindowProperty(display, window, property, offset, 1 << 16, False,
                                       AnyPropertyType, &type, &format, &count, &after, &data);
    if (rc != Success || trap.Sync() != 0) {
      if (data != nullptr) Xlib().XFree(data);
      return std::nullopt;
    }
    if (type == None) {
      if (data != nullptr) Xlib().XFree(data);
      return std::nullopt;
    }
    out.type = type;
    out.format = format;
    if (format == 32) {
      const long* items = reinterpret_cast<const long*>(data);
      out.longs.insert(out.longs.end(), items, items + count);
      offset += static_cast<long>(count);
    } else {
      size_t bytes = count * static_cast<size_t>(format / 8);
      out.bytes.append(reinterpret_cast<const char*>(data), bytes);
      offset += static_cast<long>(bytes / 4);
    }
    if (data != nullptr) Xlib().XFree(data);
    if (after == 0) break;
  }
  if (remove) Xlib().XDeleteProperty(display, window, property);
  return out;
}

EventThread::~EventThread() { Stop(); }

base::Error EventThread::Start(Display* display, std::function<void(XEvent&)> handle) {
  display_ = display;
  handle_ = std::move(handle);
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    return base::NewError("x11: event thread: " + std::system_category().message(errno));
  }
  try {
    thread_ = std::thread([this] { Loop(); });
  } catch (const std::system_error& e) {
    return base::NewError(std::string("x11: event thread: ") + e.what());
  }
  return {};
}

void EventThread::Wake() {
  if (wake_[1] < 0) return;
  char byte = 1;
  [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
}

bool EventThread::Call(const std::function<void()>& fn) {
  if (OnThread()) {
    fn();
    return true;
  }
  bool done = false;
  std::unique_lock lock(mu_);
  if (ended_ || !thread_.joinable()) return false;
  calls_.emplace_back(&fn, &done);
  Wake();
  cv_.wait(lock, [&] { return done || ended_; });
  return done;
}

void EventThread::RunCalls() {
  std::unique_lock lock(mu_);
  while (!calls_.empty()) {
    auto [fn, done] = calls_.front();
    calls_.pop_front();
    lock.unlock();
    (*fn)();
    lock.lock();
    *done = true;
    cv_.notify_all();
  }
}

void EventThread::Stop() {
  if (!thread_.joinable()) return;
  stopping_.store(true);
  Wake();
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

void EventThread::Loop() {
  LoopUntilStopped();
  std::lock_guard lock(mu_);
  ended_ = true;
  for (auto& call : calls_) *call.second = false;
  calls_.clear();
  cv_.notify_all();
}

void EventThread::LoopUntilStopped() {
  pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (!stopping_.load()) {
    RunCalls();
    while (Xlib().XPending(display_) > 0) {
      XEvent event;
      Xlib().XNextEvent(display_, &event);
      handle_(event);
      if (stopping_.load()) return;
    }
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) {
      char buf[64];
      while (read(wake_[0], buf, sizeof buf) > 0) {
      }
    }
    if (fds[0].revents & (POLLHUP | POLLERR)) return;
  }
}

}  // namespace talvor::x11
