/*
 * Fills an XlibLibrary table by binding every function named in TALVOR_XLIB_FUNCTIONS from the
 * listed shared libraries. LoadXlib keeps its result in a function-local static, so the system
 * libraries are loaded once.
 */
#include "x11/xlib_library.h"

#include "base/shared_library.h"

namespace talvor::x11 {

base::Result<const XlibLibrary*> LoadXlibFrom(std::initializer_list<const char*> sonames) {
  return base::LoadTable<XlibLibrary>("x11", sonames,
                                      [](base::SharedLibraries& libs, XlibLibrary& lib) {
// The name is stringized for the lookup, so XOpenDisplay binds as "XOpenDisplay" into
// lib.XOpenDisplay.
#define TALVOR_XLIB_BIND(name) libs.Bind(#name, lib.name);
                                        TALVOR_XLIB_FUNCTIONS(TALVOR_XLIB_BIND)
#undef TALVOR_XLIB_BIND
                                      });
}

base::Result<const XlibLibrary*> LoadXlib() {
  // XTest and XFixes need libX11 and libXext first; cairo-xlib is part of cairo itself.
  static const base::Result<const XlibLibrary*> loaded = LoadXlibFrom(
      {"libX11.so.6", "libXext.so.6", "libXtst.so.6", "libXfixes.so.3", "libcairo.so.2"});
  return loaded;
}

// Dereferences the Result, then the pointer it holds, so it is only valid after LoadXlib
// succeeded.
const XlibLibrary& Xlib() { return **LoadXlib(); }

}  // namespace talvor::x11
