#pragma once

// Opens the history database that the real binary wrote. The binary keeps the history key in
// the sealed file store under the test's HOME, while a test executable's own store is in
// memory, so the key is read from the sealed store here.

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sqldb/db.h"

namespace talvor::testing {

base::Result<std::unique_ptr<sqldb::DB>> OpenBinaryHistory(std::string_view data_dir);

// The number of stored transcriptions, or -1 when the database does not open.
int BinaryHistoryCount(std::string_view data_dir);

}  // namespace talvor::testing
