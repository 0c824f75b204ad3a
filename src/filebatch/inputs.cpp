/*
 * Expands file and folder arguments into absolute paths of supported media. Each argument is made
 * absolute and stat'ed; files are added directly and folders are walked, all through one shared
 * filter-and-dedupe step. The whole list is then sorted by path.
 */
#include "filebatch/inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "audiofile/audiofile.h"
#include "base/filepath.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "base/walk.h"

namespace talvor::filebatch {

base::Result<std::vector<ExpandedInput>> ExpandInputSpecs(const std::vector<std::string>& args) {
  return ExpandInputSpecs(args, audiofile::FFmpegAvailable());
}

base::Result<std::vector<ExpandedInput>> ExpandInputSpecs(const std::vector<std::string>& args,
                                                          bool ffmpeg_available) {
  std::vector<ExpandedInput> out;
  std::unordered_set<std::string> seen;
  // The support check runs before the dedupe, so an unsupported path is never recorded; a path
  // already seen keeps the RelativePath it was first added with.
  auto add = [&](const std::string& path, std::string rel) {
    if (!audiofile::IsSupportedPathWithFFmpeg(path, ffmpeg_available)) return;
    if (!seen.insert(path).second) return;
    out.push_back(ExpandedInput{path, std::move(rel)});
  };
  for (const std::string& arg : args) {
    // Only all-space arguments are skipped; others stay untrimmed, so " a.mp3" resolves to a name
    // with a leading space.
    if (base::TrimSpace(arg).empty()) continue;
    auto abs = base::filepath::Abs(arg);
    if (!abs.ok()) return abs.error();
    struct stat st {};
    if (::stat(abs->c_str(), &st) != 0) return base::PathError("stat", *abs, errno);
    if (!S_ISDIR(st.st_mode)) {
      add(*abs, base::filepath::Base(*abs));
      continue;
    }
    const std::string& root = *abs;
    base::Error err = base::Walk(
        root, [&](const std::string& path, const base::FileInfo* info, const base::Error& e) -> base::Error {
          // An error handed in by the walk ends the walk before info is read.
          if (e) return e;
          if (info->IsDir()) return {};
          auto rel = base::filepath::Rel(root, path);
          if (!rel.ok()) return rel.error();
          add(path, std::move(rel).value());  // "/" is the only separator here
          return {};
        });
    if (err) return err;
  }
  // Sorting after all arguments makes the output order independent of argument order.
  std::sort(out.begin(), out.end(),
            [](const ExpandedInput& a, const ExpandedInput& b) { return a.Path < b.Path; });
  return out;
}

base::Result<std::vector<std::string>> ExpandInputs(const std::vector<std::string>& args) {
  auto specs = ExpandInputSpecs(args);
  if (!specs.ok()) return specs.error();
  std::vector<std::string> paths;
  paths.reserve(specs->size());
  for (ExpandedInput& s : *specs) paths.push_back(std::move(s.Path));
  return paths;
}

}  // namespace talvor::filebatch
