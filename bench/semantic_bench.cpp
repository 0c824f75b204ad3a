// The semantic index over an encrypted 100,000-entry history.
//
// - The scoring pass of a search over the cached vectors (100,000 x 96 doubles, 76.8 MB) against
//   one streaming read of the same array (a sum); goal: within 2 times.
// - SemanticSearch end to end, with the vector cache warm and with it reloaded (cold).
// - RebuildSemanticIndex of every entry against the same document upserts through one bare
//   prepared statement in one transaction on the same file; goal: within 1.5 times. The
//   rebuild also reports how long it holds the write lock (BEGIN IMMEDIATE to COMMIT).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "history/semantic_docs.h"
#include "history/semantic_model.h"
#include "history/semantic_store.h"
#include "history_fixture.h"
#include "sqldb/sqlite.h"

namespace {

using talvor::benchfix::HistoryFixture;
namespace history = talvor::history;

constexpr const char* kQuery = "budget review meeting with the design team";

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "semantic bench: %s\n", what.c_str());
  std::abort();
}

// The fixture with its index built once.
HistoryFixture& Fixture() {
  static std::unique_ptr<HistoryFixture> fx = [] {
    auto f = talvor::benchfix::BuildHistoryFixture();
    auto r = f->log->RebuildSemanticIndex(0);
    if (!r.ok()) Die("rebuild: " + r.error().message());
    return f;
  }();
  return *fx;
}

// The stored vectors as the Log caches them: one contiguous array of blocks in id order.
const history::SemanticDocs& Docs() {
  static const history::SemanticDocs docs = [] {
    auto loaded = history::LoadSemanticDocuments(Fixture().log->db());
    if (!loaded.ok()) Die("load: " + loaded.error().message());
    history::SemanticDocs d;
    for (const history::SemanticDocument& doc : *loaded) d.Add(doc.history_id, doc.vector);
    return d;
  }();
  return docs;
}

void BM_ScoringPass(benchmark::State& state) {
  const history::SemanticDocs& docs = Docs();
  const std::vector<double> query = history::SemanticVector(kQuery);
  auto text = history::SemanticBM25Scores(Fixture().log->db(), kQuery, 100);
  if (!text.ok()) Die("bm25: " + text.error().message());
  for (auto _ : state) {
    auto scored = history::ScoreSemanticDocuments(docs, query, *text, 0.75, 0.25, 0);
    benchmark::DoNotOptimize(scored.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(docs.vectors.size() * sizeof(double)));
  state.counters["documents"] = static_cast<double>(docs.size());
}
BENCHMARK(BM_ScoringPass)->Unit(benchmark::kMillisecond);

// The cosines alone, without building the candidate list.
void BM_CosinesOnly(benchmark::State& state) {
  const history::SemanticDocs& docs = Docs();
  const std::vector<double> query = history::SemanticVector(kQuery);
  std::vector<double> out(docs.size());
  for (auto _ : state) {
    history::SemanticCosines(query.data(), docs, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(docs.vectors.size() * sizeof(double)));
}
BENCHMARK(BM_CosinesOnly)->Unit(benchmark::kMillisecond);

// Four running sums, so the read is bound by memory rather than by one chain of additions.
void BM_StreamingSum(benchmark::State& state) {
  const std::vector<double>& v = Docs().vectors;
  for (auto _ : state) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::size_t i = 0;
    for (; i + 4 <= v.size(); i += 4) {
      s0 += v[i];
      s1 += v[i + 1];
      s2 += v[i + 2];
      s3 += v[i + 3];
    }
    for (; i < v.size(); ++i) s0 += v[i];
    benchmark::DoNotOptimize(s0 + s1 + s2 + s3);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(v.size() * sizeof(double)));
}
BENCHMARK(BM_StreamingSum)->Unit(benchmark::kMillisecond);

void BM_SemanticSearchWarm(benchmark::State& state) {
  history::Log& log = *Fixture().log;
  if (!log.SemanticSearch(kQuery, 10).ok()) Die("search");
  for (auto _ : state) {
    auto r = log.SemanticSearch(kQuery, 10);
    if (!r.ok() || r->size() != 10) Die("search");
    benchmark::DoNotOptimize(r->data());
  }
}
BENCHMARK(BM_SemanticSearchWarm)->Unit(benchmark::kMillisecond);

// A write of this connection before each search makes the Log load and decode every vector again.
void BM_SemanticSearchCold(benchmark::State& state) {
  history::Log& log = *Fixture().log;
  for (auto _ : state) {
    state.PauseTiming();
    auto w = log.db().Exec(
        "UPDATE semantic_documents SET generated_at = generated_at "
        "WHERE history_id = (SELECT max(history_id) FROM semantic_documents)");
    if (!w.ok() || w->rows_affected != 1) Die("touch");
    state.ResumeTiming();
    auto r = log.SemanticSearch(kQuery, 10);
    if (!r.ok() || r->size() != 10) Die("search");
    benchmark::DoNotOptimize(r->data());
  }
}
BENCHMARK(BM_SemanticSearchCold)->Unit(benchmark::kMillisecond);

// When the statements that take and release the write lock finish.
struct LockWatch {
  std::chrono::steady_clock::time_point begin, commit;
};

int TraceLock(unsigned, void* ctx, void* stmt, void*) {
  auto* watch = static_cast<LockWatch*>(ctx);
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql == nullptr) return 0;
  if (std::strncmp(sql, "BEGIN", 5) == 0) watch->begin = std::chrono::steady_clock::now();
  if (std::strcmp(sql, "COMMIT") == 0) watch->commit = std::chrono::steady_clock::now();
  return 0;
}

