/*
 * Runs the `mcp` subcommand in one of two ways: it either installs client configuration and exits,
 * or serves the protocol on standard input and on a private copy of standard output. To serve, it
 * first moves the real standard output aside. It then prepares storage, loads the configuration,
 * opens the history and chooses an LLM set-up, and returns status 1 at the first of these steps
 * that fails. A lifecycle object gets a callback that closes the server through a pointer that is
 * filled in once the server exists. Its activity middleware is installed before the tools are
 * registered from a context built from the loaded state.
 */
#include "mcp/start.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/log.h"
#include "base/oserror.h"
#include "config/datadir.h"
#include "config/manager.h"
#include "history/log.h"
#include "history/open_db.h"
#include "mcp/collection_tools.h"
#include "mcp/history_tools.h"
#include "mcp/install.h"
#include "mcp/lifecycle.h"
#include "mcp/mode_tools.h"
#include "mcp/reprocess_tool.h"
#include "mcp/server.h"
#include "mcp/transcribe_tool.h"

namespace talvor::mcp {

namespace {

// Standard output carries only protocol messages: the protocol keeps its own copy of the
// descriptor and fd 1 becomes standard error, so stray writes from anywhere land there.
int TakeStdout() {
  // Flushes stdio's buffer while fd 1 is still the original output, so no earlier buffered bytes
  // are written after the swap.
  std::fflush(stdout);
  // A lowest number of 3 keeps the copy clear of descriptors 0 to 2. Close-on-exec keeps the
  // protocol stream out of any child process.
  const int proto = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (proto < 0) return -1;
  // From here on, fd 1 refers to standard error, so printf and similar writes no longer reach the
  // protocol stream.
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    ::close(proto);
    return -1;
  }
  return proto;
}

// Returns exit status 1 so that callers can write `return Fatal(...)`.
int Fatal(std::string_view message) {
  base::LogLine(message);
  return 1;
}

}  // namespace

// Each registration runs only when the context holds what it needs: history tools need the log,
// mode tools need the manager, and the transcribe and reprocess tools need both.
void registerTools(Server& server, const ToolContext& ctx) {
  if (ctx.log) registerHistoryListTools(server, *ctx.log, ctx.manager);
  if (ctx.manager) registerModeTools(server, *ctx.manager, ctx.default_prompt);
  if (ctx.log && ctx.manager) registerTranscribeTool(server, ctx);
  if (ctx.log) registerHistoryEntryTools(server, *ctx.log, ctx.manager);
  if (ctx.log && ctx.manager) registerReprocessTool(server, ctx);
  if (ctx.log) registerCollectionTools(server, ctx);
  if (ctx.log) registerHistoryStatsTool(server, *ctx.log, ctx.manager);
}

int Start(std::span<const std::string> args) {
  // `--install` is recognised only as the first word. The remaining words go to installClients,
  // and the function returns before standard output or signals are touched.
  if (!args.empty() && args[0] == "--install") {
    if (base::Error err = installClients(args.subspan(1))) {
      std::fprintf(stderr, "mcp --install: %s\n", err.message().c_str());
      return 1;
    }
    return 0;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const int proto = TakeStdout();
  if (proto < 0) {
    return Fatal("mcp: server error: standard output: " + base::ErrnoText(errno));
  }

  base::Result<std::string> config_path = config::PrepareDefaultStorage();
  if (!config_path.ok()) {
    return Fatal("mcp: cannot prepare app storage: " + config_path.error().message());
  }
  base::Result<std::unique_ptr<config::Manager>> manager = config::Manager::Load(*config_path);
  if (!manager.ok()) return Fatal("mcp: cannot load config: " + manager.error().message());
  base::Result<std::unique_ptr<history::Log>> log = history::Open((*manager)->Dir());
  if (!log.ok()) return Fatal("mcp: cannot open history: " + history::FormatOpenError(log.error()));

  const LLMChoice llm = ChooseLLM(ReadLLMSettings(**manager));

  // The watchers start only once the server they cancel exists.
  Server* serving = nullptr;
  // The callback captures `serving` by reference, so it must not run before the server's address
  // is stored.
  std::unique_ptr<serverLifecycle> lifecycle = newServerLifecycle([&serving] { serving->Close(); });
  ServerOptions options;
  // The keepalive comes from the environment variable, with kDefaultKeepAlive as the fallback.
  options.keepalive = mcpDurationEnv(kKeepAliveEnv, kDefaultKeepAlive);
  Server server(std::move(options));
  serving = &server;
  lifecycle->start();
  server.Use(lifecycle->activityMiddleware());
  ToolContext ctx;
  ctx.manager = manager->get();
  ctx.log = log->get();
  ctx.processor = NewLLMProcessor(llm);
  ctx.default_prompt = llm.default_prompt;
  ctx.llm_provider = llm.provider;
  ctx.llm_model = llm.model;
  registerTools(server, ctx);

  // On a serve error the process leaves through _exit, which skips the destructors,
  // lifecycle->stop() and the closing calls. Standard error is flushed first because _exit does
  // not flush stdio.
  if (base::Error err = server.Serve(STDIN_FILENO, proto)) {
    base::LogLine("mcp: server error: " + err.message());
    std::fflush(stderr);
    ::_exit(1);
  }
  // Stops the lifecycle while `server` is still alive, because its callback closes the server
  // through a pointer to this stack object.
  lifecycle->stop();
  ::close(proto);
  // Any error from closing the history is discarded, and the exit status stays 0.
  [[maybe_unused]] base::Error closed = (*log)->Close();
  (*manager)->Close();
  return 0;
}

}  // namespace talvor::mcp
