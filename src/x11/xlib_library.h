#pragma once

// The Xlib, XTest, XRecord, XFixes and cairo-xlib functions the X11 backends call, opened on
// first use: linking them would map the X11 client libraries at every start of the program,
// which commands without a desktop should not pay for. Without them the backends are not
// available and the headless layers run, as without a display.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/record.h>
#include <cairo-xlib.h>

#include <initializer_list>

#include "base/result.h"

namespace talvor::x11 {

// clang-format off
#define TALVOR_XLIB_FUNCTIONS(X)                                                                \
  X(XChangeProperty) X(XCloseDisplay) X(XConvertSelection) X(XCreateColormap)                   \
  X(XCreateSimpleWindow) X(XCreateWindow) X(XDeleteProperty) X(XDestroyWindow)                  \
  X(XDisplayKeycodes) X(XExtendedMaxRequestSize) X(XFixesCreateRegion) X(XFixesDestroyRegion)   \
  X(XFixesQueryExtension) X(XFixesSetWindowShapeRegion) X(XFlush) X(XFree) X(XFreeColormap)     \
  X(XFreeModifiermap) X(XGetAtomName) X(XGetModifierMapping) X(XGetSelectionOwner)              \
  X(XGetWindowProperty) X(XGrabKey) X(XInitThreads) X(XInternAtom) X(XKeysymToKeycode)          \
  X(XKeysymToString) X(XMapRaised) X(XMatchVisualInfo) X(XMaxRequestSize) X(XMoveResizeWindow)  \
  X(XNextEvent) X(XOpenDisplay) X(XPending) X(XQueryKeymap) X(XRaiseWindow)                     \
  X(XRecordAllocRange) X(XRecordCreateContext) X(XRecordDisableContext)                         \
  X(XRecordEnableContextAsync) X(XRecordFreeContext) X(XRecordFreeData)                         \
  X(XRecordProcessReplies) X(XRecordQueryVersion) X(XSelectInput) X(XSendEvent)                 \
  X(XSetErrorHandler) X(XSetSelectionOwner) X(XSetWMHints) X(XStoreName) X(XSync)               \
  X(XTestFakeKeyEvent) X(XTestQueryExtension) X(XUngrabKey) X(XUnmapWindow) X(XWindowEvent)     \
  X(XkbGetState) X(XkbKeycodeToKeysym) X(XkbSetDetectableAutoRepeat)                            \
  X(cairo_xlib_surface_create) X(cairo_xlib_surface_set_size)
// clang-format on

struct XlibLibrary {
#define TALVOR_XLIB_POINTER(name) decltype(&::name) name = nullptr;
  TALVOR_XLIB_FUNCTIONS(TALVOR_XLIB_POINTER)
#undef TALVOR_XLIB_POINTER
};

// From `sonames`, loaded anew (for tests of other names); a missing library or function is the
// error.
base::Result<const XlibLibrary*> LoadXlibFrom(std::initializer_list<const char*> sonames);

// The system's libraries, loaded once; later calls give the same table, or the same error.
base::Result<const XlibLibrary*> LoadXlib();

// The loaded table: only after LoadXlib succeeded (which Open and Available see to).
const XlibLibrary& Xlib();

}  // namespace talvor::x11
