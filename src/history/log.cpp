/*
 * Opens the history store. It first makes the data directory private, then opens the encrypted
 * database, migrates it and restricts the file's permissions. Any failure after the connection
 * opens closes it before the error is returned.
 */
#include "history/log.h"

#include "base/filepath.h"
#include "history/open_db.h"
#include "history/schema.h"
#include "store/private_files.h"

namespace talvor::history {

Log::~Log() { (void)Close(); }

base::Error Log::Close() { return db_->Close(); }

base::Result<std::unique_ptr<Log>> Open(std::string_view data_dir) {
  TALVOR_RETURN_IF_ERROR(store::EnsurePrivateDir(data_dir));
  const std::string path = base::filepath::Join(data_dir, kDatabaseFileName);
  TALVOR_ASSIGN_OR_RETURN(std::unique_ptr<sqldb::DB> db, OpenDB(path));
  base::Error err = Migrate(path, *db);
  // Permissions are only tightened after a successful migration.
  if (!err) err = store::ProtectPrivateFile(path);
  if (err) {
    (void)db->Close();
    return err;
  }
  return std::unique_ptr<Log>(new Log(std::move(db)));
}

}  // namespace talvor::history
