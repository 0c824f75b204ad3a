// Proves the linked library is SQLCipher 4 with FTS5: a database opened with a raw key is
// encrypted on disk, and full-text search with bm25 ranking works.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sqldb/sqlite.h"
#include "testing/temp_home.h"

namespace {

// Runs one statement and collects column 0 of each row as text, with NULL becoming an empty
// string; the statement is finalized whatever the rows were.
std::vector<std::string> Column0(sqlite3* db, const char* sql) {
  std::vector<std::string> out;
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
  }
  sqlite3_finalize(st);
  return out;
}

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  // When it fails, the message SQLite allocated in `err` is printed with the assertion.
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
}

TEST(SQLCipher, RawKeyEncryptsAndFTS5Works) {
  const std::string path = talvor::testing::TempHome() + "/smoke.db";
  // A raw 256-bit key in SQLCipher's blob-literal form (no passphrase derivation).
  const std::string key = "x'" + std::string(64, 'a') + "'";

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
  // The key is set right after open and before any statement, so SQLCipher encrypts the new file
  // with it.
  ASSERT_EQ(sqlite3_key_v2(db, "main", key.data(), static_cast<int>(key.size())), SQLITE_OK);

  auto version = Column0(db, "PRAGMA cipher_version");
  ASSERT_EQ(version.size(), 1u);
  EXPECT_EQ(version[0].rfind("4.", 0), 0u) << version[0];

  Exec(db, "CREATE VIRTUAL TABLE notes USING fts5(body)");
  Exec(db, "INSERT INTO notes(body) VALUES ('buy milk and bread'), ('call the bank'), "
           "('milk the cows at dawn'), ('write the report')");
  // Two of the four bodies contain the token milk. The bank query then checks that bm25 scores are
  // negative, which is how FTS5 makes better matches sort first in ascending order.
  auto hits = Column0(db, "SELECT body FROM notes WHERE notes MATCH 'milk' ORDER BY bm25(notes)");
  EXPECT_EQ(hits.size(), 2u);
  auto score = Column0(db, "SELECT bm25(notes) < 0 FROM notes WHERE notes MATCH 'bank'");
  ASSERT_EQ(score.size(), 1u);
  EXPECT_EQ(score[0], "1");
  sqlite3_close(db);

  std::ifstream f(path, std::ios::binary);
  std::string head(16, '\0');
  f.read(head.data(), 16);
  ASSERT_EQ(f.gcount(), 16);
  // A plain SQLite file begins with this 16-byte header, and an encrypted one must not.
  EXPECT_NE(head, std::string("SQLite format 3\0", 16));

  // Without the key the file is unreadable.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // Opened without a key, the first read of the schema reports SQLITE_NOTADB.
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr),
            SQLITE_NOTADB);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

}  // namespace
