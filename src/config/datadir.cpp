#include "config/datadir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <span>
#include <vector>

#include "base/filepath.h"
#include "base/oserror.h"
#include "base/user_dirs.h"
#include "store/private_files.h"

namespace talvor::config {
namespace {

namespace fp = base::filepath;

constexpr std::array<std::string_view, 5> kSettingsFiles = {
    "config.yaml", "config.last-good.yaml", "community-assets.json",
    "community-assets.last-good.json", "state.json"};
// The database and SQLite's side files: moved as one or not at all.
constexpr std::array<std::string_view, 4> kHistoryFiles = {"history.db", "history.db-shm",
                                                           "history.db-wal", "history.db-journal"};
constexpr std::string_view kLogFile = "talvor.log";
constexpr std::string_view kInvalidConfigPattern = "config.invalid-*.yaml";

struct Move {
  std::string src;
  std::string dst;
  std::string tmp;  // the copy being written, across volumes
  bool renamed = false;
};

// Copies src to a fresh temporary name beside dst, with src's permission bits, and syncs it.
// Nothing is left under dst's own name until the whole copy is there.
base::Error CopyToTemp(Move& m) {
  int in = ::open(m.src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return base::Errorf("open {}: {}", m.src, base::PathError("open", m.src, errno));
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    base::Error err = base::Errorf("stat {}: {}", m.src, base::PathError("stat", m.src, errno));
    ::close(in);
    return err;
  }
  auto temp = store::CreateTempFile(fp::Dir(m.dst), fp::Base(m.dst), st.st_mode & 07777);
  if (!temp.ok()) {
    ::close(in);
    return base::Errorf("create {}: {}", m.dst, temp.error());
  }
  const int out = temp->fd.get();
  m.tmp = temp->path;
  base::Error err;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = base::PathError("read", m.src, errno);
      break;
    }
    if (n == 0) break;
    err = store::WriteAll(out, std::string_view(buf, static_cast<std::size_t>(n)), m.tmp);
    if (err) break;
  }
  if (!err && ::fsync(out) != 0) err = base::PathError("sync", m.tmp, errno);
  ::close(in);
  temp->fd.reset();
  if (err) return base::Errorf("copy {} to {}: {}", m.src, m.dst, err);
  return {};
}

// Moves the files as one: by rename, else by copying each and then removing the sources. On a
// failure every file that had moved goes back and no copy is left. Nothing in the data directory
// is ever replaced: a file that appeared there since the check stops the move, which then counts
// as done (the data directory's files win).
base::Error MoveAll(std::vector<Move>& moves) {
  std::size_t i = 0;
  base::Error err;
  for (; i < moves.size(); ++i) {
    err = store::RenameNoReplace(moves[i].src, moves[i].dst);
    if (err) break;
    moves[i].renamed = true;
  }
  if (i == moves.size()) return {};

  bool taken = base::IsExist(err);
  err = {};
  for (std::size_t k = i; k < moves.size() && !err && !taken; ++k) err = CopyToTemp(moves[k]);
  if (!err && !taken) {
    for (std::size_t k = i; k < moves.size() && !err; ++k) {
      err = store::RenameNoReplace(moves[k].tmp, moves[k].dst);
      if (err) {
        taken = base::IsExist(err);
      } else {
        moves[k].tmp.clear();
        moves[k].renamed = true;
      }
    }
  }
  if (err || taken) {
    for (Move& m : moves) {
      if (!m.tmp.empty()) ::unlink(m.tmp.c_str());
      if (!m.renamed) continue;
      // A renamed file goes back; a copied one is simply dropped, its source is still there.
      if (&m < &moves[i]) {
        ::rename(m.dst.c_str(), m.src.c_str());
      } else {
        ::unlink(m.dst.c_str());
      }
    }
    return taken ? base::Error() : err;
  }
  for (std::size_t k = i; k < moves.size(); ++k) {
    if (::unlink(moves[k].src.c_str()) != 0 && errno != ENOENT) {
      return base::Errorf("remove legacy file {}: {}", moves[k].src,
                          base::PathError("remove", moves[k].src, errno));
    }
  }
  return {};
}

// Whether something is at the path; a failure other than absence is "stat <path>: <cause>".
base::Result<bool> Present(const std::string& path) {
  auto exists = base::PathExists(path);
  if (!exists.ok()) return base::Errorf("stat {}: {}", path, exists.error());
  return *exists;
}

