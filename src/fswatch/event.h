#pragma once

// What a watcher reports: a path and the operations seen on it, named as Go's fsnotify names them.

#include <cstdint>
#include <string>

namespace talvor::fswatch {

// Operation bits of an event (fsnotify's Op values).
enum Op : uint32_t {
  kCreate = 1u << 0,  // a new entry appeared at the path (created, or renamed/moved onto it)
  kWrite = 1u << 1,   // the file was written, or closed after being opened for writing
  kRemove = 1u << 2,  // the entry was deleted
  kRename = 1u << 3,  // the entry was renamed or moved away from the path
  kChmod = 1u << 4,   // attributes changed (mode, owner, times, link count)
};

struct Event {
  std::string path;  // the watched file's path, or a watched directory joined with the entry name
  uint32_t ops = 0;

  bool Has(Op op) const { return (ops & op) != 0; }
};

// fsnotify's Op.String: "CREATE|WRITE", in the order CREATE, REMOVE, WRITE, RENAME, CHMOD;
// "[no events]" for none.
std::string OpString(uint32_t ops);

}  // namespace talvor::fswatch
