/*
 * Loads the four libav libraries by the sonames of the major versions compiled against, in
 * dependency order, and binds each function named in TALVOR_AV_FUNCTIONS into an AvLibrary table;
 * the result is made once and handed out by every later call.
 */
#include "audiofile/av_library.h"

#include "base/shared_library.h"

namespace talvor::audiofile {
namespace {

// Expands to "lib" name ".so." and the stringified major, as in "libavutil.so." followed by that
// number.
#define TALVOR_SONAME(lib, major) "lib" lib ".so." AV_STRINGIFY(major)

base::Result<const AvLibrary*> Load() {
  // Dependencies first, so each library finds what it needs already loaded.
  return base::LoadTable<AvLibrary>("avfoundation: media libraries unavailable",
                                    {TALVOR_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
                                     TALVOR_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
                                     TALVOR_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
                                     TALVOR_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)},
                                    [](base::SharedLibraries& libs, AvLibrary& lib) {
#define TALVOR_AV_RESOLVE(name) libs.Bind(#name, lib.name);
                                      TALVOR_AV_FUNCTIONS(TALVOR_AV_RESOLVE)
#undef TALVOR_AV_RESOLVE
                                    });
}

}  // namespace

base::Result<const AvLibrary*> LoadAvLibrary() {
  // A function-local static is initialised once even across threads, so a failed load is also kept
  // and returned again.
  static const base::Result<const AvLibrary*> loaded = Load();
  return loaded;
}

}  // namespace talvor::audiofile