// Moves the present members of a group when the data directory holds none of them.
base::Error MoveGroupIfNeeded(const std::string& legacy, const std::string& data,
                              std::span<const std::string_view> names,
                              const std::function<void()>& before_move) {
  std::vector<Move> moves;
  for (std::string_view name : names) {
    std::string src = fp::Join(legacy, name);
    TALVOR_ASSIGN_OR_RETURN(bool present, Present(src));
    if (present) moves.push_back(Move{src, fp::Join(data, name), {}, false});
  }
  if (moves.empty()) return {};
  for (std::string_view name : names) {
    TALVOR_ASSIGN_OR_RETURN(bool taken, Present(fp::Join(data, name)));
    if (taken) return {};  // the data directory's files win
  }
  if (before_move) before_move();
  return MoveAll(moves);
}

base::Error MoveFileIfNeeded(const std::string& legacy, const std::string& data,
                             std::string_view name, const std::function<void()>& before_move) {
  const std::string_view one[] = {name};
  return MoveGroupIfNeeded(legacy, data, one, before_move);
}

base::Result<std::vector<std::string>> InvalidConfigBackups(const std::string& legacy) {
  DIR* dir = ::opendir(legacy.c_str());
  if (!dir) {
    return base::Errorf("glob invalid config backups: {}", base::PathError("open", legacy, errno));
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    auto matched = fp::Match(kInvalidConfigPattern, e->d_name);
    if (matched.ok() && *matched) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

base::Result<std::string> HomeDir() {
  auto home = base::UserHomeDir();
  if (!home.ok()) return base::Errorf("resolve home dir: {}", home.error());
  return home;
}

base::Result<std::string> DefaultDataDir() {
  TALVOR_ASSIGN_OR_RETURN(std::string home, HomeDir());
  return fp::Join(home, "Library", "Application Support/Talvor");
}

base::Result<std::string> LegacyDataDir() {
  TALVOR_ASSIGN_OR_RETURN(std::string home, HomeDir());
  return fp::Join(home, ".config", "talvor");
}

base::Result<std::string> DefaultConfigPath() {
  TALVOR_ASSIGN_OR_RETURN(std::string dir, DefaultDataDir());
  return fp::Join(dir, "config.yaml");
}

base::Result<std::string> DefaultModelsDir() {
  TALVOR_ASSIGN_OR_RETURN(std::string dir, LegacyDataDir());
  return fp::Join(dir, "models");
}

base::Result<std::string> PrepareDefaultStorage() {
  TALVOR_RETURN_IF_ERROR(MigrateLegacyStorage());
  return DefaultConfigPath();
}

base::Error MigrateLegacyStorage() {
  TALVOR_ASSIGN_OR_RETURN(std::string legacy, LegacyDataDir());
  TALVOR_ASSIGN_OR_RETURN(std::string data, DefaultDataDir());
  return MigrateStorage(legacy, data);
}

base::Error MigrateStorage(std::string_view legacy_dir, std::string_view data_dir) {
  return MigrateStorage(legacy_dir, data_dir, {});
}

base::Error MigrateStorage(std::string_view legacy_view, std::string_view data_view,
                           const std::function<void()>& before_move) {
  std::string legacy(legacy_view), data(data_view);
  if (fp::Clean(legacy) == fp::Clean(data)) return {};
  struct stat st {};
  if (::stat(legacy.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return base::Errorf("stat legacy dir: {}", base::PathError("stat", legacy, errno));
  }
  if (base::Error err = store::MkdirAll(data, 0755))
    return base::Errorf("create destination dir: {}", err);

  for (std::string_view name : kSettingsFiles) {
    TALVOR_RETURN_IF_ERROR(MoveFileIfNeeded(legacy, data, name, before_move));
  }
  TALVOR_RETURN_IF_ERROR(MoveGroupIfNeeded(legacy, data, kHistoryFiles, before_move));
  TALVOR_RETURN_IF_ERROR(MoveFileIfNeeded(legacy, data, kLogFile, before_move));

  TALVOR_ASSIGN_OR_RETURN(std::vector<std::string> backups, InvalidConfigBackups(legacy));
  for (const std::string& name : backups)
    TALVOR_RETURN_IF_ERROR(MoveFileIfNeeded(legacy, data, name, before_move));
  return {};
}

}  // namespace talvor::config
