#include "sqldb/sqlite.h"

namespace talvor::sqldb {

// The linked library's version text, e.g. "3.46.1".
const char* LibraryVersion() { return sqlite3_libversion(); }

}  // namespace talvor::sqldb
