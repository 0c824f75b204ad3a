#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <cmath>
#include <mutex>

#include "appactivation/cairo_library.h"
#include "windowing/render.h"
#include "x11/backends.h"
#include "x11/display.h"

namespace talvor::x11 {
namespace {

class X11HudSurface final : public windowing::HudSurface {
 public:
  explicit X11HudSurface(DisplayPtr display) : display_(std::move(display)) {}
  ~X11HudSurface() override {
    thread_.Stop();
    if (surface_ != nullptr) appactivation::Cairo().cairo_surface_destroy(surface_);
    if (frame_ != nullptr) appactivation::Cairo().cairo_surface_destroy(frame_);
    if (window_ != None) Xlib().XDestroyWindow(display_.get(), window_);
    if (colormap_ != None) Xlib().XFreeColormap(display_.get(), colormap_);
  }

  base::Error Start() {
    CreateWindow();
    return thread_.Start(display_.get(), [this](XEvent& e) { Handle(e); });
  }

  // Drawn on the calling thread, where the layout measured its texts: pango and fontconfig are
  // then used from one thread only. The event thread only repaints the kept image on Expose.
  void Show(const windowing::Rect& frame, const windowing::DrawList& content) override {
    std::lock_guard lock(mu_);
    Display* d = display_.get();
    int screen_h = DisplayHeight(d, DefaultScreen(d));
    int w = std::max(1, static_cast<int>(std::lround(frame.w)));
    int h = std::max(1, static_cast<int>(std::lround(frame.h)));
    // Frames count from the bottom of the screen; X windows from the top.
    int x = static_cast<int>(std::lround(frame.x));
    int y = screen_h - static_cast<int>(std::lround(frame.y)) - h;
    if (x != x_ || y != y_ || w != w_ || h != h_) {
      Xlib().XMoveResizeWindow(d, window_, x, y, static_cast<unsigned>(w),
                               static_cast<unsigned>(h));
      Xlib().cairo_xlib_surface_set_size(surface_, w, h);
      x_ = x, y_ = y, w_ = w, h_ = h;
    }
    Render(content, frame.h);
    if (!mapped_) {
      Xlib().XMapRaised(d, window_);
      mapped_ = true;
    } else {
      Xlib().XRaiseWindow(d, window_);
    }
    Blit();
    thread_.Wake();
  }

  void Dismiss() override {
    std::lock_guard lock(mu_);
    if (!mapped_) return;
    Xlib().XUnmapWindow(display_.get(), window_);
    mapped_ = false;
    Xlib().XSync(display_.get(), False);
    thread_.Wake();
  }

  // For tests: the window the panel is shown in.
  Window window() const { return window_; }

 private:
  void CreateWindow() {
    Display* d = display_.get();
    int screen = DefaultScreen(d);
    XVisualInfo info{};
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.border_pixel = 0;
    attrs.background_pixel = 0;
    attrs.event_mask = ExposureMask;
    unsigned long mask = CWOverrideRedirect | CWBorderPixel | CWBackPixel | CWEventMask;
    Visual* visual = DefaultVisual(d, screen);
    int depth = DefaultDepth(d, screen);
    // A 32-bit visual keeps the panel's rounded corners and translucency for a compositor.
    if (Xlib().XMatchVisualInfo(d, screen, 32, TrueColor, &info)) {
      visual = info.visual;
      depth = 32;
      colormap_ = Xlib().XCreateColormap(d, RootWindow(d, screen), visual, AllocNone);
      attrs.colormap = colormap_;
      mask |= CWColormap;
    }
    window_ = Xlib().XCreateWindow(d, RootWindow(d, screen), 0, 0, 1, 1, 0, depth, InputOutput,
                                   visual, mask, &attrs);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;  // never focused
    Xlib().XSetWMHints(d, window_, &hints);
    Xlib().XStoreName(d, window_, "Talvor");
    // Clicks pass through to what lies below: an empty input shape.
    XserverRegion empty = Xlib().XFixesCreateRegion(d, nullptr, 0);
    Xlib().XFixesSetWindowShapeRegion(d, window_, ShapeInput, 0, 0, empty);
    Xlib().XFixesDestroyRegion(d, empty);
    surface_ = Xlib().cairo_xlib_surface_create(d, window_, visual, 1, 1);
    w_ = h_ = 1;
    Xlib().XFlush(d);
  }

  void Handle(XEvent& e) {
    if (e.type != Expose || e.xexpose.count != 0) return;
    std::lock_guard lock(mu_);
    if (mapped_ && frame_ != nullptr) Blit();
  }

