#pragma once

// The Linux stand-in for the Keychain: one AES-256-GCM-sealed file per item in a private
// directory outside the data directory ($XDG_DATA_HOME/talvor-keychain, by default
// ~/.local/share/talvor-keychain; 0700, files 0600, atomic writes). The sealing key is made on
// the first Set and kept beside the items, so a copy of the data directory carries no secret.
// Item files are named by a hash of service and account, and each is bound to both as
// additional data, so an item cannot be moved to another account. An flock on "lock" orders
// the application, the command line and the MCP server using the store at once.

#include <string>

#include "base/error.h"
#include "config/credentials.h"

namespace talvor::config {

class SealedFileCredentialStore final : public CredentialStore {
 public:
  // The directory from the environment.
  explicit SealedFileCredentialStore(std::string service = std::string(kCredentialService));
  SealedFileCredentialStore(std::string dir, std::string service);

  base::Error Delete(std::string_view account) override;
  base::Result<std::string> Get(std::string_view account) override;
  // Creates or replaces the item; the value is stored as given. A blank value is refused.
  base::Error Set(std::string_view account, std::string_view value) override;

  const std::string& dir() const { return dir_; }

 private:
  std::string ItemPath(std::string_view account) const;
  std::string AdditionalData(std::string_view account) const;

  std::string dir_;
  std::string service_;
  base::Error dir_err_;  // when the directory could not be determined
};

// $XDG_DATA_HOME/talvor-keychain when XDG_DATA_HOME is absolute, else
// $HOME/.local/share/talvor-keychain.
base::Result<std::string> SealedStoreDir();

}  // namespace talvor::config
