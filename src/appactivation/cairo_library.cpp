#include "appactivation/cairo_library.h"

#include "base/shared_library.h"

namespace talvor::appactivation {

base::Result<const CairoLibrary*> LoadCairoFrom(std::initializer_list<const char*> sonames) {
  return base::LoadTable<CairoLibrary>("cairo", sonames,
                                       [](base::SharedLibraries& libs, CairoLibrary& lib) {
#define TALVOR_CAIRO_BIND(name) libs.Bind(#name, lib.name);
                                         TALVOR_CAIRO_FUNCTIONS(TALVOR_CAIRO_BIND)
#undef TALVOR_CAIRO_BIND
                                       });
}

base::Result<const CairoLibrary*> LoadCairo() {
  static const base::Result<const CairoLibrary*> loaded = LoadCairoFrom({"libcairo.so.2"});
  return loaded;
}

const CairoLibrary& Cairo() { return **LoadCairo(); }

}  // namespace talvor::appactivation
