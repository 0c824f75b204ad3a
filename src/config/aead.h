#pragma once

// AES-256-GCM sealing and the secure random source (OpenSSL). Bytes are held in std::string.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/hash.h"
#include "base/result.h"

namespace talvor::config {

inline constexpr std::size_t kAESKeySize = 32;
inline constexpr std::size_t kGCMNonceSize = 12;
inline constexpr std::size_t kGCMTagSize = 16;

// The tag did not verify: wrong key, changed bytes, other additional data, or too short.
extern const base::Error kErrAuthenticationFailed;

// n bytes from the system's secure random source.
base::Result<std::string> RandomBytes(std::size_t n);

// The encrypted bytes followed by the 16-byte tag. Key 32 bytes, nonce 12 bytes.
base::Result<std::string> SealGCM(std::string_view key, std::string_view nonce,
                                  std::string_view plaintext, std::string_view aad);

// The plaintext, or kErrAuthenticationFailed.
base::Result<std::string> OpenGCM(std::string_view key, std::string_view nonce,
                                  std::string_view sealed, std::string_view aad);

using base::HexDecode;
using base::HexEncode;

}  // namespace talvor::config
