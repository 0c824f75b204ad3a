/*
 * Keeps the history database's key in a credential store and loads or creates it when the database
 * opens. Get turns the store's not-found error into kErrHistoryKeyNotFound, so
 * LoadOrCreateHistoryKey can tell a missing key from a store that cannot be read. Only a missing
 * key with allow_create set leads to a fresh key, and that key is saved before it is returned.
 * Test executables get one shared in-memory store, chosen once per process; other processes get
 * the platform's store. Every failure in LoadOrCreateHistoryKey goes through HistoryKeyIssueError.
 */
#include "history/key_store.h"

#include <cerrno>
#include <cstdlib>

#include "base/hash.h"
#include "base/strings.h"
#include "config/aead.h"
#include "history/open_issue.h"

#if defined(__APPLE__)
#include "config/keychain_store.h"
#else
#include "config/sealed_store.h"
#endif

namespace talvor::history {

const base::Error kErrHistoryKeyNotFound = base::NewError("history key not found");
const base::Error kErrHistoryKeyInvalid = base::NewError("history key invalid");

base::Result<std::string> HistoryKeyStore::Get() const {
  auto value = credentials_->Get(kHistoryKeyAccount);
  if (value.ok()) return value;
  // Every other read error is wrapped, so callers see it as a failure and not as an absent key.
  if (base::Is(value.error(), config::kErrCredentialNotFound)) return kErrHistoryKeyNotFound;
  return base::Errorf("read history key from Keychain: {}", value.error());
}

base::Error HistoryKeyStore::Set(std::string_view key) const {
  if (base::TrimSpace(key).empty()) return base::NewError("history key value is empty");
  if (base::Error err = credentials_->Set(kHistoryKeyAccount, key)) {
    return base::Errorf("save history key to Keychain: {}", err);
  }
  return {};
}

namespace {

bool InTestExecutable() {
#if defined(__APPLE__)
  const char* name = ::getprogname();
#else
  const char* name = program_invocation_name;
#endif
  // A null program name is passed on as an empty string.
  return config::UsesMemoryStore(name ? name : "");
}

}  // namespace

std::shared_ptr<config::CredentialStore> HistoryCredentialStore() {
  // A function-local static, so the check runs once per process and every later call takes the
  // same branch.
  static const bool memory = InTestExecutable();
  if (memory) {
    // The history's own in-memory store, apart from the settings' one.
    static const auto store = std::make_shared<config::ProcessMemoryCredentialStore>();
    return store;
  }
#if defined(__APPLE__)
  // A new store object on each call, all naming the same service.
  return std::make_shared<config::KeychainCredentialStore>(std::string(kHistoryKeyService));
#else
  return std::make_shared<config::SealedFileCredentialStore>(std::string(kHistoryKeyService));
#endif
}

HistoryKeyStore DefaultHistoryKeyStore() { return HistoryKeyStore(HistoryCredentialStore()); }

base::Result<std::string> NormalizeHistoryKey(std::string_view text) {
  std::string_view key = base::TrimSpace(text);
  std::string bytes;
  // The length is checked before decoding: 63 or 65 digits fail at once, and 64 characters with a
  // non-hex one fail in HexDecode.
  if (key.size() != 2 * kHistoryKeyBytes || !base::HexDecode(key, bytes)) {
    return kErrHistoryKeyInvalid;
  }
  // Decoding and then encoding again gives lower case, e.g. "AB12…" comes back as "ab12…".
  return base::HexEncode(bytes);
}

base::Result<std::string> GenerateHistoryKey() {
  TALVOR_ASSIGN_OR_RETURN(std::string bytes, config::RandomBytes(kHistoryKeyBytes));
  return base::HexEncode(bytes);
}

base::Error HistoryKeyIssueError(std::string_view db_path, const base::Error& cause) {
  return WrapTypedOpenIssue(HistoryKeyUnavailableIssue(db_path),
                            base::Errorf("history key unavailable: {}", cause));
}

base::Result<std::string> LoadOrCreateHistoryKey(std::string_view db_path, bool allow_create,
                                                 const HistoryKeyStore& store) {
  auto stored = store.Get();
  if (stored.ok()) {
    auto key = NormalizeHistoryKey(*stored);
    // A stored key that is not 64 hexadecimal digits is reported, never replaced by a new one.
    if (!key.ok()) return HistoryKeyIssueError(db_path, key.error());
    return key;
  }
  // Any read error other than not-found, or a missing key when creation is not allowed, ends here.
  if (!base::Is(stored.error(), kErrHistoryKeyNotFound) || !allow_create) {
    return HistoryKeyIssueError(db_path, stored.error());
  }
  auto fresh = GenerateHistoryKey();
  if (!fresh.ok()) return HistoryKeyIssueError(db_path, fresh.error());
  // The new key is returned only after it is saved, so a failed save never yields a key the store
  // lacks.
  if (base::Error err = store.Set(*fresh)) return HistoryKeyIssueError(db_path, err);
  return fresh;
}

}  // namespace talvor::history
