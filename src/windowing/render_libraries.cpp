/*
 * Opens pango and librsvg and fills their function tables by binding each name in the X-macro
 * lists to the table member of the same name through base::LoadTable. LoadPango and LoadRsvg keep
 * their result in function-local statics, so later calls get the same table or error. Pango() and
 * Rsvg() dereference those results and need a load that succeeded.
 */
#include "windowing/render_libraries.h"

#include "base/shared_library.h"

namespace talvor::windowing {

base::Result<const PangoLibrary*> LoadPangoFrom(std::initializer_list<const char*> sonames) {
  return base::LoadTable<PangoLibrary>("pango", sonames,
                                       [](base::SharedLibraries& libs, PangoLibrary& lib) {
// Each X(name) expands to libs.Bind("name", lib.name), so a listed name must be both a symbol and
// a member.
#define TALVOR_RENDER_BIND(name) libs.Bind(#name, lib.name);
                                         TALVOR_PANGO_FUNCTIONS(TALVOR_RENDER_BIND)
#undef TALVOR_RENDER_BIND
                                       });
}

base::Result<const RsvgLibrary*> LoadRsvgFrom(std::initializer_list<const char*> sonames) {
  return base::LoadTable<RsvgLibrary>("librsvg", sonames,
                                      [](base::SharedLibraries& libs, RsvgLibrary& lib) {
#define TALVOR_RENDER_BIND(name) libs.Bind(#name, lib.name);
                                        TALVOR_RSVG_FUNCTIONS(TALVOR_RENDER_BIND)
#undef TALVOR_RENDER_BIND
                                      });
}

// pango's own libraries bring GObject, where g_object_unref is found.
base::Result<const PangoLibrary*> LoadPango() {
  // The static is initialised once, even with concurrent first callers.
  static const base::Result<const PangoLibrary*> loaded =
      LoadPangoFrom({"libpangocairo-1.0.so.0", "libpango-1.0.so.0"});
  return loaded;
}

base::Result<const RsvgLibrary*> LoadRsvg() {
  static const base::Result<const RsvgLibrary*> loaded = LoadRsvgFrom({"librsvg-2.so.2"});
  return loaded;
}

// Dereferencing assumes the load succeeded.
const PangoLibrary& Pango() { return **LoadPango(); }
const RsvgLibrary& Rsvg() { return **LoadRsvg(); }

}  // namespace talvor::windowing
