/*
 * Loads a set of shared libraries with dlopen and resolves symbols from them, with a process-wide
 * refusal list that tests fill to make chosen sonames fail as if absent. Open checks that list,
 * then opens each soname in order and stops at the first failure. Find tries the handles in
 * opening order, and Complete turns the first name Bind could not find into an error.
 */
#include "base/shared_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

namespace talvor::base {
namespace {

std::mutex refused_mu;
// Allocated on the first refusal and never freed; while it is null nothing is refused, and each
// Open costs only a lock and a null check.
std::vector<std::string>* refused = nullptr;  // set by tests only

bool Refused(std::string_view soname) {
  std::lock_guard lock(refused_mu);
  return refused != nullptr &&
         std::find(refused->begin(), refused->end(), soname) != refused->end();
}

}  // namespace

void SharedLibraries::RefuseForTesting(std::string soname) {
  std::lock_guard lock(refused_mu);
  if (refused == nullptr) refused = new std::vector<std::string>;
  refused->push_back(std::move(soname));
}

Result<SharedLibraries> SharedLibraries::Open(std::string_view what,
                                              std::initializer_list<const char*> sonames) {
  SharedLibraries libs;
  libs.what_ = what;
  for (const char* soname : sonames) {
    // Resolved in full now, so a library too old for a symbol it uses fails here, not mid-call.
    if (Refused(soname)) return Errorf("{}: cannot load {}: refused", what, soname);
    void* h = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
      // dlerror gives the loader's text for the last failure, or null when it has none.
      const char* why = ::dlerror();
      return Errorf("{}: cannot load {}: {}", what, soname, why ? why : "not found");
    }
    libs.sonames_.emplace_back(soname);
    libs.handles_.push_back(h);
  }
  return libs;
}

void* SharedLibraries::Find(const char* symbol) const {
  for (void* h : handles_) {
    // The first handle holding the symbol wins, so a name in an earlier library shadows the same
    // name in a later one.
    if (void* p = ::dlsym(h, symbol)) return p;
  }
  return nullptr;
}

Error SharedLibraries::Complete() const {
  if (missing_.empty()) return {};
  // The first soname names the set whichever library lacked the symbol, e.g. "maths: libm.so.6
  // lacks talvor_no_such_function".
  return Errorf("{}: {} lacks {}", what_, sonames_.empty() ? "no library" : sonames_.front(),
                missing_);
}

}  // namespace talvor::base
