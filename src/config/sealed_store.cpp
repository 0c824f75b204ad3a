#include "config/sealed_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/filepath.h"
#include "base/hash.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "config/aead.h"
#include "config/datadir.h"
#include "store/lock_file.h"
#include "store/private_files.h"
#include "store/read_file.h"

namespace talvor::config {
namespace {

namespace fp = base::filepath;

constexpr std::string_view kKeyFile = "keychain.key";
constexpr std::string_view kLockFile = "lock";
constexpr std::string_view kItemMagic = "TVK1";

// The store's lock: shared for readers, exclusive for writers. A missing directory is created
// only for writers.
base::Result<store::LockFile> LockStore(const std::string& dir, bool exclusive) {
  if (exclusive) TALVOR_RETURN_IF_ERROR(store::EnsurePrivateDir(dir));
  return store::LockFile::Acquire(fp::Join(dir, kLockFile), exclusive);
}

// The sealing key, or kErrCredentialNotFound when none has been made yet.
base::Result<std::string> LoadKey(const std::string& dir) {
  std::string path = fp::Join(dir, kKeyFile);
  auto text = store::ReadFile(path);
  if (!text.ok()) {
    if (base::IsNotExist(text.error())) return kErrCredentialNotFound;
    return text.error();
  }
  std::string key;
  if (!HexDecode(base::TrimSpace(*text), key) || key.size() != kAESKeySize) {
    return base::Errorf("{}: keychain key invalid", path);
  }
  return key;
}

// Called under the exclusive lock.
base::Result<std::string> LoadOrCreateKey(const std::string& dir) {
  auto key = LoadKey(dir);
  if (key.ok() || !base::Is(key.error(), kErrCredentialNotFound)) return key;
  TALVOR_ASSIGN_OR_RETURN(std::string fresh, RandomBytes(kAESKeySize));
  TALVOR_RETURN_IF_ERROR(
      store::WritePrivateFileAtomic(fp::Join(dir, kKeyFile), HexEncode(fresh) + "\n"));
  return fresh;
}

}  // namespace

base::Result<std::string> SealedStoreDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return fp::Join(xdg, "talvor-keychain");
  TALVOR_ASSIGN_OR_RETURN(const std::string home, HomeDir());
  return fp::Join(home, ".local/share/talvor-keychain");
}

SealedFileCredentialStore::SealedFileCredentialStore(std::string service)
    : service_(std::move(service)) {
  auto dir = SealedStoreDir();
  if (dir.ok()) {
    dir_ = *std::move(dir);
  } else {
    dir_err_ = dir.error();
  }
}

SealedFileCredentialStore::SealedFileCredentialStore(std::string dir, std::string service)
    : dir_(std::move(dir)), service_(std::move(service)) {}

std::string SealedFileCredentialStore::AdditionalData(std::string_view account) const {
  std::string aad = "talvor-keychain";
  aad.push_back('\0');
  aad.append(service_).push_back('\0');
  aad.append(account);
  return aad;
}

std::string SealedFileCredentialStore::ItemPath(std::string_view account) const {
  return fp::Join(dir_, base::Sha256Hex(AdditionalData(account)) + ".item");
}

base::Result<std::string> SealedFileCredentialStore::Get(std::string_view account) {
  auto fail = [&](const base::Error& err) {
    return base::Errorf("read {} credential from Keychain: {}", account, err);
  };
  if (dir_err_) return fail(dir_err_);
  struct stat st {};
  if (::stat(dir_.c_str(), &st) != 0 && errno == ENOENT) return kErrCredentialNotFound;

  base::Result<store::LockFile> lock = LockStore(dir_, false);
  if (!lock.ok()) return fail(lock.error());
  auto item = store::ReadFile(ItemPath(account));
  if (!item.ok()) {
    if (base::IsNotExist(item.error())) return kErrCredentialNotFound;
    return fail(item.error());
  }
  auto key = LoadKey(dir_);
  // An item without the key that sealed it cannot be read; it is not "missing".
  if (!key.ok())
    return fail(base::Is(key.error(), kErrCredentialNotFound)
                    ? base::NewError("keychain key missing")
                    : key.error());
  std::string_view data = *item;
  if (!base::HasPrefix(data, kItemMagic) || data.size() < kItemMagic.size() + kGCMNonceSize) {
    return fail(kErrAuthenticationFailed);
  }
  data.remove_prefix(kItemMagic.size());
  auto value = OpenGCM(*key, data.substr(0, kGCMNonceSize), data.substr(kGCMNonceSize),
                       AdditionalData(account));
  if (!value.ok()) return fail(value.error());
  return std::string(base::TrimSpace(*value));
}

base::Error SealedFileCredentialStore::Set(std::string_view account, std::string_view value) {
  if (base::TrimSpace(value).empty()) return base::NewError("credential value is empty");
  auto fail = [&](const base::Error& err) {
    return base::Errorf("save {} credential to Keychain: {}", account, err);
  };
  if (dir_err_) return fail(dir_err_);
  base::Result<store::LockFile> lock = LockStore(dir_, true);
  if (!lock.ok()) return fail(lock.error());
  auto key = LoadOrCreateKey(dir_);
  if (!key.ok()) return fail(key.error());
  auto nonce = RandomBytes(kGCMNonceSize);
  if (!nonce.ok()) return fail(nonce.error());
  auto sealed = SealGCM(*key, *nonce, value, AdditionalData(account));
  if (!sealed.ok()) return fail(sealed.error());
  std::string data;
  data.reserve(kItemMagic.size() + nonce->size() + sealed->size());
  data.append(kItemMagic).append(*nonce).append(*sealed);
  if (base::Error err = store::WritePrivateFileAtomic(ItemPath(account), data)) return fail(err);
  return {};
}

base::Error SealedFileCredentialStore::Delete(std::string_view account) {
  auto fail = [&](const base::Error& err) {
    return base::Errorf("delete {} credential from Keychain: {}", account, err);
  };
  if (dir_err_) return fail(dir_err_);
  struct stat st {};
  if (::stat(dir_.c_str(), &st) != 0 && errno == ENOENT) return {};
  base::Result<store::LockFile> lock = LockStore(dir_, true);
  if (!lock.ok()) return fail(lock.error());
  std::string path = ItemPath(account);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return fail(base::PathError("remove", path, errno));
  }
  return {};
}

}  // namespace talvor::config
