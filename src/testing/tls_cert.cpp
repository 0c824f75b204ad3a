#include "testing/tls_cert.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

namespace talvor::testing {
namespace {

// Adapts an OpenSSL free function, fixed at compile time, into a unique_ptr deleter.
template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "tls test certificate: %s failed\n", what);
  std::abort();
}

void WritePem(const std::string& path, const std::function<int(FILE*)>& write) {
  std::unique_ptr<FILE, Deleter<std::fclose>> f(std::fopen(path.c_str(), "w"));
  Check(f != nullptr, "open");
  Check(write(f.get()) == 1, "write");
}

}  // namespace

LoopbackCert WriteLoopbackCert(const std::string& dir) {
  std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>> key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "key");
  std::unique_ptr<X509, Deleter<X509_free>> cert(X509_new());
  Check(cert != nullptr, "certificate");
  X509* x = cert.get();
  // Version value 2 means X.509 v3, which the extensions added below require.
  Check(X509_set_version(x, 2) == 1, "version");
  Check(ASN1_INTEGER_set(X509_get_serialNumber(x), 1) == 1, "serial");
  // The certificate is valid from an hour ago to a day ahead, so a client whose clock is slightly
  // behind still accepts it.
  Check(X509_gmtime_adj(X509_getm_notBefore(x), -3600) != nullptr, "not before");
  Check(X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600) != nullptr, "not after");
  Check(X509_set_pubkey(x, key.get()) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(x);
  Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                                   0) == 1,
        "subject");
  Check(X509_set_issuer_name(x, name) == 1, "issuer");
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are both this certificate, which is what makes it self-signed.
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>> ext(
        X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    Check(ext != nullptr && X509_add_ext(x, ext.get(), -1) == 1, "extension");
  }
  // Signing comes after every field and extension has been set, since any later change would not
  // be covered by the signature.
  Check(X509_sign(x, key.get(), EVP_sha256()) > 0, "sign");

  LoopbackCert out{dir + "/loopback-cert.pem", dir + "/loopback-key.pem"};
  WritePem(out.cert_file, [&](FILE* f) { return PEM_write_X509(f, x); });
  WritePem(out.key_file, [&](FILE* f) {
    return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return out;
}

}  // namespace talvor::testing
