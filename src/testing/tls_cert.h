#pragma once

// A throwaway key and self-signed certificate for TLS servers on 127.0.0.1 in tests; a client
// trusts it by taking the certificate file as its CA file.

#include <string>

namespace talvor::testing {

struct LoopbackCert {
  std::string cert_file;  // PEM, for 127.0.0.1 (subject and IP address), valid for a day
  std::string key_file;   // PEM, the certificate's private key
};

// Writes a fresh pair into `dir` (which must exist); aborts the test program when OpenSSL fails.
LoopbackCert WriteLoopbackCert(const std::string& dir);

}  // namespace talvor::testing
