/*
 * Runs a line-delimited JSON-RPC 2.0 server. ReadLoop polls the input and the wake pipe, ReadChunk
 * cuts bytes into lines and carries partial ones in a LineBuffer, and HandleLine parses each line.
 * Dispatch then answers initialize, ping and tools/list on the reading thread and queues
 * tools/call for WorkerLoop. Every outgoing line passes through Write under write_mu_, so the
 * reader, the worker and the keep-alive timers never interleave bytes. Close is the one stop
 * signal: it sets closed_, empties the queue, wakes the worker and writes to the wake pipe. Fail
 * keeps the first error before closing, and Finish returns it.
 */
#include "mcp/server.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/oserror.h"
#include "base/quote.h"

namespace talvor::mcp {

namespace {

// Only strings and integers pass; a float such as 1.5 or a null id fails, and Dispatch then
// answers with a null id.
bool ValidID(const Value& id) { return id.is_string() || id.is_number_integer(); }

// True for an empty line or one made only of spaces, tabs and carriage returns; such lines are
// skipped without any answer.
bool Blank(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t' && c != '\r') return false;
  }
  return true;
}

base::Error Errno(std::string_view what, int err) {
  return base::Errorf("{}: {}", what, base::ErrnoText(err));
}

}  // namespace

// The pipe is non-blocking so Close's one-byte write can never block. If the pipe can't be made,
// the server starts failed and closed, and ReadLoop returns at once because wake_[0] is -1.
Server::Server(ServerOptions options) : options_(std::move(options)) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_[0] = wake_[1] = -1;
    Fail(Errno("wake pipe", errno));
  }
}

Server::~Server() {
  // Close comes before the join so a worker waiting on queue_cv_ wakes and returns; timers stop
  // before the pipe ends are closed.
  Close();
  if (worker_.joinable()) worker_.join();
  StopTimers();
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

void Server::Close() {
  // exchange makes Close run once: only the first caller clears the queue and writes the wake
  // byte.
  if (closed_.exchange(true)) return;
  {
    std::lock_guard g(queue_mu_);
    // Dropping queued calls here is why, after Close, only the call the worker already took gets
    // answered.
    queue_.clear();
  }
  queue_cv_.notify_all();
  if (wake_[1] >= 0) {
    const char b = 1;
    // A full pipe already wakes the reader.
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &b, 1);
  }
}

void Server::Fail(base::Error err) {
  {
    std::lock_guard g(err_mu_);
    // Only the first error is kept; errors raised later, including while closing, are dropped.
    if (!error_) error_ = std::move(err);
  }
  Close();
}

base::Error Server::Serve(int in_fd, int out_fd) {
  out_fd_ = out_fd;
  // The worker starts before reading so tool calls run while the reader keeps answering pings and
  // other requests.
  worker_ = std::thread([this] { WorkerLoop(); });
  base::Error read_err = ReadLoop(in_fd);
  if (read_err) Fail(std::move(read_err));
  {
    std::lock_guard g(queue_mu_);
    // On a plain end of input this flag lets the worker drain the queue before the join returns.
    input_ended_ = true;
  }
  queue_cv_.notify_all();
  worker_.join();
  return Finish();
}

base::Error Server::ServeBuffer(std::string_view input, int out_fd) {
  out_fd_ = out_fd;
  LineBuffer lines;
  ReadChunk(lines, input);
  EndInput(lines);
  {
    std::lock_guard g(queue_mu_);
    input_ended_ = true;
  }
  // All lines are dispatched before any call runs, so every answer the reader writes comes before
  // all tool-call answers.
  WorkerLoop();  // the input has ended: runs the queued calls and returns
  return Finish();
}

base::Error Server::Finish() {
  // Timers stop first so no ping can fire once the error is read and returned.
  StopTimers();
  Close();
  std::lock_guard g(err_mu_);
  return error_;
}

