/*
 * Implements the in-process credential store and picks which store each process uses.
 * ProcessMemoryCredentialStore keeps values in a map guarded by one mutex, trimming on read so
 * that blank values read as missing. DefaultCredentialStore picks a platform store at compile
 * time. NewCredentialStore decides once per process, from the executable's name, whether every
 * caller gets the one shared in-memory store or a fresh platform store.
 */
#include "config/credentials.h"

#include <cerrno>
#include <cstdlib>

#include "base/filepath.h"
#include "base/strings.h"
#include "config/keychain_store.h"
#include "config/sealed_store.h"

namespace talvor::config {

const base::Error kErrCredentialNotFound = base::NewError("credential not found");
const base::Error kErrCredentialStoreUnsupported =
    base::NewError("credential store is not supported on this platform");

base::Error ProcessMemoryCredentialStore::Delete(std::string_view account) {
  std::lock_guard lock(mu_);
  // Deleting an account that was never set also returns no error.
  if (auto it = values_.find(account); it != values_.end()) values_.erase(it);
  return {};
}

base::Result<std::string> ProcessMemoryCredentialStore::Get(std::string_view account) {
  std::lock_guard lock(mu_);
  auto it = values_.find(account);
  if (it == values_.end()) return kErrCredentialNotFound;
  // Trimming happens on read, not in Set: a stored "  key\n" reads as "key", and a value of only
  // white space stays in the map but reads as not found.
  std::string_view value = base::TrimSpace(it->second);
  if (value.empty()) return kErrCredentialNotFound;
  return std::string(value);
}

base::Error ProcessMemoryCredentialStore::Set(std::string_view account, std::string_view value) {
  std::lock_guard lock(mu_);
  // Overwrites any earlier value for the account.
  values_.insert_or_assign(std::string(account), std::string(value));
  return {};
}

namespace {

class UnsupportedCredentialStore final : public CredentialStore {
 public:
  base::Error Delete(std::string_view) override { return kErrCredentialStoreUnsupported; }
  base::Result<std::string> Get(std::string_view) override {
    return kErrCredentialStoreUnsupported;
  }
  base::Error Set(std::string_view, std::string_view) override {
    return kErrCredentialStoreUnsupported;
  }
};

// The name by which the executable was started (argv[0]).
std::string_view ProgramName() {
#if defined(__APPLE__)
  const char* name = ::getprogname();
#else
  const char* name = program_invocation_name;
#endif
  // A null name becomes "", which does not end in ".test", so the process gets the platform store.
  return name ? name : "";
}

}  // namespace

std::shared_ptr<CredentialStore> DefaultCredentialStore() {
#if defined(__APPLE__)
  return std::make_shared<KeychainCredentialStore>();
#elif defined(__linux__)
  return std::make_shared<SealedFileCredentialStore>();
#else
  return std::make_shared<UnsupportedCredentialStore>();
#endif
}

std::shared_ptr<ProcessMemoryCredentialStore> ProcessMemoryStore() {
  // A function-local static is created on the first call, so every caller shares this one
  // instance.
  static const auto store = std::make_shared<ProcessMemoryCredentialStore>();
  return store;
}

bool UsesMemoryStore(std::string_view argv0) {
  // Only the last path component counts: "/x/y.test/talvor" gives "talvor" (false), and
  // "config.tests" does not end in ".test" (false).
  return base::HasSuffix(base::filepath::Base(argv0), ".test");
}

std::shared_ptr<CredentialStore> NewCredentialStore() {
  // Evaluated once per process, so later calls reuse the answer. Each call on the non-test path
  // still returns a new DefaultCredentialStore instance.
  static const bool memory = UsesMemoryStore(ProgramName());
  if (memory) return ProcessMemoryStore();
  return DefaultCredentialStore();
}

}  // namespace talvor::config
