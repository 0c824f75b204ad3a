#pragma once

// Shared libraries opened at run time, for facilities only some commands use: a library the
// executable links is mapped and relocated at every start, with all it depends on, whether the
// command needs it or not. A package keeps the functions it calls in a table of pointers typed
// after the library's own declarations (an X-macro list of names), fills it with Bind, and asks
// Complete whether every name was found.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace talvor::base {

class SharedLibraries {
 public:
  // Opens each soname in order (dependencies first), never closed again. The first that cannot
  // be opened fails the whole set: "<what>: cannot load <soname>: <the loader's reason>".
  static Result<SharedLibraries> Open(std::string_view what,
                                      std::initializer_list<const char*> sonames);

  // Makes later Opens of `soname` fail as if it were not installed ("refused"), for tests of the
  // layers' fallbacks on a machine that has every library. Tables already loaded stay.
  static void RefuseForTesting(std::string soname);

  // The symbol from the first library that has it; nullptr when none has.
  void* Find(const char* symbol) const;

  // Points `slot` at the symbol `name`; a name not found is remembered for Complete.
  template <class Fn>
  void Bind(const char* name, Fn& slot) {
    slot = reinterpret_cast<Fn>(Find(name));
    if (slot == nullptr && missing_.empty()) missing_ = name;
  }

  // Fails with "<what>: <first soname> lacks <name>" when a bound name was not found: a table
  // with holes is refused whole rather than crashing on its first call.
  Error Complete() const;

 private:
  std::string what_;
  std::vector<std::string> sonames_;
  std::vector<void*> handles_;
  std::string missing_;
};

// Opens `sonames`, lets `bind_all(libs, table)` Bind every name of a new Table, and hands the
// table out only when it is complete. The table is kept for the life of the process, as the
// libraries are.
template <class Table, class BindAll>
Result<const Table*> LoadTable(std::string_view what, std::initializer_list<const char*> sonames,
                               BindAll bind_all) {
  auto libs = SharedLibraries::Open(what, sonames);
  if (!libs.ok()) return libs.error();
  auto table = std::make_unique<Table>();
  bind_all(*libs, *table);
  if (Error err = libs->Complete()) return err;
  return static_cast<const Table*>(table.release());
}

}  // namespace talvor::base
