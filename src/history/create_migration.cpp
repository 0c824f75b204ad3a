/*
 * Adds numbered SQL migration files to a directory. CreateMigration checks the name, and checks
 * that the fixed source directory exists and is a directory. It then calls CreateSequentialSQL,
 * which holds one process-wide mutex while it scans the directory for the highest migration
 * version, names the new file one above it and writes the up/down template without replacing any
 * existing file. Both entry points check the name, so CreateSequentialSQL can also be called
 * directly.
 */
#include "history/create_migration.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "base/filepath.h"
#include "base/log.h"
#include "base/oserror.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "dbmigrate/parse.h"
#include "store/private_files.h"

namespace talvor::history {
namespace {

// Source files, not user data: readable by everyone.
constexpr mode_t kSourceFileMode = 0644;

// A function-local static, built on first use. It serialises the scan and the write only among
// callers in this process, so two threads cannot both pick the same next number.
std::mutex& CreateMutex() {
  static std::mutex mu;
  return mu;
}

// Rejects '/', '\' and '..' anywhere in the name, so 'x..y' fails too although it names no parent
// directory.
base::Error CheckName(std::string_view name) {
  if (base::ContainsAny(name, "/\\") || base::Contains(name, "..")) {
    return base::Errorf("invalid migration name {}: it must not name a path",
                        base::Quote(name));
  }
  return {};
}

// The highest version among the directory's migration files; 0 when there is none.
base::Result<std::int64_t> HighestVersion(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return base::PathError("open", dir, errno);
  std::int64_t highest = 0;
  // Names without the .sql suffix, such as README.md, are skipped, and so are names that
  // VersionFromFileName rejects; neither fails the scan.
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (!base::HasSuffix(name, ".sql")) continue;
    if (auto v = dbmigrate::VersionFromFileName(name); v.ok()) highest = std::max(highest, *v);
  }
  ::closedir(d);
  return highest;
}

// The dbmigrate marker lines around two placeholder SELECT statements, with a blank line before
// the down section.
std::string Template() {
  return fmt::format("{}\nSELECT 'up SQL query';\n\n{}\nSELECT 'down SQL query';\n",
                     dbmigrate::kUpMarker, dbmigrate::kDownMarker);
}

}  // namespace

// Walks the name rune by rune, copying letters and digits whole and counting every other rune in
// pending. A '_' goes in only before a word rune that follows such a run, and only once something
// has been copied, so leading runs vanish. Example: in '  add   tags' the two leading spaces add
// nothing and the three inner ones add one '_', giving 'add_tags'. Lower-casing happens once, at
// the end.
std::string MigrationSnakeCase(std::string_view name) {
  std::string out;
  std::size_t pending = 0;  // characters since the last letter or digit
  std::string_view rest = name;
  while (!rest.empty()) {
    base::Decoded d = base::DecodeRune(rest);
    const bool word = base::IsLetter(d.rune) || base::IsDigit(d.rune);
    if (word) {
      if (pending > 0 && !out.empty()) out.push_back('_');
      pending = 0;
      out.append(rest.substr(0, d.width));
    } else {
      ++pending;
    }
    rest.remove_prefix(d.width);
  }
  // A trailing run adds '_' only when it is exactly one rune long: 'add-tags!' ends as
  // 'add_tags_', 'add tags!!' as 'add_tags'.
  if (pending == 1 && !out.empty()) out.push_back('_');
  return base::ToLower(out);
}

base::Result<std::string> CreateSequentialSQL(std::string_view dir_view, std::string_view name) {
  TALVOR_RETURN_IF_ERROR(CheckName(name));
  const std::string dir(dir_view);
  // Held across the scan and the write, so the number picked stays the next free one until its
  // file exists.
  std::lock_guard lock(CreateMutex());
  TALVOR_ASSIGN_OR_RETURN(std::int64_t highest, HighestVersion(dir));
  // {:05d} pads to at least five digits, so highest 5 gives '00006_<name>.sql'. From 100000 on,
  // the number simply grows longer.
  const std::string path =
      base::filepath::Join(dir, fmt::format("{:05d}_{}.sql", highest + 1, MigrationSnakeCase(name)));

  // Errors are sorted by kind. One that is not a system error from 'open' is reported as a
  // template failure. EEXIST keeps the error as the cause under a 'file already exists' message,
  // and other open errors are wrapped with their text.
  if (base::Error err = store::WriteNewFile(path, Template(), kSourceFileMode, /*sync=*/false)) {
    const auto* sys = base::As<base::SysError>(err);
    if (sys == nullptr || sys->op != "open") return base::Errorf("failed to execute tmpl: {}", err);
    if (sys->code == EEXIST) {
      return base::Error::WithCause("failed to create migration file: file already exists", err);
    }
    return base::Errorf("failed to create migration file: {}", err);
  }
  base::Logf("Created new file: {}", path);
  return path;
}

base::Result<std::string> CreateMigration(std::string_view name) {
  TALVOR_RETURN_IF_ERROR(CheckName(name));
  const std::string dir(kMigrationSourceDir);
  struct stat st;
  // A missing directory gives the stat error with its errno, so callers can test for not-exist; an
  // existing non-directory reports ENOTDIR.
  if (::stat(dir.c_str(), &st) != 0) return base::PathError("stat", dir, errno);
  if (!S_ISDIR(st.st_mode)) return base::PathError("stat", dir, ENOTDIR);
  return CreateSequentialSQL(dir, name);
}

}  // namespace talvor::history
