/*
 * Reports which application owns the window the window manager marks active, and tells a callback
 * on the main queue each time that changes. Frontmost answers on demand over the query_
 * connection, under mu_. ObserveActivations opens a second connection, watch_, that listens to the
 * root window; its event thread hands each event to Handle. Handle keeps last_ so that only a
 * change to another window counts. Observing can be started once per workspace.
 */
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "x11/backends.h"
#include "x11/display.h"

namespace talvor::x11 {
namespace {

// The window manager's active window; None when there is none.
Window ActiveWindow(Display* d, Atom net_active) {
  auto prop = GetProperty(d, DefaultRootWindow(d), net_active);
  // A missing property, one not in 32-bit items, or an empty one all mean no active window.
  if (!prop || prop->format != 32 || prop->longs.empty()) return None;
  return static_cast<Window>(prop->longs[0]);
}

// The application of a window: bundle id and name from WM_CLASS's class, the path from the
// executable of its _NET_WM_PID. There is no bundle here, so no browser id ever matches.
std::optional<appactivation::RunningApp> AppOf(Display* d, Window window, Atom net_pid) {
  if (window == None) return std::nullopt;
  appactivation::RunningApp app;
  auto cls = GetProperty(d, window, XA_WM_CLASS);
  if (cls && cls->format == 8) {
    // WM_CLASS holds two NUL-terminated strings, instance then class, and the class is the text
    // between the first and second NUL: "xterm\0XTerm\0" gives "XTerm".
    size_t nul = cls->bytes.find('\0');
    if (nul != std::string::npos) {
      std::string rest = cls->bytes.substr(nul + 1);
      app.bundle_id = rest.substr(0, rest.find('\0'));
    }
  }
  app.name = app.bundle_id;
  auto pid = GetProperty(d, window, net_pid);
  if (pid && pid->format == 32 && !pid->longs.empty() && pid->longs[0] > 0) {
    std::error_code ec;
    // On any error reading the link, path stays empty and the class alone identifies the app.
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid->longs[0]) + "/exe", ec);
    if (!ec) app.path = exe.string();
  }
  // A window with neither a class nor an executable gives no app, so callers never get an empty
  // entry.
  if (app.bundle_id.empty() && app.path.empty()) return std::nullopt;
  return app;
}

class X11Workspace final : public appactivation::Workspace {
 public:
  X11Workspace(std::string name, DisplayPtr query, base::MainQueue& main)
      : name_(std::move(name)), query_(std::move(query)), main_(main) {
    net_active_ = Intern(query_.get(), "_NET_ACTIVE_WINDOW");
    net_pid_ = Intern(query_.get(), "_NET_WM_PID");
  }
  ~X11Workspace() override { thread_.Stop(); }

  std::optional<appactivation::RunningApp> Frontmost() override {
    std::lock_guard lock(mu_);
    Display* d = query_.get();
    return AppOf(d, ActiveWindow(d, net_active_), net_pid_);
  }

  base::Error ObserveActivations(std::function<void(const appactivation::RunningApp&)> on_activate) override {
    // A second call fails and leaves the first observer and its connection in place.
    if (watch_) return base::NewError("workspace: activations are already observed");
    auto opened = Open(name_);
    if (!opened.ok()) return base::Wrap(std::move(opened).error(), "workspace: observe");
    watch_ = std::move(opened).value();
    Display* d = watch_.get();
    // Every root-window property change now arrives as PropertyNotify; Handle drops all but
    // _NET_ACTIVE_WINDOW.
    Xlib().XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
    last_ = ActiveWindow(d, net_active_);  // what is active now is no activation
    on_activate_ = std::move(on_activate);
    // Handle runs on the event thread and touches only watch_, last_ and on_activate_, never
    // query_.
    return thread_.Start(d, [this](XEvent& e) { Handle(e); });
  }

 private:
  void Handle(XEvent& event) {
    if (event.type != PropertyNotify || event.xproperty.atom != net_active_) return;
    Display* d = watch_.get();
    Window window = ActiveWindow(d, net_active_);
    if (window == last_) return;  // rewritten with the same window: not a new activation
    last_ = window;
    auto app = AppOf(d, window, net_pid_);
    if (!app) return;
    // The callback runs on the main queue, not the event thread; both it and the app are captured
    // by value into the posted task.
    main_.Post([cb = on_activate_, app = *app] { cb(app); });
  }

  const std::string name_;
  std::mutex mu_;
  DisplayPtr query_;
  base::MainQueue& main_;
  Atom net_active_ = None;
  Atom net_pid_ = None;
  DisplayPtr watch_;
  Window last_ = None;
  std::function<void(const appactivation::RunningApp&)> on_activate_;
  EventThread thread_;  // last: stopped before the connection closes
};

}  // namespace

base::Result<std::unique_ptr<appactivation::Workspace>> NewWorkspace(std::string_view display,
                                                                    base::MainQueue& main) {
  // A display that cannot be opened fails here, before any workspace exists.
  auto opened = Open(display);
  if (!opened.ok()) return std::move(opened).error();
  return std::unique_ptr<appactivation::Workspace>(
      std::make_unique<X11Workspace>(std::string(display), std::move(opened).value(), main));
}

}  // namespace talvor::x11
