// `talvor history 10` as a new process on an encrypted 10-entry history, against the sqlcipher
// shell running the statement the history's list prepares for no filters and limit 10 (its own
// column list and builder), keyed on standard input, on the same file. Every iteration starts a
// process, so both pay for start-up. The goal: talvor within 1.5 x the shell. `talvor version`
// beside them shows what start-up alone costs.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "history/entry_query.h"
#include "history_fixture.h"
#include "testing/run_talvor.h"

extern char** environ;

namespace {

using talvor::benchfix::HistoryFixture;
using talvor::testing::TalvorBinary;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "history_cli_bench: %s\n", what.c_str());
  std::exit(1);
}

struct Setup {
  std::unique_ptr<HistoryFixture> fx;
  std::string config;       // beside history.db; the history command does not read it
  std::string shell_input;  // the key pragma and the list statement
};

// The list statement of ListFiltered without filters, its two integer arguments written in.
std::string ListStatement() {
  const std::string head = "SELECT " + std::string(talvor::history::kEntryColumns);
  talvor::history::BuiltQuery q =
      talvor::history::BuildFilterQueryWithPrivacy(head, "", "", "", "", {}, {}, true, 10, 0, nullptr);
  std::string sql;
  std::size_t next = 0;
  for (char c : q.sql) {
    if (c != '?') {
      sql += c;
      continue;
    }
    if (next >= q.args.size()) Die("more placeholders than arguments");
    const auto* n = std::get_if<std::int64_t>(&q.args[next++].storage());
    if (!n) Die("a non-integer argument without filters");
    sql += std::to_string(*n);
  }
  if (next != q.args.size()) Die("fewer placeholders than arguments");
  return sql + ";\n";
}

Setup& Get() {
  static Setup* s = [] {
    auto* s = new Setup;
    s->fx = talvor::benchfix::BuildHistoryFixture({.entries = 10});
    if (s->fx->log->db().Exec("PRAGMA wal_checkpoint(TRUNCATE)").error()) Die("checkpoint");
    if (s->fx->log->Close()) Die("close fixture");
    s->config = s->fx->data_dir + "/config.yaml";
    s->shell_input = "PRAGMA key = \"x'" + s->fx->key_hex + "'\";\n" + ListStatement();
    return s;
  }();
  return *s;
}

// Runs the program with `input` on standard input; its standard output is counted in lines
// (or dropped) and standard error goes to /dev/null. Dies unless it ends with status 0.
// The child's processor time (user and system) is added to `cpu_seconds` when given: on a shared
// machine it varies far less with the load than the wall time does.
int Run(const std::vector<std::string>& argv, const std::string& input, bool count_lines,
        double* cpu_seconds = nullptr) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) Die("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ)) Die("spawn " + argv[0]);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  if (!input.empty() && ::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    Die("write to " + argv[0]);
  }
  ::close(in[1]);
  int lines = 0;
  char buf[65536];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
    if (count_lines) {
      for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
    }
  }
  ::close(out[0]);
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Die(argv[0] + " failed");
  }
  if (cpu_seconds != nullptr) {
    *cpu_seconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return lines;
}

std::vector<std::string> TalvorArgs(const Setup& s) {
  return {TalvorBinary(), "history", "10", "--config", s.config};
}
std::vector<std::string> ShellArgs(const Setup& s) { return {SQLCIPHER_BIN, "-batch", s.fx->db_path}; }

void BM_TalvorHistory(benchmark::State& state) {
  Setup& s = Get();
  if (Run(TalvorArgs(s), "", true) != 10) Die("talvor history did not list 10 entries");
  double cpu = 0;
  for (auto _ : state) Run(TalvorArgs(s), "", false, &cpu);
  state.counters["child_cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
}

void BM_SqlcipherShell(benchmark::State& state) {
  Setup& s = Get();
  // The key line answers "ok"; then one line per row (the fixture's texts have no line breaks).
  if (Run(ShellArgs(s), s.shell_input, true) != 11) Die("the shell did not list 10 rows");
  double cpu = 0;
  for (auto _ : state) Run(ShellArgs(s), s.shell_input, false, &cpu);
  state.counters["child_cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
}

// The floor every command pays: start-up and exit, no history opened.
void BM_TalvorVersion(benchmark::State& state) {
  if (Run({TalvorBinary(), "version"}, "", true) != 1) Die("talvor version did not print one line");
  double cpu = 0;
  for (auto _ : state) Run({TalvorBinary(), "version"}, "", false, &cpu);
  state.counters["child_cpu_ms"] =
      benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_TalvorHistory)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TalvorVersion)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlcipherShell)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
