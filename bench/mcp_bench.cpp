// search_transcripts over an encrypted 10,000-entry history: the handler in process (privacy
// filter included) plus one JSON encoding of its result, against the same tools/call sent as a
// line to a child `talvor mcp` over pipes until its response line is read and parsed. Queries
// match about 100 entries and about all of them. The goal: round trip <= 1.2 x in-process + 2 ms.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_decode.h"
#include "config/datadir.h"
#include "config/manager.h"
#include "history/log.h"
#include "history_fixture.h"
#include "mcp/server.h"
#include "mcp/start.h"
#include "testing/run_talvor.h"

// Passed to posix_spawn, so the child inherits this process's environment, including the HOME it
// uses to find the data directory.
extern char** environ;

namespace {

using talvor::base::json::Value;
using talvor::benchfix::HistoryFixture;
using talvor::testing::TalvorBinary;

// Exits with status 1 instead of returning, so setup failures stop the whole run.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "mcp_bench: %s\n", what.c_str());
  std::exit(1);
}

// Built once by Get. It holds the fixture, the config and history the MCP server reads, the server
// with its tools registered, and the two chosen queries with their match counts.
struct Setup {
  std::unique_ptr<HistoryFixture> fx;
  std::unique_ptr<talvor::config::Manager> manager;
  std::unique_ptr<talvor::history::Log> log;  // the copy `talvor mcp` also opens
  talvor::mcp::Server server;
  std::string hundred;  // a query matching about 100 entries
  std::string most;     // a query matching (nearly) every entry
  std::int64_t hundred_count = 0, most_count = 0;
};

// Aborts the run on a failed count, since the chosen queries depend on every count.
std::int64_t Count(talvor::history::Log& log, const std::string& q) {
  auto n = log.CountFiltered(q, "", "", {}, {});
  if (!n.ok()) Die("count: " + n.error().message());
  return *n;
}

// The lambda runs once. The Setup is allocated with new and never freed, so the manager and log
// that the server's tools point at stay valid until the process exits.
Setup& Get() {
  static Setup* s = [] {
    auto* s = new Setup;
    s->fx = talvor::benchfix::BuildHistoryFixture({.entries = 10000});
    // Where `talvor mcp` looks: the data directory under HOME, with a config and the history.
    auto path = talvor::config::PrepareDefaultStorage();
    if (!path.ok()) Die("storage: " + path.error().message());
    // The prepared path names the config file, and its parent directory receives history.db.
    const std::filesystem::path dir = std::filesystem::path(*path).parent_path();
    std::filesystem::create_directories(dir);
    // Writes two modes, one marked private, so the search runs with a private mode present.
    std::ofstream(*path) << "modes:\n    - id: standard\n      name: standard\n"
                            "    - id: secret\n      name: Secret\n      private: true\n";
    // Truncating the WAL moves every committed page into the main file. Closing then leaves
    // nothing pending, so the copy below holds the whole history.
    if (s->fx->log->db().Exec("PRAGMA wal_checkpoint(TRUNCATE)").error()) Die("checkpoint");
    if (s->fx->log->Close()) Die("close fixture");
    std::filesystem::copy_file(s->fx->db_path, dir / "history.db",
                               std::filesystem::copy_options::overwrite_existing);
    auto manager = talvor::config::Manager::Load(*path);
    if (!manager.ok()) Die("config: " + manager.error().message());
    s->manager = std::move(manager).value();
    // Opens the copied history from the config's directory, the same file the child `talvor mcp`
    // opens.
    auto log = talvor::history::Open(s->manager->Dir());
    if (!log.ok()) Die("history: " + log.error().message());
    s->log = std::move(log).value();
    talvor::mcp::ToolContext ctx;
    ctx.manager = s->manager.get();
    ctx.log = s->log.get();
    talvor::mcp::registerTools(s->server, ctx);

    // The two or three words closest to 100 matches, and the one-letter prefix with most.
    const auto& words = talvor::benchfix::FixtureWords();
    // -1 means no query has been counted yet.
    std::int64_t best = -1;
    auto consider = [&](const std::string& q) {
      const std::int64_t n = Count(*s->log, q);
      // Keeps the query whose count is closest to 100. For example, with best at 130 (30 away), a
      // query with 90 matches (10 away) replaces it.
      if (best < 0 || std::llabs(n - 100) < std::llabs(best - 100)) {
        best = n;
        s->hundred = q;
      }
    };
    // Tries each pair of adjacent words, then each triple that adds a later word. The search stops
    // as soon as some query lands within 15 of 100. With fewer than three words nothing is tried,
    // so hundred stays empty and hundred_count is -1.
    for (std::size_t i = 0; i + 2 < words.size() && std::llabs(best - 100) > 15; ++i) {
      consider(words[i] + " " + words[i + 1]);
      for (std::size_t k = i + 2; k < words.size() && std::llabs(best - 100) > 15; ++k) {
        consider(words[i] + " " + words[i + 1] + " " + words[k]);
      }
    }
    s->hundred_count = best;
    // Counts each single letter a to z as a query. The strict > keeps the earliest letter on a
    // tie; if every count is 0, most stays empty.
    for (char c = 'a'; c <= 'z'; ++c) {
      const std::int64_t n = Count(*s->log, std::string(1, c));
      if (n > s->most_count) {
        s->most_count = n;
        s->most = std::string(1, c);
      }
    }
    return s;
  }();
  return *s;
}

