/*
 * SHA-256 through OpenSSL's EVP interface, both in one shot and incrementally, plus hexadecimal
 * encoding and decoding. Sha256Hasher owns an EVP digest context through its private State. The
 * constructor initialises the context, each Update feeds it bytes, and Final writes the 32-byte
 * digest.
 */
#include "base/hash.h"

#include "base/crypto_init.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace talvor::base {

void SkipCryptoCleanupAtExit() {
  // The handler only frees memory the kernel takes back anyway, at about the cost of a short
  // command's own query; and a thread still in OpenSSL at exit cannot meet freed tables.
  (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

// Keeps the OpenSSL context type out of the header; the destructor frees the context.
struct Sha256Hasher::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
}

// Defined here, where State is complete, as unique_ptr's deleter needs.
Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::Update(std::string_view bytes) {
  EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}

Sha256Digest Sha256Hasher::Final() {
  Sha256Digest d{};
  unsigned int len = 0;
  // The length output is not checked; a SHA-256 digest is 32 bytes, the size of d.
  EVP_DigestFinal_ex(state_->ctx, d.data(), &len);
  return d;
}

Sha256Digest Sha256(std::string_view bytes) {
  Sha256Digest d{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), d.data(), &len, EVP_sha256(), nullptr);
  return d;
}

std::string Sha256Hex(std::string_view bytes) { return HexEncode(Sha256(bytes)); }

std::string HexEncode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High nibble first: byte 0xa1 gives "a1".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xf]);
  }
  return out;
}

bool HexDecode(std::string_view text, std::string& out) {
  if (text.size() % 2 != 0) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // "fF" gives 15 << 4 | 15, which is 0xff.
    bytes.push_back(static_cast<char>(hi << 4 | lo));
  }
  // out is written only on success, so a refused input leaves it unchanged.
  out = std::move(bytes);
  return true;
}

}  // namespace talvor::base
