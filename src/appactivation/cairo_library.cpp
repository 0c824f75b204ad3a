#include "appactivation/cairo_library.h"

#include "base/shared_library.h"

namespace talvor::appactivation {

base::Result<const CairoLibrary*> LoadCairoFrom(std::initializer_list<const char*> sonames) {
  auto libs = base::SharedLibraries::Open("cairo", sonames);
  if (!libs.ok()) return libs.error();
  auto* lib = new CairoLibrary;  // kept for the life of the process, as the library is
#define TALVOR_CAIRO_BIND(name) libs->Bind(#name, lib->name);
  TALVOR_CAIRO_FUNCTIONS(TALVOR_CAIRO_BIND)
#undef TALVOR_CAIRO_BIND
  if (base::Error err = libs->Complete()) {
    delete lib;
    return err;
  }
  return static_cast<const CairoLibrary*>(lib);
}

base::Result<const CairoLibrary*> LoadCairo() {
  static const base::Result<const CairoLibrary*> loaded = LoadCairoFrom({"libcairo.so.2"});
  return loaded;
}

const CairoLibrary& Cairo() { return **LoadCairo(); }

}  // namespace talvor::appactivation
