#pragma once

// Shared pieces of the X11 backends: opening a connection, trapping protocol errors of a
// request, atoms and properties, and an event thread per connection. Each backend owns its own
// connection so that one blocked peer never stalls another backend.

#include <X11/Xlib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "x11/xlib_library.h"

namespace talvor::x11 {

struct DisplayCloser {
  void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Loads the X11 client libraries (x11/xlib_library.h) and sets Xlib up for threads, once; the
// load's error when a library or function is missing. Open calls it first.
base::Error Init();

// Opens `name` (empty: $DISPLAY). Fails with "x11: cannot open display <name>", or with Init's
// error when the libraries cannot be loaded.
base::Result<DisplayPtr> Open(std::string_view name = {});

// Whether the X11 backends can run: a display name is given or DISPLAY is set, and a
// connection to it opens. The start-up selection asks this; false means the headless layers
// (without the libraries too, which is logged once).
bool Available(std::string_view name = {});

int TrapHandler(Display* display, XErrorEvent* event);

// Puts the backends' error handler back after another toolkit in the process (GDK) installed its
// own on opening `foreign`; errors on `foreign` are still handed to that toolkit's handler.
void KeepErrorHandler(Display* foreign);

// Collects the protocol errors raised on the calling thread between construction and Sync.
// Xlib's handler is process-wide; errors are reported on the thread that reads the reply, so a
// thread-local trap keeps concurrent backends apart.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Flushes and waits for the server; the first error code seen (0 when none).
  int Sync();

 private:
  Display* display_;
  ErrorTrap* outer_;
  int first_error_ = 0;
  friend int TrapHandler(Display*, XErrorEvent*);
};

Atom Intern(Display* display, const char* name);
std::string AtomName(Display* display, Atom atom);

// A window property as raw items: format 8 gives bytes, 32 gives longs (Xlib's own width).
struct Property {
  Atom type = None;
  int format = 0;
  std::string bytes;        // format 8 (and 16, raw)
  std::vector<long> longs;  // format 32
};
std::optional<Property> GetProperty(Display* display, Window window, Atom property,
                                    bool remove = false);

// A thread that reads a connection's events and hands each to `handle`; Stop ends it. Other
// threads that send requests on the same connection call Wake so that events their replies
// queued are handled.
class EventThread {
 public:
  EventThread() = default;
  ~EventThread();
  EventThread(const EventThread&) = delete;
  EventThread& operator=(const EventThread&) = delete;

  base::Error Start(Display* display, std::function<void(XEvent&)> handle);
  void Wake();
  // Runs `fn` on the event thread and waits for it, so that requests whose errors matter are
  // trapped on the thread that reads their replies. Runs `fn` here when called from the thread
  // itself; false (and `fn` not run) once the thread has stopped.
  bool Call(const std::function<void()>& fn);
  // Idempotent; never from the handler.
  void Stop();
  bool OnThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void Loop();
  void LoopUntilStopped();
  void RunCalls();

  Display* display_ = nullptr;
  std::function<void(XEvent&)> handle_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<const std::function<void()>*, bool*>> calls_;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace talvor::x11