base::Error Server::ReadLoop(int in_fd) {
  // No wake pipe means the constructor already failed; return nil and let Finish report that
  // error.
  if (wake_[0] < 0) return {};
  LineBuffer lines;
  std::vector<char> buf(64 * 1024);
  while (!closed_.load()) {
    pollfd fds[2] = {{in_fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return Errno("poll", errno);
    }
    // A wake byte means Close was called: return without EndInput, so a pending partial line is
    // dropped.
    if (fds[1].revents != 0) return {};
    if (fds[0].revents == 0) continue;
    if (fds[0].revents & POLLNVAL) return base::NewError("read: bad file descriptor");
    const ssize_t n = ::read(in_fd, buf.data(), buf.size());
    if (n < 0) {
      // EAGAIN is retried through poll in case the input descriptor is non-blocking.
      if (errno == EINTR || errno == EAGAIN) continue;
      return Errno("read", errno);
    }
    // Zero bytes is end of input; breaking out lets EndInput handle a last line without its line
    // end.
    if (n == 0) break;
    ReadChunk(lines, std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  EndInput(lines);
  return {};
}

// Each pass takes the bytes up to the next '\n', or the whole rest. A complete line with nothing
// pending is handled straight from the chunk without a copy; otherwise it is joined to pending. A
// 16 MiB string of x plus its two quotes gives 16777218 > 16777216 bytes, so one parse error is
// sent and every byte up to the next line end is dropped.
void Server::ReadChunk(LineBuffer& lines, std::string_view chunk) {
  while (!chunk.empty() && !closed_.load()) {
    const std::size_t lf = chunk.find('\n');
    const std::string_view part = chunk.substr(0, lf);
    if (!lines.skipping) {
      // The check counts the complete line as well, so a line of exactly kMaxMessageBytes bytes is
      // accepted and one byte more is not.
      if (lines.pending.size() + part.size() > kMaxMessageBytes) {
        ReplyError(nullptr, kParseError, "parse error: message exceeds 16 MiB");
        lines.pending.clear();
        // Releases the capacity of a buffer that may have grown to almost 16 MiB.
        lines.pending.shrink_to_fit();
        lines.skipping = true;
      } else if (lf == std::string_view::npos) {
        lines.pending.append(part);
      } else if (lines.pending.empty()) {
        HandleLine(part);
      } else {
        lines.pending.append(part);
        HandleLine(lines.pending);
        lines.pending.clear();
      }
    }
    if (lf == std::string_view::npos) break;
    // A line end ends any skipped line, so the next line is read normally.
    lines.skipping = false;
    chunk.remove_prefix(lf + 1);
  }
}

void Server::EndInput(LineBuffer& lines) {
  // A last message without its line end still counts.
  if (!closed_.load() && !lines.skipping && !lines.pending.empty()) HandleLine(lines.pending);
}

void Server::HandleLine(std::string_view line) {
  // Strips one trailing carriage return so CRLF input parses like LF input.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (Blank(line)) return;
  base::Result<Value> msg = base::json::Parse(line);
  if (!msg.ok()) {
    ReplyError(nullptr, kParseError, "parse error: " + msg.error().message());
    return;
  }
  Dispatch(*msg);
}

// The checks run in a fixed order that decides which id an error carries. A bad jsonrpc version
// still echoes a valid id, but an id of the wrong type is answered with null. A message without a
// method that has a valid id and a result or error is taken as an answer to a keep-alive ping and
// gets no reply.
void Server::Dispatch(const Value& msg) {
  if (msg.is_array()) {
    ReplyError(nullptr, kInvalidRequest, "invalid request: batches are not supported");
    return;
  }
  if (!msg.is_object()) {
    ReplyError(nullptr, kInvalidRequest, "invalid request: want a JSON object");
    return;
  }
  const auto id_it = msg.find("id");
  const bool has_id = id_it != msg.end();
  const bool id_ok = has_id && ValidID(*id_it);
  const Value reply_id = id_ok ? *id_it : Value(nullptr);
  const auto version = msg.find("jsonrpc");
  if (version == msg.end() || *version != "2.0") {
    ReplyError(reply_id, kInvalidRequest, "invalid request: jsonrpc must be \"2.0\"");
    return;
  }
  if (has_id && !id_ok) {
    ReplyError(nullptr, kInvalidRequest, "invalid request: id must be a string or an integer");
    return;
  }
  const auto method_it = msg.find("method");
  if (method_it == msg.end()) {
    if (id_ok && (msg.contains("result") || msg.contains("error"))) {
      HandleResponse(*id_it, msg);
    } else {
      ReplyError(reply_id, kInvalidRequest, "invalid request: missing method");
    }
    return;
  }
  if (!method_it->is_string()) {
    ReplyError(reply_id, kInvalidRequest, "invalid request: method must be a string");
    return;
  }
  const std::string& method = method_it->get_ref<const std::string&>();
  const auto params_it = msg.find("params");
  // A missing params and a null params are both accepted and both become an empty object below.
  const bool params_ok = params_it == msg.end() || params_it->is_object() || params_it->is_null();
  if (!has_id) {
    // A notification with bad params is dropped silently, before any inbound hook runs.
    if (!params_ok) return;
    if (!method.empty()) {
      for (const Middleware& m : middleware_) {
        if (m.inbound) m.inbound(method);
      }
    }
    // Keep-alive begins only with this notification; StartKeepAlive arms it at most once.
    if (method == "notifications/initialized") StartKeepAlive();
    return;  // notifications are never answered
  }
  if (!params_ok) {
    ReplyError(reply_id, kInvalidRequest, "invalid request: params must be an object");
    return;
  }
  if (!method.empty()) {
    for (const Middleware& m : middleware_) {
      if (m.inbound) m.inbound(method);
    }
  }
  const Value params =
      params_it == msg.end() || params_it->is_null() ? Value::object() : *params_it;
  if (method == "initialize") {
    Reply(reply_id, InitializeResult(params));
  } else if (method == "ping") {
    Reply(reply_id, Value::object());
  } else if (method == "tools/list") {
    Reply(reply_id, tools_.List());
  } else if (method == "tools/call") {
    {
      std::lock_guard g(queue_mu_);
      // Checked again under queue_mu_, so a call that arrives while closing is either dropped here
      // or cleared by Close.
      if (closed_.load()) return;
      queue_.push_back(Call{reply_id, params});
    }
    queue_cv_.notify_one();
  } else {
    ReplyError(reply_id, kMethodNotFound, "method not found: " + base::Quote(method));
  }
}

// Echoes the client's protocolVersion when it is one of kProtocolVersions; otherwise, or when it
// is missing or not a string, kProtocolVersions[0] is offered. For example, 1999-01-01 gets
// 2025-11-25.
Value Server::InitializeResult(const Value& params) const {
  std::string version(kProtocolVersions[0]);
  if (auto it = params.find("protocolVersion"); it != params.end() && it->is_string()) {
    for (std::string_view v : kProtocolVersions) {
      if (*it == v) version = v;
    }
  }
  Value info = Value::object();
  info["name"] = options_.name;
  info["version"] = options_.version;
  Value capabilities = Value::object();
  capabilities["tools"] = Value::object();
  Value result = Value::object();
  result["protocolVersion"] = version;
  result["capabilities"] = std::move(capabilities);
  result["serverInfo"] = std::move(info);
  return result;
}

void Server::WorkerLoop() {
  for (;;) {
    Call call;
    {
      std::unique_lock g(queue_mu_);
      // Wakes for a new call, end of input or Close. After Close it returns even with calls
      // queued; after end of input it returns only once the queue is empty.
      queue_cv_.wait(g, [&] { return closed_.load() || input_ended_ || !queue_.empty(); });
      if (closed_.load() || queue_.empty()) return;
      call = std::move(queue_.front());
      queue_.pop_front();
    }
    // The hooks and the tool run outside queue_mu_, so the reader keeps queuing while a call runs.
    for (const Middleware& m : middleware_) {
      if (m.call_started) m.call_started();
    }
    CallOutcome outcome = tools_.Call(call.params);
    if (outcome.error) {
      ReplyError(call.id, outcome.error->code, std::move(outcome.error->message));
    } else {
      Reply(call.id, std::move(*outcome.result));
    }
    for (const Middleware& m : middleware_) {
      if (m.call_finished) m.call_finished();
    }
  }
}

void Server::Reply(const Value& id, Value result) {
  Value msg = Value::object();
  msg["jsonrpc"] = "2.0";
  msg["id"] = id;
  msg["result"] = std::move(result);
  Write(msg);
}

// Parse and batch errors pass a null id, which is written as "id":null.
void Server::ReplyError(const Value& id, int code, std::string message) {
  Value err = Value::object();
  err["code"] = code;
  err["message"] = std::move(message);
  Value msg = Value::object();
  msg["jsonrpc"] = "2.0";
  msg["id"] = id;
  msg["error"] = std::move(err);
  Write(msg);
}

// The message is encoded before write_mu_ is taken, and the whole line is written under the lock,
// looping over partial writes. After the first failed write, out_broken_ makes every later Write
// do nothing. EINTR is retried; other errors close the server, and only errors other than EPIPE
// are recorded.
void Server::Write(const Value& msg) {
  base::Result<std::string> line = base::json::MarshalLine(msg);
  if (!line.ok()) {
    Fail(base::Wrap(line.error(), "encode message"));
    return;
  }
  std::lock_guard g(write_mu_);
  if (out_broken_ || out_fd_ < 0) return;
  std::string_view rest = *line;
  while (!rest.empty()) {
    const ssize_t n = ::write(out_fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      out_broken_ = true;
      // The client closing its end is a normal end.
      if (errno == EPIPE) {
        Close();
      } else {
        Fail(Errno("write", errno));
      }
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Server::HandleResponse(const Value& id, const Value& msg) {
  std::lock_guard g(ka_mu_);
  // Only an integer id equal to the awaited ping counts; string ids, stale ids and answers with no
  // ping outstanding are ignored.
  if (!awaiting_ || !id.is_number_integer() || id != Value(*awaiting_)) return;
  awaiting_.reset();
  if (timeout_timer_) timeout_timer_->Stop();
  // A matched answer cancels the timeout, and an error answer ends the server at once instead of
  // waiting for it.
  if (msg.contains("error")) Close();
}

void Server::StartKeepAlive() {
  // An interval of zero or less never arms a timer. Otherwise the first ping fires one interval
  // after the initialized notification, and callbacks go through guard_ so StopTimers can cut them
  // off.
  if (options_.keepalive <= base::Duration{}) return;
  std::lock_guard g(ka_mu_);
  if (ka_started_) return;
  ka_started_ = true;
  base::TimerFactory& timers = options_.timers ? *options_.timers : base::SystemTimers();
  ping_timer_ = timers.AfterFunc(options_.keepalive, guard_.Wrap([this] { SendPing(); }));
}

// Each ping takes the next id starting at 1, marks it awaited, arms a timeout at half the interval
// and rearms the next ping at the full interval, all under ka_mu_. The message is written after
// the lock is released. With 1 s, ping 1 goes out at 1 s and, if unanswered, closes the server at
// 1.5 s.
void Server::SendPing() {
  if (closed_.load()) return;
  base::TimerFactory& timers = options_.timers ? *options_.timers : base::SystemTimers();
  Value msg = Value::object();
  {
    std::lock_guard g(ka_mu_);
    const std::int64_t id = next_ping_id_++;
    awaiting_ = id;
    timeout_timer_ = timers.AfterFunc(options_.keepalive / 2,
                                      guard_.Wrap([this, id] { PingTimedOut(id); }));
    ping_timer_ = timers.AfterFunc(options_.keepalive, guard_.Wrap([this] { SendPing(); }));
    msg["jsonrpc"] = "2.0";
    msg["id"] = id;
    msg["method"] = "ping";
  }
  Write(msg);
}

void Server::PingTimedOut(std::int64_t id) {
  {
    std::lock_guard g(ka_mu_);
    // Closes only if this ping is still awaited; an answer resets awaiting_, and a newer ping
    // replaces it.
    if (awaiting_ != id) return;
  }
  Close();
}

void Server::StopTimers() {
  // The guard stops first so no callback can re-arm a timer while the timers are released.
  guard_.Stop();
  std::lock_guard g(ka_mu_);
  ping_timer_.reset();
  timeout_timer_.reset();
}

}  // namespace talvor::mcp
