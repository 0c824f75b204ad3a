#include "x11/xlib_library.h"

#include "base/shared_library.h"

namespace talvor::x11 {

base::Result<const XlibLibrary*> LoadXlibFrom(std::initializer_list<const char*> sonames) {
  auto libs = base::SharedLibraries::Open("x11", sonames);
  if (!libs.ok()) return libs.error();
  auto* lib = new XlibLibrary;  // kept for the life of the process, as the libraries are
#define TALVOR_XLIB_BIND(name) libs->Bind(#name, lib->name);
  TALVOR_XLIB_FUNCTIONS(TALVOR_XLIB_BIND)
#undef TALVOR_XLIB_BIND
  if (base::Error err = libs->Complete()) {
    delete lib;
    return err;
  }
  return static_cast<const XlibLibrary*>(lib);
}

base::Result<const XlibLibrary*> LoadXlib() {
  // XTest and XFixes need libX11 and libXext first; cairo-xlib is part of cairo itself.
  static const base::Result<const XlibLibrary*> loaded = LoadXlibFrom(
      {"libX11.so.6", "libXext.so.6", "libXtst.so.6", "libXfixes.so.3", "libcairo.so.2"});
  return loaded;
}

const XlibLibrary& Xlib() { return **LoadXlib(); }

}  // namespace talvor::x11
