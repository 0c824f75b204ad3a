/*
 * Reads, writes and repairs the installed-package file and its last-good copy. Every access goes
 * through ReadSealed or WriteSealed, which use the community-assets key account and file kind.
 * DecodeCommunityAssets parses and then normalises; EncodeCommunityAssets serialises. Loading
 * tries the primary file, then the backup, then no packages, and reseals a plain file that decodes
 * under the primary file's lock. UpdateCommunityAssets takes that lock first, rereads the primary,
 * applies the change, normalises, and writes the primary before the backup, so changes from
 * several threads or processes are serialised.
 */
#include "config/community_assets.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "base/filepath.h"
#include "base/json.h"
#include "base/json_reader.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "config/community_assets_lock.h"
#include "config/envelope.h"
#include "config/package_json.h"
#include "config/rule_packages.h"

namespace talvor::config {
namespace {

using base::json::ObjectReader;
using base::json::Value;

// kTakeLock is for callers holding no lock, so a reseal takes one. kLockHeld is for
// UpdateCommunityAssets, which already holds the lock; acquiring again there would block on the
// non-recursive process mutex its own thread holds.
enum class WriteBack { kTakeLock, kLockHeld };

// The result carries the opened content and whether the file was plain rather than sealed.
base::Result<SecureFileContent> ReadSealed(const std::string& path, CredentialStore* store) {
  return ReadSecureFile(path, store, kCommunityAssetsKeyAccount, kCommunityAssetsFileKind);
}

base::Error WriteSealed(const std::string& path, CredentialStore* store, std::string_view bytes,
                        bool atomic) {
  return WriteSecureFile(path, store, kCommunityAssetsKeyAccount, kCommunityAssetsFileKind, bytes,
                         atomic);
}

// Every writer of either file holds the lock of the primary file, the backup's writers too.
std::string LockPathFor(const std::string& path) {
  // Example: for dir/community-assets.last-good.json this gives dir/community-assets.json, so
  // resealing the backup serialises with package changes.
  return base::filepath::Join(base::filepath::Dir(path), kCommunityAssetsFileName);
}

// Seals a plain file that has just decoded. Another process may be changing packages; under
// the lock the file is written only when it still holds what was read, so its change stands.
base::Error SealPlainFile(const std::string& path, CredentialStore* store,
                          const std::string& plain, const CommunityAssets& assets, WriteBack mode) {
  // Encoding happens before any lock is taken, so an encode failure returns without locking.
  auto bytes = EncodeCommunityAssets(assets);
  if (!bytes.ok()) return base::Errorf("marshal community assets: {}", bytes.error());
  std::optional<CommunityAssetsLock> lock;
  if (mode == WriteBack::kTakeLock) {
    auto acquired = CommunityAssetsLock::Acquire(LockPathFor(path));
    if (!acquired.ok()) return base::Errorf("encrypt community assets: {}", acquired.error());
    lock.emplace(std::move(acquired).value());
    // Rereads under the lock. A read error, a file that is now sealed, or content that differs
    // from `plain` all return success without writing, leaving the other writer's file in place.
    // The caller still gets the assets it decoded earlier.
    auto again = ReadSealed(path, store);
    if (!again.ok() || !again->plain || again->content != plain) return {};
  }
  if (base::Error err = WriteSealed(path, store, *bytes, /*atomic=*/true)) {
    return base::Errorf("encrypt community assets: {}", err);
  }
  return {};
}

// `missing` is set only when the file does not exist; that case returns default assets with no
// error.
base::Result<CommunityAssets> ReadAssetsFile(const std::string& path, CredentialStore* store,
                                             WriteBack mode, bool* missing = nullptr) {
  auto read = ReadSealed(path, store);
  if (!read.ok()) {
    if (base::IsNotExist(read.error())) {
      if (missing) *missing = true;
      return CommunityAssets{};
    }
    return read.error();
  }
  // A decode error returns before any write-back, so a plain file that fails to decode is left as
  // it is.
  TALVOR_ASSIGN_OR_RETURN(CommunityAssets assets, DecodeCommunityAssets(read->content));
  // A plain file holding only whitespace is not resealed, which keeps a blank file blank.
  if (read->plain && !base::TrimSpace(read->content).empty()) {
    // A failed reseal fails the whole read, even though the assets decoded.
    TALVOR_RETURN_IF_ERROR(SealPlainFile(path, store, read->content, assets, mode));
  }
  return assets;
}

// Normalises and encodes once, so both files receive the same bytes. primary_written stays false
// until the primary write succeeds.
CommunityAssetsWriteResult WriteAssetsFiles(std::string_view dir, CredentialStore* store,
                                            const CommunityAssets& assets) {
  auto normalized = NormalizeCommunityAssets(assets);
  if (!normalized.ok()) return {false, normalized.error()};
  auto bytes = EncodeCommunityAssets(*normalized);
  if (!bytes.ok()) return {false, base::Errorf("marshal community assets: {}", bytes.error())};
  if (base::Error err = WriteSealed(base::filepath::Join(dir, kCommunityAssetsFileName), store,
                                    *bytes, /*atomic=*/true)) {
    return {false, base::Errorf("write community assets: {}", err)};
  }
  // Atomic: a write that fails half way must not destroy the copy that exists to survive one.
  if (base::Error err = WriteSealed(base::filepath::Join(dir, kCommunityAssetsLastGoodName), store,
                                    *bytes, /*atomic=*/true)) {
    // The primary file already holds the new content here, so the result reports it as written
    // alongside the backup error.
    return {true, base::Errorf("write community assets backup: {}", err)};
  }
  return {true, {}};
}

}  // namespace

base::Result<CommunityAssets> NormalizeCommunityAssets(const CommunityAssets& assets) {
  CommunityAssets out;
  // Example: version 0 becomes 1 and passes; version 2 gives "unsupported community assets schema
  // version 2".
  const std::int64_t version = assets.version == 0 ? kCommunityAssetsSchemaVersion : assets.version;
  if (version != kCommunityAssetsSchemaVersion) {
    return base::Errorf("unsupported community assets schema version {}", version);
  }
  // `out` is default-constructed, so its version is the schema version whatever the input held.
  TALVOR_ASSIGN_OR_RETURN(out.rule_packages, NormalizeInstalledRulePackages(assets.rule_packages));
  TALVOR_ASSIGN_OR_RETURN(out.mode_packages, NormalizeInstalledModePackages(assets.mode_packages));
  // Conflicts are checked on the normalised mode packages.
  TALVOR_RETURN_IF_ERROR(ValidateCommunityModePackageConflicts(out.mode_packages));
  return out;
}

base::Result<std::string> EncodeCommunityAssets(const CommunityAssets& assets) {
  Value v = Value::object();
  // The version is always written, while empty lists are left out. Assets with no packages
  // therefore encode to exactly kEmptyCommunityAssetsDocument.
  v["version"] = assets.version;
  if (!assets.rule_packages.empty()) {
    Value list = Value::array();
    for (const RulePackage& p : assets.rule_packages) list.push_back(ToJSON(p));
    v["rule_packages"] = std::move(list);
  }
  if (!assets.mode_packages.empty()) {
    Value list = Value::array();
    for (const CommunityModePackage& p : assets.mode_packages) list.push_back(ToJSON(p));
    v["mode_packages"] = std::move(list);
  }
  return base::json::MarshalIndentLine(v, "", "  ");
}

base::Result<CommunityAssets> DecodeCommunityAssets(std::string_view content) {
  // Blank content returns default assets without normalising.
  if (base::TrimSpace(content).empty()) return CommunityAssets{};
  // Version starts at 0 so that an object without "version" reads as 0, which normalising turns
  // into 1.
  CommunityAssets assets{.version = 0};
  TALVOR_RETURN_IF_ERROR(DecodeSingleObject(
      content, "invalid community assets JSON", "community assets JSON must contain a single object",
      [&assets](const Value& value) {
        // Finish reports the first problem the reader met, such as an unknown key or a value of
        // the wrong JSON type.
        ObjectReader r(value, "config.CommunityAssets");
        r.Field("version", assets.version);
        r.Records("rule_packages", "config.RulePackage", assets.rule_packages, ReadRulePackage);
        r.Records("mode_packages", "config.CommunityModePackage", assets.mode_packages,
                  ReadCommunityModePackage);
        return r.Finish();
      }));
  // Duplicate ids, missing names and mode conflicts are caught here, after decoding.
  return NormalizeCommunityAssets(assets);
}

Value ToJSON(const CommunityAssetsStatus& status) {
  Value v = Value::object();
  v["source"] = status.source;
  if (!status.message.empty()) v["message"] = status.message;
  return v;
}

base::Result<CommunityAssets> ReadCommunityAssetsFile(std::string_view path,
                                                      CredentialStore* store) {
  // Takes the lock itself, since no caller lock is held here.
  return ReadAssetsFile(std::string(path), store, WriteBack::kTakeLock);
}

// A missing primary already reads as no packages from ReadAssetsFile. The backup is consulted only
// when the primary exists and fails for another reason: bad JSON, an unsupported version, or an
// envelope the store cannot open.
LoadedCommunityAssets LoadCommunityAssets(std::string_view dir, CredentialStore* store) {
  auto primary = ReadCommunityAssetsFile(base::filepath::Join(dir, kCommunityAssetsFileName), store);
  if (primary.ok()) return {std::move(primary).value(), {}};
  // A missing copy is not a copy: saying the packages came from it would be wrong.
  const std::string backup_path = base::filepath::Join(dir, kCommunityAssetsLastGoodName);
  bool missing = false;
  // Resealing a plain backup locks the primary path through LockPathFor.
  auto backup = ReadAssetsFile(backup_path, store, WriteBack::kTakeLock, &missing);
  // A missing backup reads as empty assets with no error, so `missing` is what sends it to the
  // empty status.
  if (backup.ok() && !missing) {
    return {std::move(backup).value(),
            {std::string(kCommunityAssetsLastGood), std::string(kCommunityAssetsLastGoodMessage)}};
  }
  return {CommunityAssets{},
          {std::string(kCommunityAssetsEmpty), std::string(kCommunityAssetsEmptyMessage)}};
}

base::Error EnsureCommunityAssetsFile(std::string_view dir, CredentialStore* store) {
  const std::string path = base::filepath::Join(dir, kCommunityAssetsFileName);
  // The existence check is made without the lock; an existing file returns at once, even if it is
  // blank.
  TALVOR_ASSIGN_OR_RETURN(const bool exists, base::PathExists(path));
  if (exists) return {};
  auto lock = CommunityAssetsLock::Acquire(path);
  if (!lock.ok()) return lock.error();
  // Taking the lock made the file when it was still missing; one that holds anything by now
  // was written by a package change of another process.
  struct stat st {};
  // stat is taken after Acquire, which creates the file when it is missing. A size of 0 means
  // nobody has written it since.
  if (::stat(path.c_str(), &st) != 0) return base::PathError("stat", path, errno);
  if (st.st_size > 0) return {};
  // Written in place (atomic=false).
  return WriteSealed(path, store, kEmptyCommunityAssetsDocument, /*atomic=*/false);
}

// `change` edits a copy read under the lock. If it returns an error, nothing is written.
CommunityAssetsWriteResult UpdateCommunityAssets(
    std::string_view dir, CredentialStore* store,
    const std::function<base::Error(CommunityAssets&)>& change) {
  const std::string path = base::filepath::Join(dir, kCommunityAssetsFileName);
  auto lock = CommunityAssetsLock::Acquire(path);
  if (!lock.ok()) return {false, base::Errorf("lock community assets: {}", lock.error())};
  // kLockHeld: a reseal of a plain primary here must not try to take the lock again.
  auto current = ReadAssetsFile(path, store, WriteBack::kLockHeld);
  if (!current.ok()) {
    return {false, base::Errorf("{}: {}", kCommunityAssetsChangeRefusal, current.error())};
  }
  CommunityAssets next = std::move(current).value();
  if (base::Error err = change(next)) return {false, err};
  // `lock` lives until this function returns, so both writes happen under it.
  return WriteAssetsFiles(dir, store, next);
}

}  // namespace talvor::config
