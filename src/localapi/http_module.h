#pragma once

// Where the services' HTTP code comes from (http_backend.h): linked into the executable (the
// test executables link it), or else opened, once per process, from the module file next to
// the executable.

#include <string>

#include "base/result.h"
#include "localapi/http_backend.h"

namespace talvor::localapi {

// The linked code, or the module next to the executable; the load's failure ("localapi: HTTP
// module: cannot load <file>: <the loader's reason>") is kept and given to every caller.
base::Result<const backend::Module*> HTTPModule();

// Opens the module file at `path` and asks its entry point for the code.
base::Result<const backend::Module*> LoadHTTPModule(const std::string& path);

}  // namespace talvor::localapi
