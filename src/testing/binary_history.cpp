/*
 * Opens the binary's history database with a HistoryKeyStore built over a
 * SealedFileCredentialStore for the history key service. The count helper runs COUNT(*) on
 * transcriptions and turns both an open failure and a query failure into -1.
 */
#include "testing/binary_history.h"

#include "base/filepath.h"
#include "config/sealed_store.h"
#include "history/key_store.h"
#include "history/open_db.h"

namespace talvor::testing {

base::Result<std::unique_ptr<sqldb::DB>> OpenBinaryHistory(std::string_view data_dir) {
  history::HistoryKeyStore keys(
      std::make_shared<config::SealedFileCredentialStore>(std::string(history::kHistoryKeyService)));
  return history::OpenDB(base::filepath::Join(data_dir, history::kDatabaseFileName), keys);
}

int BinaryHistoryCount(std::string_view data_dir) {
  auto db = OpenBinaryHistory(data_dir);
  if (!db) return -1;
  std::int64_t n = 0;
  // Scan returns an error, so a true value is a failed query.
  if ((*db)->QueryRow("SELECT COUNT(*) FROM transcriptions").Scan(n)) return -1;
  return static_cast<int>(n);
}

}  // namespace talvor::testing
