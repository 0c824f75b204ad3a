#include "localapi/http_module.h"

#include "base/executable.h"
#include "base/filepath.h"
#include "base/shared_library.h"

// Defined only where the HTTP code is linked in; elsewhere the reference stays null.
extern "C" const talvor::localapi::backend::Module* talvor_localapi_http_v1() __attribute__((weak));

namespace talvor::localapi {
namespace {

using EntryFunc = const backend::Module* (*)();

base::Result<const backend::Module*> ModuleBesideExecutable() {
  auto self = base::Executable();
  if (!self.ok()) return base::Errorf("localapi: HTTP module: {}", self.error());
  return LoadHTTPModule(base::filepath::Join(base::filepath::Dir(*self), backend::kModuleFile));
}

}  // namespace

base::Result<const backend::Module*> LoadHTTPModule(const std::string& path) {
  // The entry point is called once here; the library stays open (SharedLibraries never closes).
  auto libs = base::SharedLibraries::Open("localapi: HTTP module", {path.c_str()});
  if (!libs.ok()) return libs.error();
  EntryFunc get = nullptr;
  libs->Bind(backend::kEntryPoint, get);
  if (base::Error err = libs->Complete()) return err;
  const backend::Module* module = get();
  if (module == nullptr || module->start == nullptr) {
    return base::Errorf("localapi: HTTP module: {} has no server", path);
  }
  return module;
}

base::Result<const backend::Module*> HTTPModule() {
  if (talvor_localapi_http_v1 != nullptr) return talvor_localapi_http_v1();
  static const base::Result<const backend::Module*> loaded = ModuleBesideExecutable();
  return loaded;
}

}  // namespace talvor::localapi
