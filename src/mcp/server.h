#pragma once

// The MCP server: JSON-RPC 2.0 over a pair of file descriptors, one message per line.
//
// The thread that calls Serve reads: it waits in poll() on the input and a wake pipe, splits
// lines, answers initialize, ping and tools/list itself and queues tool calls for one worker,
// which runs them in arrival order. Every message out goes through one writer under a mutex as
// a whole line. Keep-alive pings, when configured, run on timers.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/duration.h"
#include "base/error.h"
#include "base/timer.h"
#include "mcp/timer_guard.h"
#include "mcp/tools.h"

namespace talvor::mcp {

// Longest message line accepted; a longer one is answered as a parse error and skipped.
inline constexpr std::size_t kMaxMessageBytes = 16 << 20;

// Protocol versions this server speaks; the first is the one offered when the client asks for
// another.
inline constexpr std::string_view kProtocolVersions[] = {"2025-11-25", "2025-06-18",
                                                         "2025-03-26", "2024-11-05"};

struct ServerOptions {
  std::string name = "talvor";
  std::string version = "1.0";
  // Interval of the pings sent after the client's initialized notification; 0 or less: none.
  base::Duration keepalive{};
  base::TimerFactory* timers = nullptr;  // base::SystemTimers()
};

// Hooks around inbound traffic. `inbound` hears every request and notification with a method
// before it is handled (answers to the server's own pings are not among them); the call hooks
// bracket each tool call the worker runs, its answer written.
struct Middleware {
  std::function<void(std::string_view method)> inbound;
  std::function<void()> call_started;
  std::function<void()> call_finished;
};

class Server {
 public:
  explicit Server(ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Registration happens before Serve.
  void AddTool(Tool tool) { tools_.Add(std::move(tool)); }
  const ToolRegistry& tools() const { return tools_; }
  void Use(Middleware middleware) { middleware_.push_back(std::move(middleware)); }

  // Serves until the input ends, the output breaks, a keep-alive ping fails or Close is
  // called; each of those is a normal end (nil). At the end of the input the calls already
  // received are still answered; after Close only the running call is. Errors: the input or
  // output failing otherwise. Call it once.
  base::Error Serve(int in_fd, int out_fd);

  // Serves an input already in memory on the calling thread, as Serve serves a descriptor
  // that holds it and then ends: the lines are split and dispatched as the reader does, and the
  // tool calls they queued run after the last one, in order, as the worker runs them at the end
  // of the input. Answers go to `out_fd`. No thread and no poll, so a caller can push many
  // inputs through fresh servers cheaply (the fuzz target). Call it once, in place of Serve.
  base::Error ServeBuffer(std::string_view input, int out_fd);

  // Ends Serve from any thread (also before it started): the reader is woken, the running call
  // finishes and its answer is written, queued calls are dropped.
  void Close();

 private:
  struct Call {
    Value id;
    Value params;
  };

  // Input not yet split into lines, carried across reads.
  struct LineBuffer {
    std::string pending;
    bool skipping = false;  // inside a line that is too long
  };

  base::Error ReadLoop(int in_fd);
  void ReadChunk(LineBuffer& lines, std::string_view chunk);
  void EndInput(LineBuffer& lines);
  base::Error Finish();
  void HandleLine(std::string_view line);
  void Dispatch(const Value& msg);
  void HandleResponse(const Value& id, const Value& msg);
  void WorkerLoop();

  void Reply(const Value& id, Value result);
  void ReplyError(const Value& id, int code, std::string message);
  void Write(const Value& msg);
  void Fail(base::Error err);

  void StartKeepAlive();
  void SendPing();
  void PingTimedOut(std::int64_t id);
  void StopTimers();

  Value InitializeResult(const Value& params) const;

  const ServerOptions options_;
  ToolRegistry tools_;
  std::vector<Middleware> middleware_;

  int wake_[2] = {-1, -1};
  std::atomic<bool> closed_{false};
  int out_fd_ = -1;

  std::mutex write_mu_;
  bool out_broken_ = false;  // guarded by write_mu_

  std::mutex err_mu_;
  base::Error error_;

  std::mutex queue_mu_;
  std::condition_variable queue_cv_;
  std::deque<Call> queue_;
  bool input_ended_ = false;  // guarded by queue_mu_
  std::thread worker_;

  TimerGuard guard_;  // keeps timer callbacks from outliving Serve
  std::mutex ka_mu_;
  bool ka_started_ = false;
  std::int64_t next_ping_id_ = 1;
  std::optional<std::int64_t> awaiting_;
  std::unique_ptr<base::Timer> ping_timer_;
  std::unique_ptr<base::Timer> timeout_timer_;
};

}  // namespace talvor::mcp
