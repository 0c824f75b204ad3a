#pragma once

// The process's one OpenSSL setting (defined beside base's SHA-256, its other OpenSSL user).

namespace talvor::base {

// Leaves OpenSSL's tables to the end of the process instead of freeing them in an exit handler.
// Call first thing in main, before anything uses OpenSSL. Its configuration file is still read on
// first use, as before.
void SkipCryptoCleanupAtExit();

}  // namespace talvor::base