  // The list is drawn into an image of the window's size and that image onto the window: the
  // X server's text and edge rendering would otherwise differ from the pictures'.
  void Render(const windowing::DrawList& content, double points_h) {
    if (frame_ == nullptr || appactivation::Cairo().cairo_image_surface_get_width(frame_) != w_ ||
        appactivation::Cairo().cairo_image_surface_get_height(frame_) != h_) {
      if (frame_ != nullptr) appactivation::Cairo().cairo_surface_destroy(frame_);
      frame_ = appactivation::Cairo().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w_, h_);
    }
    cairo_t* cr = appactivation::Cairo().cairo_create(frame_);
    appactivation::Cairo().cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    appactivation::Cairo().cairo_paint(cr);
    appactivation::Cairo().cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    windowing::DrawOnto(cr, content, points_h, 1);
    appactivation::Cairo().cairo_destroy(cr);
    appactivation::Cairo().cairo_surface_flush(frame_);
  }

  void Blit() {
    cairo_t* cr = appactivation::Cairo().cairo_create(surface_);
    appactivation::Cairo().cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    appactivation::Cairo().cairo_set_source_surface(cr, frame_, 0, 0);
    appactivation::Cairo().cairo_paint(cr);
    appactivation::Cairo().cairo_destroy(cr);
    appactivation::Cairo().cairo_surface_flush(surface_);
    // Round trip: once Show returns the frame is on the screen.
    Xlib().XSync(display_.get(), False);
  }

  DisplayPtr display_;
  Window window_ = None;
  Colormap colormap_ = None;
  cairo_surface_t* surface_ = nullptr;
  cairo_surface_t* frame_ = nullptr;  // the image drawn, reused while the size stays
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
  bool mapped_ = false;
  std::mutex mu_;  // the window's state and images, between the caller and the event thread
  EventThread thread_;  // last: stopped first
};

class X11Screen final : public windowing::ScreenInfo {
 public:
  explicit X11Screen(DisplayPtr display) : display_(std::move(display)) {}

  // _NET_WORKAREA of the current desktop, else the whole root; turned to bottom-left origin.
  std::optional<windowing::Rect> MainVisibleFrame() override {
    std::lock_guard lock(mu_);
    Display* d = display_.get();
    Window root = DefaultRootWindow(d);
    double screen_w = DisplayWidth(d, DefaultScreen(d));
    double screen_h = DisplayHeight(d, DefaultScreen(d));
    windowing::Rect area{0, 0, screen_w, screen_h};
    if (auto work = GetProperty(d, root, Intern(d, "_NET_WORKAREA")); work && work->format == 32) {
      size_t desktop = 0;
      if (auto cur = GetProperty(d, root, Intern(d, "_NET_CURRENT_DESKTOP")); cur && !cur->longs.empty()) {
        desktop = static_cast<size_t>(std::max(0L, cur->longs[0]));
      }
      if (work->longs.size() < 4 * (desktop + 1)) desktop = 0;
      if (work->longs.size() >= 4 * (desktop + 1) && work->longs[4 * desktop + 2] > 0 &&
          work->longs[4 * desktop + 3] > 0) {
        const long* r = &work->longs[4 * desktop];
        area = {static_cast<double>(r[0]), screen_h - static_cast<double>(r[1] + r[3]), static_cast<double>(r[2]),
                static_cast<double>(r[3])};
      }
    }
    return area;
  }

 private:
  std::mutex mu_;
  DisplayPtr display_;
};

}  // namespace

base::Result<std::unique_ptr<windowing::HudSurface>> NewHudSurface(std::string_view display) {
  if (auto cairo = appactivation::LoadCairo(); !cairo.ok()) return cairo.error();
  auto opened = Open(display);
  if (!opened.ok()) return std::move(opened).error();
  int event_base = 0;
  int error_base = 0;
  if (!Xlib().XFixesQueryExtension(opened->get(), &event_base, &error_base)) {
    return base::NewError("hud: the display has no XFIXES extension");
  }
  auto surface = std::make_unique<X11HudSurface>(std::move(opened).value());
  if (base::Error err = surface->Start()) return err;
  return std::unique_ptr<windowing::HudSurface>(std::move(surface));
}

base::Result<std::unique_ptr<windowing::ScreenInfo>> NewScreenInfo(std::string_view display) {
  auto opened = Open(display);
  if (!opened.ok()) return std::move(opened).error();
  return std::unique_ptr<windowing::ScreenInfo>(std::make_unique<X11Screen>(std::move(opened).value()));
}

}  // namespace talvor::x11
