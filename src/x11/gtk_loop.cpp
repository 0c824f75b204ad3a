#include "x11/gtk_loop.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/shared_library.h"
#include "x11/display.h"
#include "x11/gtk_api.h"

namespace talvor::x11::gtk {
namespace {

// The indicator library brings GTK, GDK and GLib with it; dlsym on its handle finds them all.
constexpr const char* kIndicatorLibrary = "libayatana-appindicator3.so.1";

struct Loop {
  std::mutex mu;
  std::condition_variable cv;
  bool tried = false;    // the first Start loads the libraries and starts the thread
  bool started = false;  // and once GTK answered, the answer below stays
  base::Error error;
  std::string display;
  Api api;
  std::thread::id thread;
  std::deque<std::function<void()>> tasks;
  bool scheduled = false;  // an idle source will drain `tasks`
  bool exit_hook = false;
  GMainLoop* main_loop = nullptr;
  bool ended = false;  // the loop has stopped: nothing posted runs any more
};

Loop& TheLoop() {
  static Loop* loop = new Loop();  // never destroyed: the GTK thread runs until the process ends
  return *loop;
}

base::Error Load(Api& api) {
  auto lib = base::SharedLibraries::Open("x11: tray", {kIndicatorLibrary});
  if (!lib.ok()) return lib.error();
#define TALVOR_GTK_LOAD(name) lib->Bind(#name, api.name);
  TALVOR_GTK_FUNCTIONS(TALVOR_GTK_LOAD)
#undef TALVOR_GTK_LOAD
  return lib->Complete();
}

gboolean Drain(gpointer) {
  Loop& loop = TheLoop();
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(loop.mu);
    tasks.swap(loop.tasks);
    loop.scheduled = false;
  }
  for (auto& task : tasks) task();
  return G_SOURCE_REMOVE;
}

// GDK ends the process when its connection breaks, also while the process is exiting and its
// server goes away first (a private test server does): the loop stops reading it before that.
// Closing the display instead would run the fallback status icon's handlers on a dead screen.
void StopAtExit() {
  Loop& loop = TheLoop();
  Post([&loop] { loop.api.g_main_loop_quit(loop.main_loop); });
  std::unique_lock lock(loop.mu);
  loop.cv.wait(lock, [&] { return loop.ended; });
}

// Initialises GTK on this thread and runs its loop; the answer goes to Start first.
void Main(Loop& loop, std::string display) {
  std::string program = "talvor", flag = "--display";
  std::vector<char*> args{program.data()};
  if (!display.empty()) {
    args.push_back(flag.data());
    args.push_back(display.data());
  }
  args.push_back(nullptr);
  int argc = static_cast<int>(args.size()) - 1;
  char** argv = args.data();
  loop.api.gdk_set_allowed_backends("x11");
  bool ok = loop.api.gtk_init_check(&argc, &argv);
  if (ok) loop.main_loop = loop.api.g_main_loop_new(nullptr, FALSE);
  if (ok) KeepErrorHandler(loop.api.gdk_x11_display_get_xdisplay(loop.api.gdk_display_get_default()));
  {
    std::lock_guard lock(loop.mu);
    if (!ok) loop.error = base::NewError("x11: tray: GTK cannot open display " + display);
    loop.thread = std::this_thread::get_id();
    loop.started = true;
  }
  loop.cv.notify_all();
  // A plain GLib loop over the default context: gtk_main would also release GDK's old global
  // lock, which nobody here took.
  if (!ok) return;
  loop.api.g_main_loop_run(loop.main_loop);
  std::lock_guard lock(loop.mu);
  loop.ended = true;
  loop.cv.notify_all();
}

}  // namespace

base::Result<const Api*> Start(std::string_view display) {
  std::string name(display);
  if (name.empty()) {
    const char* env = std::getenv("DISPLAY");
    name = env == nullptr ? "" : env;
  }
  // Xlib's thread support must be on before GDK makes its first call.
  if (!Available(name)) return base::NewError("x11: cannot open display " + name);
  Loop& loop = TheLoop();
  std::unique_lock lock(loop.mu);
  if (!loop.tried) {
    loop.tried = true;
    if (base::Error err = Load(loop.api)) {
      loop.error = err;
      loop.started = true;
    } else {
      loop.display = name;
      std::thread(Main, std::ref(loop), name).detach();
    }
  }
  loop.cv.wait(lock, [&] { return loop.started; });
  if (loop.error) return loop.error;
  if (!loop.exit_hook) {
    loop.exit_hook = true;
    std::atexit(&StopAtExit);
  }
  if (loop.display != name) return base::NewError("x11: tray: GTK already runs on display " + loop.display);
  return &loop.api;
}

void Post(std::function<void()> fn) {
  Loop& loop = TheLoop();
  bool schedule = false;
  {
    std::lock_guard lock(loop.mu);
    loop.tasks.push_back(std::move(fn));
    schedule = !loop.scheduled;
    loop.scheduled = true;
  }
  if (schedule) loop.api.g_idle_add(&Drain, nullptr);
}

void Call(const std::function<void()>& fn) {
  Loop& loop = TheLoop();
  bool here = false;
  {
    std::lock_guard lock(loop.mu);
    if (loop.ended) return;
    here = loop.thread == std::this_thread::get_id();
  }
  if (here) {  // waiting for ourselves would never end
    fn();
    return;
  }
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Post([&] {
    fn();
    std::lock_guard l(mu);
    done = true;
    cv.notify_all();
  });
  std::unique_lock l(mu);
  cv.wait(l, [&] { return done; });
}

}  // namespace talvor::x11::gtk
