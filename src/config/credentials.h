#pragma once

// The credential store: API keys and the file keys of the encrypted local files live here, not
// in the configuration files. On the Mac the store is the user's Keychain (service "Talvor"); on
// Linux sealed files outside the data directory; in test executables process memory.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace talvor::config {

inline constexpr std::string_view kCredentialService = "Talvor";

// Get's answer for an account without a value. Recognised by identity, also when wrapped.
extern const base::Error kErrCredentialNotFound;  // "credential not found"

// Every operation's answer on a platform that has no usable store. Callers treat it like a
// missing value where they fall back to other sources.
extern const base::Error kErrCredentialStoreUnsupported;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual base::Error Delete(std::string_view account) = 0;
  // The value with surrounding white space trimmed, or kErrCredentialNotFound.
  virtual base::Result<std::string> Get(std::string_view account) = 0;
  virtual base::Error Set(std::string_view account, std::string_view value) = 0;
};

// The per-process store used instead of the system's in test executables. Every operation
// holds its lock throughout.
class ProcessMemoryCredentialStore final : public CredentialStore {
 public:
  base::Error Delete(std::string_view account) override;
  base::Result<std::string> Get(std::string_view account) override;
  // Stores the value unchanged; an empty one is kept and reads as not found.
  base::Error Set(std::string_view account, std::string_view value) override;

 private:
  std::mutex mu_;
  std::map<std::string, std::string, std::less<>> values_;
};

// The platform's store: the Keychain on macOS, the sealed-file store on Linux, and otherwise
// one that answers kErrCredentialStoreUnsupported.
std::shared_ptr<CredentialStore> DefaultCredentialStore();

// The process's single in-memory store.
std::shared_ptr<ProcessMemoryCredentialStore> ProcessMemoryStore();

// The store every creator of a store uses (the configuration manager, the first-run writer, the
// file-key loader). Chosen once per process: the in-memory store when the executable's name
// ends in ".test", DefaultCredentialStore otherwise.
std::shared_ptr<CredentialStore> NewCredentialStore();

// Whether an executable started as `argv0` uses the in-memory store.
bool UsesMemoryStore(std::string_view argv0);

}  // namespace talvor::config
