#pragma once

// Encrypted local files: config.yaml, community-assets.json and their last-good copies are
// kept as a small JSON envelope holding the content sealed with AES-256-GCM under a random key
// of their own kind. The keys live in the credential store, never on disk. A file that is not an
// envelope reads as plain content, flagged, so a hand-written plain file is accepted.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "config/credentials.h"

namespace talvor::config {

inline constexpr std::string_view kEnvelopeFormat = "talvor.encrypted-local-file";
inline constexpr int kEnvelopeVersion = 1;
inline constexpr std::string_view kEnvelopeAlgorithm = "AES-256-GCM";

// Kinds (also the additional authenticated data) and the accounts of their keys.
inline constexpr std::string_view kConfigFileKind = "config.yaml";
inline constexpr std::string_view kConfigKeyAccount = "uqeudv-ytcx-ozh-e5";
inline constexpr std::string_view kCommunityAssetsFileKind = "community-assets.json";
inline constexpr std::string_view kCommunityAssetsKeyAccount = "ghyhhafxp-ladmmn-afph-bxi-k8";

// The lock file, beside the sealed files, under which a missing file key is made.
inline constexpr std::string_view kFileKeyLockName = ".file-keys.lock";
extern const base::Error kErrLocalFileKeyInvalid;  // "local file encryption key invalid"

struct EncryptedLocalFileEnvelope {
  std::string format;
  int version = 0;
  std::string kind;
  std::string algorithm;
  std::string nonce;       // standard Base64 of 12 bytes
  std::string ciphertext;  // standard Base64 of the encrypted bytes and the 16-byte tag
};

// The envelope when the bytes are one JSON object with our format and version 1 (other keys
// ignored); nullopt for anything else.
std::optional<EncryptedLocalFileEnvelope> ParseEncryptedLocalFileEnvelope(std::string_view bytes);

struct SecureFileContent {
  std::string content;
  bool plain = false;  // the file was not an envelope and is returned as it was
};

// Reads and opens the file. A read error (a missing file included) is returned unchanged; an
// envelope of another kind or algorithm, a bad nonce or ciphertext, or a tag that does not
// verify fail with "<kind> envelope invalid", "... nonce invalid", "... ciphertext invalid",
// "... authentication failed". A key is never made here. A null store is the process's store.
base::Result<SecureFileContent> ReadSecureFile(std::string_view path, CredentialStore* store,
                                               std::string_view key_account, std::string_view kind);

// Seals the content into a fresh envelope (new nonce every time) and writes it privately,
// atomically or in place. A key is made only when the target is missing or not yet an envelope.
base::Error WriteSecureFile(std::string_view path, CredentialStore* store,
                            std::string_view key_account, std::string_view kind,
                            std::string_view content, bool atomic);

// Whether writing `path` may make a new key: the file is missing or not an envelope.
base::Result<bool> MayCreateLocalFileKey(std::string_view path);

// The 32-byte key of the account. Fails with "local file encryption unavailable: <cause>" when
// the store fails or, with creation not allowed, has no key.
base::Result<std::string> LoadOrCreateLocalFileKey(CredentialStore* store,
                                                   std::string_view key_account, bool create);

// 64 hexadecimal digits (either case, white space around allowed) to 32 bytes.
base::Result<std::string> NormalizeLocalFileKey(std::string_view stored);

base::Result<std::string> RandomLocalFileBytes(std::size_t n);

}  // namespace talvor::config
