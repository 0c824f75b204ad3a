#pragma once

// The config.yaml written on first run: the defaults with comments explaining every section.

#include <string_view>

#include "base/error.h"
#include "config/credentials.h"

namespace talvor::config {

// The first-run document, UTF-8, every line ending in a newline.
std::string_view DefaultConfigDocument();

// Writes the first-run document to path in the encrypted envelope (in place, mode 0600), with a
// store from the process's store factory, or with `store` when one is given.
base::Error WriteDefaults(std::string_view path);
base::Error WriteDefaults(std::string_view path, CredentialStore* store);

}  // namespace talvor::config
