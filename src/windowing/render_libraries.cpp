#include "windowing/render_libraries.h"

#include "base/shared_library.h"

namespace talvor::windowing {

base::Result<const PangoLibrary*> LoadPangoFrom(std::initializer_list<const char*> sonames) {
  auto libs = base::SharedLibraries::Open("pango", sonames);
  if (!libs.ok()) return libs.error();
  auto* lib = new PangoLibrary;  // kept for the life of the process, as the libraries are
#define TALVOR_RENDER_BIND(name) libs->Bind(#name, lib->name);
  TALVOR_PANGO_FUNCTIONS(TALVOR_RENDER_BIND)
  if (base::Error err = libs->Complete()) {
    delete lib;
    return err;
  }
  return static_cast<const PangoLibrary*>(lib);
}

base::Result<const RsvgLibrary*> LoadRsvgFrom(std::initializer_list<const char*> sonames) {
  auto libs = base::SharedLibraries::Open("librsvg", sonames);
  if (!libs.ok()) return libs.error();
  auto* lib = new RsvgLibrary;
  TALVOR_RSVG_FUNCTIONS(TALVOR_RENDER_BIND)
#undef TALVOR_RENDER_BIND
  if (base::Error err = libs->Complete()) {
    delete lib;
    return err;
  }
  return static_cast<const RsvgLibrary*>(lib);
}

// pango's own libraries bring GObject, where g_object_unref is found.
base::Result<const PangoLibrary*> LoadPango() {
  static const base::Result<const PangoLibrary*> loaded =
      LoadPangoFrom({"libpangocairo-1.0.so.0", "libpango-1.0.so.0"});
  return loaded;
}

base::Result<const RsvgLibrary*> LoadRsvg() {
  static const base::Result<const RsvgLibrary*> loaded = LoadRsvgFrom({"librsvg-2.so.2"});
  return loaded;
}

const PangoLibrary& Pango() { return **LoadPango(); }
const RsvgLibrary& Rsvg() { return **LoadRsvg(); }

}  // namespace talvor::windowing
