/*
 * Binds each function named in TALVOR_PULSE_FUNCTIONS from libpulse into a table of pointers. The
 * system library's load result is cached once for the process.
 */
#include "audio/pulse_library.h"

#include "base/shared_library.h"

namespace talvor::audio::pulse {

base::Result<const PulseLibrary*> LoadPulseFrom(std::initializer_list<const char*> sonames) {
  return base::LoadTable<PulseLibrary>("libpulse", sonames,
                                       [](base::SharedLibraries& libs, PulseLibrary& lib) {
// Each function name becomes one Bind of its string to the field of the same name.
#define TALVOR_PULSE_BIND(name) libs.Bind(#name, lib.name);
                                         TALVOR_PULSE_FUNCTIONS(TALVOR_PULSE_BIND)
#undef TALVOR_PULSE_BIND
                                       });
}

base::Result<const PulseLibrary*> LoadPulse() {
  // The cached result is the table or the error, and later calls get the same one.
  static const base::Result<const PulseLibrary*> loaded = LoadPulseFrom({"libpulse.so.0"});
  return loaded;
}

// This dereferences the result and then the pointer, so it is valid only after a successful load.
const PulseLibrary& Pa() { return **LoadPulse(); }

}  // namespace talvor::audio::pulse