void BM_RebuildSemanticIndex(benchmark::State& state) {
  history::Log& log = *Fixture().log;
  sqlite3* raw = log.db().raw();
  LockWatch watch;
  double lock_ms = 0;
  sqlite3_trace_v2(raw, SQLITE_TRACE_PROFILE, TraceLock, &watch);
  std::int64_t written = 0;
  for (auto _ : state) {
    auto r = log.RebuildSemanticIndex(0);
    if (!r.ok()) Die("rebuild: " + r.error().message());
    written = r->indexed_items;
    lock_ms += std::chrono::duration<double, std::milli>(watch.commit - watch.begin).count();
  }
  sqlite3_trace_v2(raw, 0, nullptr, nullptr);
  state.counters["documents"] = static_cast<double>(written);
  state.counters["write_lock_ms"] =
      benchmark::Counter(lock_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RebuildSemanticIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same rows, already encoded, upserted with one prepared statement in one transaction.
void BM_BareDocumentUpserts(benchmark::State& state) {
  history::Log& log = *Fixture().log;
  struct Row {
    std::int64_t id;
    std::string hash, vector, terms;
  };
  std::vector<Row> rows;
  {
    auto q = log.db().Query(
        "SELECT history_id, content_hash, vector_json, terms_json FROM semantic_documents");
    while (q.Next()) {
      rows.push_back({q.row().Int64(0), std::string(q.row().Text(1)), std::string(q.row().Text(2)),
                      std::string(q.row().Text(3))});
    }
    if (q.Err() || rows.size() != 100000) Die("read documents");
  }
  // A new time on every pass, as a rebuild writes, so its index is rewritten each time too.
  int pass = 0;
  sqlite3* raw = log.db().raw();
  auto exec = [&](const char* sql) {
    if (sqlite3_exec(raw, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(raw));
  };
  auto text = [](sqlite3_stmt* st, int i, std::string_view v) {
    sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
  };
  for (auto _ : state) {
    char now[32];
    std::snprintf(now, sizeof now, "2020-01-01T00:%02d:%02dZ", pass / 60 % 60, pass % 60);
    ++pass;
    exec("BEGIN IMMEDIATE");
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(raw,
                           "INSERT INTO semantic_documents (history_id, model_id, provider, "
                           "dimensions, content_hash, vector_json, terms_json, generated_at) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
                           "ON CONFLICT(history_id) DO UPDATE SET model_id = excluded.model_id, "
                           "provider = excluded.provider, dimensions = excluded.dimensions, "
                           "content_hash = excluded.content_hash, "
                           "vector_json = excluded.vector_json, "
                           "terms_json = excluded.terms_json, "
                           "generated_at = excluded.generated_at",
                           -1, &st, nullptr) != SQLITE_OK) {
      Die(sqlite3_errmsg(raw));
    }
    for (const Row& r : rows) {
      sqlite3_bind_int64(st, 1, r.id);
      text(st, 2, history::kSemanticModelID);
      text(st, 3, history::kSemanticProvider);
      sqlite3_bind_int(st, 4, history::kSemanticDimensions);
      text(st, 5, r.hash);
      text(st, 6, r.vector);
      text(st, 7, r.terms);
      text(st, 8, std::string_view(now));
      if (sqlite3_step(st) != SQLITE_DONE) Die(sqlite3_errmsg(raw));
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec("COMMIT");
  }
  state.counters["documents"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_BareDocumentUpserts)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
