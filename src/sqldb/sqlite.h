#pragma once

// The SQLCipher C API. SQLCipher declares sqlite3_key_v2 only when SQLITE_HAS_CODEC is defined;
// its pkg-config file may not say so, so it is defined here for every includer.
#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>
