// Filtered lists and counts over an encrypted 100,000-entry history, through the Log and, for
// comparison, as the identical statement stepped through the SQLCipher C API on a second
// connection to the same file. The goal is the Log within 1.5 times the raw query.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "history/entry_query.h"
#include "history_fixture.h"
#include "sqldb/sqlite.h"

namespace {

using talvor::benchfix::HistoryFixture;
using talvor::history::BuiltQuery;

// Built on the first call and kept in a function-local static, so all four benchmarks share one
// fixture and its file. The fixture lives until the program exits.
HistoryFixture& Fixture() {
  static std::unique_ptr<HistoryFixture> fx = talvor::benchfix::BuildHistoryFixture();
  return *fx;
}

constexpr const char* kOneWord = "budget";
constexpr const char* kTwoWords = "budget meet";
constexpr int kLimit = 50;

// Builds the SQL and arguments that the raw list benchmark prepares and binds. It asks for the
// entry columns with the given query text and passes kLimit, so the raw list is capped at the same
// 50 rows as the Log's ListFiltered call.
BuiltQuery ListQuery(const char* query) {
  return talvor::history::BuildFilterQueryWithPrivacy(
      "SELECT " + std::string(talvor::history::kEntryColumns), query, "", "", "", {}, {}, true,
      kLimit, 0, nullptr);
}

// The same filter under SELECT COUNT(*), so stepping it yields a single row whose column 0 is the
// count that BM_RawCount reads.
BuiltQuery CountQuery(const char* query) {
  return talvor::history::BuildFilterQueryWithPrivacy("SELECT COUNT(*)", query, "", "", "", {},
                                                      {}, false, 0, 0, nullptr);
}

// A second connection with the same key, as the C API offers it.
class RawConnection {
 public:
  // Opens the fixture's file read-only and keys it before any statement runs. A failed open or key
  // aborts the process, so no benchmark ever times a broken connection.
  explicit RawConnection(const HistoryFixture& fx) {
    if (sqlite3_open_v2(fx.db_path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      Fail("open");
    }
    // The x'...' form hands SQLCipher the raw key bytes instead of a passphrase to derive from.
    const std::string key = "x'" + fx.key_hex + "'";
    if (sqlite3_key_v2(db_, "main", key.data(), static_cast<int>(key.size())) != SQLITE_OK) {
      Fail("key");
    }
  }
  // Every benchmark finalizes its statement before this runs, so the close is not deferred.
  ~RawConnection() { sqlite3_close_v2(db_); }

  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    // On success the caller owns the returned statement and must finalize it.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) Fail("prepare");
    return st;
  }

  // Checks db_ before asking SQLite for a message, so a failure before the handle exists still
  // prints.
  [[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "raw connection: %s: %s\n", what, db_ ? sqlite3_errmsg(db_) : "");
    std::abort();
  }

 private:
  sqlite3* db_ = nullptr;
};

// Resets the statement and clears the old bindings first, so a statement already stepped to its
// end starts over on every pass. Arguments bind by position from 1. Only int64 and string values
// are bound; any other kind stays NULL after the clear. SQLITE_STATIC needs q to outlive the
// steps, and each caller keeps q alive for the whole loop.
void Bind(sqlite3_stmt* st, const BuiltQuery& q) {
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  int i = 1;
  for (const talvor::sqldb::Value& v : q.args) {
    const auto& s = v.storage();
    if (const auto* n = std::get_if<std::int64_t>(&s)) {
      sqlite3_bind_int64(st, i, *n);
    } else if (const auto* t = std::get_if<std::string>(&s)) {
      sqlite3_bind_text(st, i, t->data(), static_cast<int>(t->size()), SQLITE_STATIC);
    }
    ++i;
  }
}

// Steps to the end, reading every column as its type; the number of rows.
std::int64_t StepAll(sqlite3_stmt* st) {
  // Every column is read, so the raw side pays the same decoding cost as the Log. For example, a
  // row with the text "abc" and the integer 7 adds 3+1 and 1, which is 5. The sum goes to
  // DoNotOptimize so the reads cannot be dropped.
  std::int64_t rows = 0, bytes = 0;
  const int columns = sqlite3_column_count(st);
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < columns; ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_INTEGER) {
        bytes += sqlite3_column_int64(st, c) & 1;
      } else {
        const unsigned char* text = sqlite3_column_text(st, c);
        bytes += sqlite3_column_bytes(st, c) + (text != nullptr);
      }
    }
  }
  benchmark::DoNotOptimize(bytes);
  return rows;
}

// Times the full Log path. Only the last iteration's row count is reported, so it can be checked
// against BM_RawList's rows.
void BM_ListFiltered(benchmark::State& state, const char* query) {
  HistoryFixture& fx = Fixture();
  std::size_t rows = 0;
  for (auto _ : state) {
    auto list = fx.log->ListFiltered(query, "", "", {}, {}, kLimit, 0);
    if (!list.ok()) state.SkipWithError(list.error().message().c_str());
    rows = list.ok() ? list->size() : 0;
    benchmark::DoNotOptimize(list);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The connection, query build and prepare all sit outside the timed loop. Each iteration only
// rebinds and steps the one statement.
void BM_RawList(benchmark::State& state, const char* query) {
  RawConnection raw(Fixture());
  const BuiltQuery q = ListQuery(query);
  sqlite3_stmt* st = raw.Prepare(q.sql);
  std::int64_t rows = 0;
  for (auto _ : state) {
    Bind(st, q);
    rows = StepAll(st);
  }
  sqlite3_finalize(st);
  state.counters["rows"] = static_cast<double>(rows);
}

// Same shape as BM_ListFiltered, reporting the last count so it can be checked against
// BM_RawCount.
void BM_CountFiltered(benchmark::State& state, const char* query) {
  HistoryFixture& fx = Fixture();
  std::int64_t n = 0;
  for (auto _ : state) {
    auto count = fx.log->CountFiltered(query, "", "", {}, {});
    if (!count.ok()) state.SkipWithError(count.error().message().c_str());
    n = count.ok() ? *count : 0;
    benchmark::DoNotOptimize(n);
  }
  state.counters["count"] = static_cast<double>(n);
}

void BM_RawCount(benchmark::State& state, const char* query) {
  RawConnection raw(Fixture());
  const BuiltQuery q = CountQuery(query);
  sqlite3_stmt* st = raw.Prepare(q.sql);
  std::int64_t n = 0;
  for (auto _ : state) {
    Bind(st, q);
    // Only the first step is taken. The next Bind's reset rewinds the statement before the
    // following pass.
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    benchmark::DoNotOptimize(n);
  }
  sqlite3_finalize(st);
  state.counters["count"] = static_cast<double>(n);
}

// Each Log benchmark is registered right beside its raw counterpart for the same query, so the two
// can be compared line by line.
BENCHMARK_CAPTURE(BM_ListFiltered, one_word, kOneWord)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawList, one_word, kOneWord)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListFiltered, two_words, kTwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawList, two_words, kTwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CountFiltered, one_word, kOneWord)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawCount, one_word, kOneWord)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CountFiltered, two_words, kTwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawCount, two_words, kTwoWords)->Unit(benchmark::kMillisecond);

}  // namespace