// The search_transcripts call, with prompt and snapshot excluded from the results.
Value CallParams(const std::string& query) {
  Value args = Value::object();
  args["query"] = query;
  args["include_prompt"] = false;
  args["include_snapshot"] = false;
  Value params = Value::object();
  params["name"] = "search_transcripts";
  params["arguments"] = std::move(args);
  return params;
}

// 0 selects the about-100 query, 1 the broad one, and any other value the empty query. The static
// empty string keeps the returned reference valid.
const std::string& Query(Setup& s, int which) {
  static const std::string none;
  return which == 0 ? s.hundred : which == 1 ? s.most : none;
}

double Matches(const Setup& s, int which) {
  return static_cast<double>(which == 0 ? s.hundred_count : which == 1 ? s.most_count : 0);
}

// Calls the tool directly and marshals the result once as a line, the same work the child does
// before it writes. bytes reports that line's size.
void BM_SearchInProcess(benchmark::State& state) {
  Setup& s = Get();
  const Value params = CallParams(Query(s, static_cast<int>(state.range(0))));
  std::size_t bytes = 0;
  for (auto _ : state) {
    talvor::mcp::CallOutcome out = s.server.tools().Call(params);
    if (!out.result || out.result->value("isError", false)) Die("in-process call failed");
    auto text = talvor::base::json::MarshalLine(*out.result);
    bytes = text->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["matches"] = Matches(s, static_cast<int>(state.range(0)));
  state.counters["bytes"] = static_cast<double>(bytes);
}

// A child `talvor mcp` with pipes, initialised once.
class Child {
 public:
  // All four pipe ends are close-on-exec. The child keeps only the copies dup2'd onto stdin and
  // stdout, so closing to_ later gives it end of input.
  Child() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) Die("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    char* argv[] = {const_cast<char*>(TalvorBinary()), const_cast<char*>("mcp"), nullptr};
    if (posix_spawn(&pid_, TalvorBinary(), &fa, nullptr, argv, environ)) Die("spawn talvor");
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps the write end of the child's stdin and the read end of its stdout. The
    // child's ends were closed above, so a dead child shows up as a failed read.
    to_ = in[1];
    from_ = out[0];
    // The initialize exchange and its notification happen here, before any timing starts.
    Roundtrip(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":)"
              R"("2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"0"}}})");
    Send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }
  // Closes stdin first so the child sees end of input and exits; waitpid then blocks until it has.
  ~Child() {
    ::close(to_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(from_);
  }

  // Newline-delimited framing. The loop carries on after partial writes, and a write returning 0
  // or -1 ends the run.
  void Send(const std::string& line) {
    std::string l = line + "\n";
    for (std::size_t off = 0; off < l.size();) {
      ssize_t n = ::write(to_, l.data() + off, l.size() - off);
      if (n <= 0) Die("write to talvor mcp");
      off += static_cast<std::size_t>(n);
    }
  }
  // Writes one request and reads until its response line, parsed.
  Value Roundtrip(const std::string& line) {
    Send(line);
    for (;;) {
      // Returns the first complete line. Bytes after it stay in buf_ for the next call.
      std::size_t lf = buf_.find('\n');
      if (lf != std::string::npos) {
        std::string got = buf_.substr(0, lf);
        buf_.erase(0, lf + 1);
        auto v = talvor::base::json::Parse(got);
        if (!v.ok()) Die("bad response line");
        return std::move(v).value();
      }
      char chunk[65536];
      // Large responses, as with the broad query, arrive over several reads before a newline shows
      // up.
      ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) Die("talvor mcp went away");
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = 0;
  int to_ = -1, from_ = -1;
  std::string buf_;
};

// The request is marshalled once and its id 1 is reused on every pass. Spawning and initialising
// the child also happen before the loop, so only the line round trips are timed.
void BM_SearchRoundTrip(benchmark::State& state) {
  Setup& s = Get();
  Value request = Value::object();
  request["jsonrpc"] = "2.0";
  request["id"] = 1;
  request["method"] = "tools/call";
  request["params"] = CallParams(Query(s, static_cast<int>(state.range(0))));
  const std::string line = *talvor::base::json::Marshal(request);
  Child child;
  for (auto _ : state) {
    Value response = child.Roundtrip(line);
    if (!response.contains("result") || response["result"].value("isError", false)) {
      Die("round trip failed: " + response.dump());
    }
    benchmark::DoNotOptimize(response);
  }
  state.counters["matches"] = Matches(s, static_cast<int>(state.range(0)));
}

// 0: about 100 matches; 1: about all; 2: the empty query, answered without the store (what the
// protocol alone costs).
BENCHMARK(BM_SearchInProcess)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// The same three queries as BM_SearchInProcess, so each round trip lines up with its in-process
// run.
BENCHMARK(BM_SearchRoundTrip)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
