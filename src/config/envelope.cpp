/*
 * Seals small local files with SealGCM under a key kept in a CredentialStore as hex text. The
 * result is stored as a JSON envelope holding format, version, kind, algorithm, and a base64 nonce
 * and ciphertext. ReadSecureFile accepts either such an envelope or any other bytes, which it
 * returns unchanged and marked plain, while WriteSecureFile always writes an envelope with a fresh
 * nonce. Reading never creates a key. Writing creates one only when the target is missing or not
 * yet an envelope, and then under an exclusive lock file in the target's directory, after asking
 * the store again.
 */
#include "config/envelope.h"

#include <memory>
#include <string>

#include "base/filepath.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "base/json_reader.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "config/aead.h"
#include "config/base64.h"
#include "config/json_lenient.h"
#include "store/lock_file.h"
#include "store/private_files.h"
#include "store/read_file.h"

namespace talvor::config {

// Returned through NormalizeLocalFileKey, and so by both key loaders, when a stored key is not
// exactly twice kAESKeySize hex characters.
const base::Error kErrLocalFileKeyInvalid = base::NewError("local file encryption key invalid");

namespace {

base::Error Unavailable(const base::Error& cause) {
  return base::Errorf("local file encryption unavailable: {}", cause);
}

// The given store, or the process's.
std::shared_ptr<CredentialStore> StoreOrDefault(CredentialStore* store) {
  // The aliasing constructor with an empty owner gives a non-owning pointer, so the caller's store
  // is never deleted here and must outlive the call.
  if (store) return std::shared_ptr<CredentialStore>(std::shared_ptr<CredentialStore>(), store);
  return NewCredentialStore();
}


}  // namespace

// Bytes that are not JSON, fail a field read, or carry another format or version give nullopt,
// which callers take to mean a plain file; kind and algorithm are checked by ReadSecureFile
// instead.
std::optional<EncryptedLocalFileEnvelope> ParseEncryptedLocalFileEnvelope(std::string_view bytes) {
  auto value = base::json::Parse(bytes);
  if (!value.ok()) return std::nullopt;
  EncryptedLocalFileEnvelope env;
  base::json::ObjectReader r(*value, "config.encryptedLocalFileEnvelope");
  r.Field("format", env.format);
  r.Field("version", env.version);
  r.Field("kind", env.kind);
  r.Field("algorithm", env.algorithm);
  r.Field("nonce", env.nonce);
  r.Field("ciphertext", env.ciphertext);
  // Extra keys are tolerated, so only the six fields read above matter.
  IgnoreUnknownKeys(r, *value);
  if (r.Finish()) return std::nullopt;
  if (env.format != kEnvelopeFormat || env.version != kEnvelopeVersion) return std::nullopt;
  return env;
}

base::Result<std::string> RandomLocalFileBytes(std::size_t n) { return RandomBytes(n); }

// Surrounding whitespace is dropped, so a stored key with a trailing newline still loads; the rest
// must be two hex digits per key byte.
base::Result<std::string> NormalizeLocalFileKey(std::string_view stored) {
  std::string_view text = base::TrimSpace(stored);
  std::string key;
  if (text.size() != 2 * kAESKeySize || !HexDecode(text, key)) return kErrLocalFileKeyInvalid;
  return key;
}

base::Result<std::string> LoadOrCreateLocalFileKey(CredentialStore* store_arg,
                                                   std::string_view key_account, bool create) {
  std::shared_ptr<CredentialStore> store = StoreOrDefault(store_arg);
  auto stored = store->Get(key_account);
  // A stored but malformed key is reported as invalid and is never replaced by a new one.
  if (stored.ok()) return NormalizeLocalFileKey(*stored);
  // A key is made only when the store reports not found and the caller allows creation; any other
  // store error is wrapped by Unavailable.
  if (!base::Is(stored.error(), kErrCredentialNotFound) || !create) {
    return Unavailable(stored.error());
  }
  TALVOR_ASSIGN_OR_RETURN(std::string key, RandomLocalFileBytes(kAESKeySize));
  // The key is returned only after it has been stored, so nothing is sealed under a key the store
  // lacks.
  if (base::Error err = store->Set(key_account, HexEncode(key))) return Unavailable(err);
  return key;
}

namespace {

// The file key for a write to `path`; a missing key is made only under the key lock, after
// asking the store again.
base::Result<std::string> LoadOrCreateKeyFor(std::string_view path, CredentialStore* store_arg,
                                             std::string_view key_account, bool may_create) {
  std::shared_ptr<CredentialStore> store = StoreOrDefault(store_arg);
  // This first lookup runs without the lock, so the usual case of an existing key never touches
  // the lock file.
  auto stored = store->Get(key_account);
  if (stored.ok()) return NormalizeLocalFileKey(*stored);
  if (!base::Is(stored.error(), kErrCredentialNotFound) || !may_create) {
    return Unavailable(stored.error());
  }
  // Two processes writing their first sealed file at once (the application and the command
  // line on a first run) would otherwise each make and store a key, and the file sealed
  // last-but-one would be left under a key that is no longer stored. Without the lock file the
  // key is still made: the write that follows reports the problem.
  const base::Result<store::LockFile> lock = store::LockFile::Acquire(
      base::filepath::Join(base::filepath::Dir(path), kFileKeyLockName), /*exclusive=*/true);
  // lock stays alive until this function returns, so the store is asked again and any key is
  // created while the lock is held; a key stored meanwhile by the other process is found and used.
  return LoadOrCreateLocalFileKey(store.get(), key_account, true);
}

}  // namespace

// A missing file or non-envelope bytes give true, and an existing envelope gives false; other read
// errors are returned. An existing sealed file therefore never gets a new key, which could not
// open it.
base::Result<bool> MayCreateLocalFileKey(std::string_view path) {
  auto data = store::ReadFile(path);
  if (!data.ok()) {
    if (base::IsNotExist(data.error())) return true;
    return data.error();
  }
  return !ParseEncryptedLocalFileEnvelope(*data).has_value();
}

base::Result<SecureFileContent> ReadSecureFile(std::string_view path, CredentialStore* store,
                                               std::string_view key_account,
                                               std::string_view kind) {
  TALVOR_ASSIGN_OR_RETURN(std::string data, store::ReadFile(path));
  std::optional<EncryptedLocalFileEnvelope> env = ParseEncryptedLocalFileEnvelope(data);
  // Non-envelope bytes are returned unchanged with plain set to true.
  if (!env) return SecureFileContent{std::move(data), true};
  if (env->kind != kind || env->algorithm != kEnvelopeAlgorithm) {
    return base::Errorf("{} envelope invalid", kind);
  }
  // create is false, so reading a sealed file whose key is missing fails instead of making a key
  // that could not open it.
  TALVOR_ASSIGN_OR_RETURN(std::string key, LoadOrCreateLocalFileKey(store, key_account, false));
  std::optional<std::string> nonce = Base64Decode(env->nonce);
  // The nonce must decode to exactly kGCMNonceSize bytes, the same size WriteSecureFile draws.
  if (!nonce || nonce->size() != kGCMNonceSize) return base::Errorf("{} nonce invalid", kind);
  std::optional<std::string> sealed = Base64Decode(env->ciphertext);
  if (!sealed) return base::Errorf("{} ciphertext invalid", kind);
  auto content = OpenGCM(key, *nonce, *sealed, kind);
  // Every open failure, whether a wrong key or altered bytes, is reported as authentication failed
  // for this kind.
  if (!content.ok()) return base::Errorf("{} authentication failed", kind);
  return SecureFileContent{*std::move(content), false};
}

base::Error WriteSecureFile(std::string_view path, CredentialStore* store,
                            std::string_view key_account, std::string_view kind,
                            std::string_view content, bool atomic) {
  // This is decided from the file as it stands before the write, so overwriting a sealed file
  // needs its existing key.
  TALVOR_ASSIGN_OR_RETURN(bool may_create, MayCreateLocalFileKey(path));
  TALVOR_ASSIGN_OR_RETURN(std::string key,
                          LoadOrCreateKeyFor(path, store, key_account, may_create));
  // A fresh random nonce is drawn on every write, so rewriting the same content under the same key
  // does not repeat a nonce.
  TALVOR_ASSIGN_OR_RETURN(std::string nonce, RandomLocalFileBytes(kGCMNonceSize));
  // kind goes to SealGCM as well as into the envelope, and on read OpenGCM is given the caller's
  // kind, which was already matched against the envelope.
  TALVOR_ASSIGN_OR_RETURN(std::string sealed, SealGCM(key, nonce, content, kind));

  base::json::Value env = base::json::Value::object();
  env["format"] = kEnvelopeFormat;
  env["version"] = kEnvelopeVersion;
  env["kind"] = kind;
  env["algorithm"] = kEnvelopeAlgorithm;
  env["nonce"] = Base64Encode(nonce);
  env["ciphertext"] = Base64Encode(sealed);
  TALVOR_ASSIGN_OR_RETURN(std::string doc, base::json::MarshalIndentLine(env, "", "  "));
  // WriteDefaults passes atomic true; both branches use the private-file writers.
  return atomic ? store::WritePrivateFileAtomic(path, doc) : store::WritePrivateFile(path, doc);
}

}  // namespace talvor::config
