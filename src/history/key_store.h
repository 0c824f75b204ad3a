#pragma once

// The history database's key: 32 random bytes held as 64 lower-case hexadecimal digits, kept in
// the credential store under its own service ("Talvor History"), apart from the settings' keys.
// Test executables keep it in process memory.

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "config/credentials.h"

namespace talvor::history {

inline constexpr std::string_view kHistoryKeyService = "Talvor History";
inline constexpr std::string_view kHistoryKeyAccount = "history.db.v1";
inline constexpr std::size_t kHistoryKeyBytes = 32;

extern const base::Error kErrHistoryKeyNotFound;  // "history key not found"
extern const base::Error kErrHistoryKeyInvalid;   // "history key invalid"

// Reads and writes the one key item.
class HistoryKeyStore {
 public:
  explicit HistoryKeyStore(std::shared_ptr<config::CredentialStore> credentials)
      : credentials_(std::move(credentials)) {}

  // The stored text as the store gives it; kErrHistoryKeyNotFound when there is none.
  base::Result<std::string> Get() const;
  // Creates or replaces the item. A blank value is refused.
  base::Error Set(std::string_view key) const;

 private:
  std::shared_ptr<config::CredentialStore> credentials_;
};

// The credential store that holds the process's history key: one in-memory store when the
// executable's name ends in ".test" (decided once), otherwise the platform's store under
// kHistoryKeyService.
std::shared_ptr<config::CredentialStore> HistoryCredentialStore();
HistoryKeyStore DefaultHistoryKeyStore();

// Trims white space; the rest must be 64 hexadecimal digits. Returned in lower case.
base::Result<std::string> NormalizeHistoryKey(std::string_view text);

// 32 bytes from the secure random source as 64 lower-case hexadecimal digits.
base::Result<std::string> GenerateHistoryKey();

// The stored key, normalised. A missing key is created only when `allow_create` is true (no
// encrypted database can exist yet), so an encrypted file whose key is lost is never given a
// fresh one. Every failure is the typed "history_key_unavailable" issue for `db_path`.
base::Result<std::string> LoadOrCreateHistoryKey(std::string_view db_path, bool allow_create,
                                                 const HistoryKeyStore& store =
                                                     DefaultHistoryKeyStore());

// The typed "history_key_unavailable" error with the cause "history key unavailable: <cause>".
base::Error HistoryKeyIssueError(std::string_view db_path, const base::Error& cause);

}  // namespace talvor::history
