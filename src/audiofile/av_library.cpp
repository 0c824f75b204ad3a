#include "audiofile/av_library.h"

#include <dlfcn.h>

#include <string>

#include "base/error.h"

namespace talvor::audiofile {
namespace {

#define TALVOR_SONAME(lib, major) "lib" lib ".so." AV_STRINGIFY(major)

base::Result<const AvLibrary*> Load() {
  // Dependencies first, so each library finds what it needs already loaded.
  const char* const names[] = {
      TALVOR_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
      TALVOR_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
      TALVOR_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
      TALVOR_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
  };
  void* handles[std::size(names)] = {};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    handles[i] = ::dlopen(names[i], RTLD_NOW | RTLD_LOCAL);
    if (!handles[i]) {
      const char* why = ::dlerror();
      return base::Errorf("avfoundation: media libraries unavailable: {}", why ? why : names[i]);
    }
  }
  auto* lib = new AvLibrary;  // kept for the life of the process, as the libraries are
  auto find = [&handles](const char* symbol) -> void* {
    for (void* h : handles) {
      if (void* p = ::dlsym(h, symbol)) return p;
    }
    return nullptr;
  };
  std::string missing;
#define TALVOR_AV_RESOLVE(name)                                          \
  lib->name = reinterpret_cast<decltype(lib->name)>(find(#name));        \
  if (!lib->name && missing.empty()) missing = #name;
  TALVOR_AV_FUNCTIONS(TALVOR_AV_RESOLVE)
#undef TALVOR_AV_RESOLVE
  if (!missing.empty()) {
    delete lib;
    return base::Errorf("avfoundation: media libraries unavailable: missing {}", missing);
  }
  return static_cast<const AvLibrary*>(lib);
}

}  // namespace

base::Result<const AvLibrary*> LoadAvLibrary() {
  static const base::Result<const AvLibrary*> loaded = Load();
  return loaded;
}

}  // namespace talvor::audiofile
