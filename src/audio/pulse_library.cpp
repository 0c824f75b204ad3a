#include "audio/pulse_library.h"

#include "base/shared_library.h"

namespace talvor::audio::pulse {

base::Result<const PulseLibrary*> LoadPulseFrom(std::initializer_list<const char*> sonames) {
  auto libs = base::SharedLibraries::Open("libpulse", sonames);
  if (!libs.ok()) return libs.error();
  auto* lib = new PulseLibrary;  // kept for the life of the process, as the library is
#define TALVOR_PULSE_BIND(name) libs->Bind(#name, lib->name);
  TALVOR_PULSE_FUNCTIONS(TALVOR_PULSE_BIND)
#undef TALVOR_PULSE_BIND
  if (base::Error err = libs->Complete()) {
    delete lib;
    return err;
  }
  return static_cast<const PulseLibrary*>(lib);
}

base::Result<const PulseLibrary*> LoadPulse() {
  static const base::Result<const PulseLibrary*> loaded = LoadPulseFrom({"libpulse.so.0"});
  return loaded;
}

const PulseLibrary& Pa() { return **LoadPulse(); }

}  // namespace talvor::audio::pulse
