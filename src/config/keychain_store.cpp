/*
 * Implements the credential store over the macOS `security` tool run through proc::Runner, with
 * one generic password per account under the store's service name. Get and Delete pass service and
 * account as separate arguments. Set instead writes a command line to `security -i` on standard
 * input, so its words are single-quoted, control bytes are refused, and the value is hex-encoded.
 */
#include "config/keychain_store.h"

#include "base/strings.h"
#include "config/aead.h"

namespace talvor::config {
namespace {

constexpr std::string_view kTool = "security";

bool ItemMissing(const proc::Completion& done) {
  // A missing item is recognised by message text in either stream, ignoring case.
  return base::Contains(base::ToLower(done.output + done.error_output), "could not be found");
}

// One word of a `security -i` command line, single-quoted as a shell would read it.
std::string QuoteWord(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // The quote is closed, a double-quoted single quote is emitted, and the quote is reopened:
      // it's becomes 'it'"'"'s'.
      out += "'\"'\"'";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

// A line break or other control byte would end the command line early and start another.
bool HasControlByte(std::string_view s) {
  for (unsigned char c : s) {
    // 0x7f (DEL) is refused along with the C0 control bytes.
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(std::string service, proc::Runner& runner)
    : service_(std::move(service)), runner_(runner) {}

base::Result<std::string> KeychainCredentialStore::Get(std::string_view account) {
  proc::Invocation inv;
  inv.command = kTool;
  inv.args = {"find-generic-password", "-s", service_, "-a", std::string(account), "-w"};
  inv.capture = proc::Capture::kSeparate;
  proc::Completion done = runner_.Run(inv);
  // The trailing newline of the tool's output is trimmed off the returned value.
  if (!done.err) return std::string(base::TrimSpace(done.output));
  // The sentinel is returned unwrapped so callers can test it with base::Is.
  if (ItemMissing(done)) return kErrCredentialNotFound;
  return base::Errorf("read {} credential from Keychain: {}", account, done.err);
}

base::Error KeychainCredentialStore::Set(std::string_view account, std::string_view value) {
  // A value that is empty or white space only is refused before the tool runs.
  if (base::TrimSpace(value).empty()) return base::NewError("credential value is empty");
  if (HasControlByte(account) || HasControlByte(service_)) {
    return base::Errorf("save {} credential to Keychain: invalid account name", account);
  }
  proc::Invocation inv;
  inv.command = kTool;
  inv.args = {"-i"};
  // Only account and service are screened for control bytes, because the value is written as
  // hexadecimal after -X; -U updates an existing item instead of failing.
  inv.input = "add-generic-password -U -s " + QuoteWord(service_) + " -a " + QuoteWord(account) +
              " -X " + HexEncode(value) + "\n";
  inv.capture = proc::Capture::kCombined;
  proc::Completion done = runner_.Run(inv);
  if (!done.err) return {};
  return base::Errorf("save {} credential to Keychain: {} ({})", account, done.err,
                      base::TrimSpace(done.output));
}

base::Error KeychainCredentialStore::Delete(std::string_view account) {
  proc::Invocation inv;
  inv.command = kTool;
  inv.args = {"delete-generic-password", "-s", service_, "-a", std::string(account)};
  inv.capture = proc::Capture::kCombined;
  proc::Completion done = runner_.Run(inv);
  // Deleting an item that does not exist counts as success.
  if (!done.err || ItemMissing(done)) return {};
  return base::Errorf("delete {} credential from Keychain: {} ({})", account, done.err,
                      base::TrimSpace(done.output));
}

}  // namespace talvor::config
