/*
 * Wraps OpenSSL's EVP interface for AES-256-GCM sealing and opening, plus a random byte source.
 * Each call builds its own cipher context, owned by a unique_ptr that frees it on every return
 * path. Sealed output is the ciphertext followed by the 16-byte tag. OpenGCM splits that tag off,
 * sets it before finalizing, and reports any failure to verify as kErrAuthenticationFailed.
 */
#include "config/aead.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace talvor::config {

const base::Error kErrAuthenticationFailed = base::NewError("authentication failed");

namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// These cast string bytes to the unsigned char pointers OpenSSL takes; the non-const overload is
// for output buffers.
const auto* U8(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
auto* U8(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

base::Error CipherError(const char* what) { return base::Errorf("aes-256-gcm: {} failed", what); }

// Sizes are checked first, because the EVP init reads fixed-length key and nonce from these
// pointers.
bool ValidParams(std::string_view key, std::string_view nonce) {
  return key.size() == kAESKeySize && nonce.size() == kGCMNonceSize;
}

}  // namespace

base::Result<std::string> RandomBytes(std::size_t n) {
  std::string out(n, '\0');
  // For n of 0, RAND_bytes is skipped and an empty string is returned.
  if (n > 0 && RAND_bytes(U8(out), static_cast<int>(n)) != 1) {
    return base::NewError("secure random source failed");
  }
  return out;
}

base::Result<std::string> SealGCM(std::string_view key, std::string_view nonce,
                                  std::string_view plaintext, std::string_view aad) {
  if (!ValidParams(key, nonce)) return CipherError("key or nonce size");
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return CipherError("context");
  int len = 0;
  // GCM ciphertext is as long as the plaintext, so the 16 extra bytes hold the tag. A 5-byte
  // plaintext gives a 21-byte result with the tag at offsets 5 to 20.
  std::string out(plaintext.size() + kGCMTagSize, '\0');
  // An update with a null output buffer feeds only the additional data, and it must come before
  // the plaintext.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U8(key), U8(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, U8(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), U8(out), &len, U8(plaintext),
                        static_cast<int>(plaintext.size())) != 1) {
    return CipherError("encryption");
  }
  int total = len;
  // Final writes at offset total; in GCM mode it adds no bytes, and len keeps the offset right.
  if (EVP_EncryptFinal_ex(ctx.get(), U8(out) + total, &len) != 1) return CipherError("encryption");
  total += len;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGCMTagSize),
                          U8(out) + total) != 1) {
    return CipherError("tag");
  }
  return out;
}

base::Result<std::string> OpenGCM(std::string_view key, std::string_view nonce,
                                  std::string_view sealed, std::string_view aad) {
  // Wrong sizes, and input too short to hold a tag, give the same authentication error as a bad
  // tag.
  if (!ValidParams(key, nonce) || sealed.size() < kGCMTagSize) return kErrAuthenticationFailed;
  std::string_view body = sealed.substr(0, sealed.size() - kGCMTagSize);
  // The tag is copied into its own string because the ctrl call takes a non-const pointer.
  std::string tag(sealed.substr(body.size()));
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return CipherError("context");
  int len = 0;
  std::string out(body.size(), '\0');
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U8(key), U8(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, U8(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), U8(out), &len, U8(body), static_cast<int>(body.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGCMTagSize),
                          U8(tag)) != 1) {
    return kErrAuthenticationFailed;
  }
  int total = len;
  // Final fails when the tag does not match, and the decrypted bytes in out are then discarded.
  if (EVP_DecryptFinal_ex(ctx.get(), U8(out) + total, &len) != 1) return kErrAuthenticationFailed;
  out.resize(static_cast<std::size_t>(total + len));
  return out;
}


}  // namespace talvor::config
