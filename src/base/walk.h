#pragma once

// Go's filepath.Walk: the tree at `root` in lexical order, the root first, each folder before
// what it holds. Entries are read with lstat, so symbolic links are reported as links and the
// folders they point to are never entered (a link loop ends). The callback decides what an
// error means: returning it ends the walk with it; kSkipDir skips a folder (or the rest of the
// folder holding a file); kSkipAll ends the walk without an error.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvor::base {

struct FileInfo {
  std::string name;  // the last element
  mode_t mode = 0;   // st_mode
  int64_t size = 0;
  bool IsDir() const;
  bool IsRegular() const;
  bool IsSymlink() const;
};

extern const Error kSkipDir;  // "skip this directory"
extern const Error kSkipAll;  // "skip everything and stop the walk"

// `info` is null when `err` says why the path could not be read with lstat; for a folder that
// could not be listed the callback is called once with its info and the listing's error.
using WalkFunc = std::function<Error(const std::string& path, const FileInfo* info, const Error& err)>;

Error Walk(std::string_view root, const WalkFunc& fn);

// lstat in Go's words: "lstat <path>: <reason>".
Error Lstat(const std::string& path, FileInfo& info);

}  // namespace talvor::base
