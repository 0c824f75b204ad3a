/*
 * Walks a file tree depth first, calling a callback for each entry: Walk lstats the root, and
 * WalkOne lists each folder in sorted order, calls the callback for the folder, then lstats and
 * recurses into each child. The callback's return steers the walk: kSkipDir is absorbed by the
 * folder loop above it, other errors propagate, and Walk turns a leftover kSkipDir or kSkipAll
 * into success.
 */
#include "base/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "base/filepath.h"
#include "base/oserror.h"

namespace talvor::base {

const Error kSkipDir = NewError("skip this directory");
const Error kSkipAll = NewError("skip everything and stop the walk");

bool FileInfo::IsDir() const { return S_ISDIR(mode); }
bool FileInfo::IsRegular() const { return S_ISREG(mode); }
bool FileInfo::IsSymlink() const { return S_ISLNK(mode); }

Error Lstat(const std::string& path, FileInfo& info) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return PathError("lstat", path, errno);
  info.name = filepath::Base(path);
  info.mode = st.st_mode;
  info.size = st.st_size;
  return {};
}

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The sorted names in a folder (os.File.Readdirnames, then sort.Strings).
Error ReadDirNames(const std::string& path, std::vector<std::string>& names) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) return PathError("open", path, errno);
  for (;;) {
    // errno is cleared so that a null from readdir can tell the end of the listing (errno still 0)
    // from a failure.
    errno = 0;
    dirent* e = ::readdir(dir.get());
    if (!e) {
      if (errno != 0) return PathError("readdirent", path, errno);
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return {};
}

Error WalkOne(const std::string& path, const FileInfo& info, const WalkFunc& fn) {
  // A non-folder gets one callback, and whatever it returns, kSkipDir included, goes back to the
  // caller unchanged.
  if (!info.IsDir()) return fn(path, &info, {});
  std::vector<std::string> names;
  Error err = ReadDirNames(path, names);
  // The callback sees the folder even when listing failed, with that error; a listing failure or
  // any error it returns stops before the children.
  Error err1 = fn(path, &info, err);
  if (err || err1) return err1;
  for (const std::string& name : names) {
    const std::string child = filepath::Join(path, name);
    FileInfo child_info;
    if (Error lerr = Lstat(child, child_info)) {
      Error e = fn(child, nullptr, lerr);
      if (e && !Is(e, kSkipDir)) return e;
      continue;
    }
    Error e = WalkOne(child, child_info, fn);
    // kSkipDir from a child folder only skips that folder; from a file it ends this folder's loop,
    // and the loop one level up absorbs it.
    if (e && (!child_info.IsDir() || !Is(e, kSkipDir))) return e;
  }
  return {};
}

}  // namespace

Error Walk(std::string_view root_view, const WalkFunc& fn) {
  const std::string root(root_view);
  FileInfo info;
  Error err = Lstat(root, info);
  if (err) {
    err = fn(root, nullptr, err);
  } else {
    err = WalkOne(root, info, fn);
  }
  if (Is(err, kSkipDir) || Is(err, kSkipAll)) return {};
  return err;
}

}  // namespace talvor::base
