#pragma once

// The macOS Keychain store: generic-password items of one service, reached through the
// `security` tool. Secrets never stand in an argument list: Set hands the item to
// `security -i` on standard input, with the password hex-encoded (-X).

#include <string>

#include "config/credentials.h"
#include "proc/runner.h"

namespace talvor::config {

class KeychainCredentialStore final : public CredentialStore {
 public:
  explicit KeychainCredentialStore(std::string service = std::string(kCredentialService),
                                   proc::Runner& runner = proc::SystemRunner());

  // Success, and an item that is not there, are both no error.
  base::Error Delete(std::string_view account) override;
  // The password from standard output, trimmed; kErrCredentialNotFound when the tool's output
  // says the item could not be found.
  base::Result<std::string> Get(std::string_view account) override;
  // Creates or replaces the item; the value is stored as given. A blank value is refused.
  base::Error Set(std::string_view account, std::string_view value) override;

 private:
  std::string service_;
  proc::Runner& runner_;
};

}  // namespace talvor::config
