/*
 * Tests the server end to end, playing its client. Harness serves on its own thread over two
 * pipes, writes request lines and reads answer lines, while ServedFromMemory runs ServeBuffer into
 * a memory file. ProtocolTest runs each LineCase both ways, so the threaded reader and ServeBuffer
 * must give the same one-line answer. Gate holds tool handlers so a test chooses when a call ends,
 * and middleware hooks record what the server saw. KeepAliveTest drives the ping timers with a
 * fake clock, and the lifecycle test closes the server from a watcher during a call.
 */
#include "mcp/server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fake_timers.h"
#include "base/json.h"
#include "mcp/lifecycle.h"

namespace talvor::mcp {
namespace {

// A latch a handler waits on, so a test decides when a call ends.
class Gate {
 public:
  // Sets the flag under the lock before notifying so no waiter misses it; the gate stays open, so
  // later Wait calls return at once.
  void Open() {
    std::lock_guard g(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock g(mu_);
    cv_.wait(g, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A server on two pipes, served on a thread of its own; the test is the client.
class Harness {
 public:
  // SIGPIPE is ignored so a write to a closed pipe fails with EPIPE instead of killing the test
  // process, as ClientClosingItsReadEndIsANormalEnd needs. Both pipes are blocking.
  explicit Harness(ServerOptions options = {}) : server_(std::move(options)) {
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(pipe2(in_, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out_, O_CLOEXEC), 0);
  }
  // Closing the input and calling Close end Serve whatever state it is in. Wait must return before
  // out_[1], the end Serve writes to, is closed.
  ~Harness() {
    CloseInput();
    server_.Close();
    [[maybe_unused]] base::Error ignored = Wait();
    for (int fd : {in_[0], out_[0], out_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }

  Server& server() { return server_; }

  void Start() {
    // Serve runs on its own thread; the future carries its error back to Wait.
    result_ = std::async(std::launch::async, [this] { return server_.Serve(in_[0], out_[1]); });
  }
  // Serve's result; nil also when it was already collected.
  base::Error Wait() {
    // An invalid future means Start was never called or the result was already taken.
    if (!result_.valid()) return {};
    return result_.get();
  }

  void Send(std::string_view text) {
    std::string line(text);
    line += '\n';
    SendRaw(line);
  }
  // Loops over partial writes and blocks while the pipe is full, so a line larger than the pipe
  // needs the server reading concurrently.
  void SendRaw(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(in_[1], bytes.data(), bytes.size());
      ASSERT_GT(n, 0);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void CloseInput() {
    if (in_[1] >= 0) ::close(in_[1]);
    in_[1] = -1;
  }
  void CloseOutputReader() {
    ::close(out_[0]);
    out_[0] = -1;
  }

  // The next line the server wrote; "" when none came within a generous bound or at EOF.
  std::string ReadLine(int timeout_ms = 20000) {
    // Returns an already-buffered line first and polls only when none is complete. A timeout, end
    // of file or read error all give "", so tests compare against "" for no output.
    for (;;) {
      const std::size_t lf = buffer_.find('\n');
      if (lf != std::string::npos) {
        std::string line = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return line;
      }
      pollfd p{out_[0], POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) return "";
      char buf[65536];
      const ssize_t n = ::read(out_[0], buf, sizeof buf);
      if (n <= 0) return "";
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Everything until the server closes its end (after Serve returned).
  std::string Rest() {
    // Bytes already buffered by ReadLine come first. The harness closes the write end itself so
    // the read loop sees end of file; call it only after Serve has returned.
    std::string all = buffer_;
    buffer_.clear();
    ::close(out_[1]);
    out_[1] = -1;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(out_[0], buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
    return all;
  }

 private:
  // The server reads in_[0] and writes out_[1]; the test holds in_[1] and out_[0].
  Server server_;
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  std::string buffer_;
  std::future<base::Error> result_;
};

// One request line and the exact single line expected back, named for the test output.
struct LineCase {
  std::string name;
  std::string request;
  std::string answer;
};

class ProtocolTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProtocolTest, AnswersOneLine) {
  Harness h;
  h.Start();
  h.Send(GetParam().request);
  EXPECT_EQ(h.ReadLine(), GetParam().answer);
  // Closing the input is a normal end, so Serve must return nil.
  h.CloseInput();
  EXPECT_FALSE(h.Wait());
}

// What ServeBuffer writes for `input`, read back from a memory file.
std::string ServedFromMemory(Server& server, std::string_view input, base::Error* err = nullptr) {
  // ServeBuffer writes through the memory file's offset, so it is moved back to 0 before reading.
  const int out = ::memfd_create("mcp-out", MFD_CLOEXEC);
  EXPECT_GE(out, 0);
  base::Error e = server.ServeBuffer(input, out);
  if (err) *err = std::move(e);
  std::string all;
  char buf[65536];
  ssize_t n;
  ::lseek(out, 0, SEEK_SET);
  while ((n = ::read(out, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
  ::close(out);
  return all;
}

TEST_P(ProtocolTest, AnswersOneLineFromMemory) {
  Server server;
  base::Error err;
  EXPECT_EQ(ServedFromMemory(server, GetParam().request + "\n", &err), GetParam().answer + "\n");
  EXPECT_FALSE(err);
}

std::string InitAnswer(std::string_view id, std::string_view version) {
  // The id is pasted in raw, so a string id must be passed with its quotes, as in the v_missing
  // case.
  return std::string(R"({"jsonrpc":"2.0","id":)") + std::string(id) +
         R"(,"result":{"protocolVersion":")" + std::string(version) +
         R"(","capabilities":{"tools":{}},"serverInfo":{"name":"talvor","version":"1.0"}}})";
}

std::string Initialize(std::string_view version) {
  return std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)") +
         R"({"protocolVersion":")" + std::string(version) +
         R"(","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})";
}

// Covers version negotiation, where an unknown or missing version gets the first supported one,
// plus id forms, CRLF, and each error path with its code. The float id is answered with null, and
// an unknown tool is rejected with -32602 by the tool registry.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProtocolTest,
    ::testing::Values(
        LineCase{"v20251125", Initialize("2025-11-25"), InitAnswer("1", "2025-11-25")},
        LineCase{"v20250618", Initialize("2025-06-18"), InitAnswer("1", "2025-06-18")},
        LineCase{"v20250326", Initialize("2025-03-26"), InitAnswer("1", "2025-03-26")},
        LineCase{"v20241105", Initialize("2024-11-05"), InitAnswer("1", "2024-11-05")},
        LineCase{"v_unknown", Initialize("1999-01-01"), InitAnswer("1", "2025-11-25")},
        LineCase{"v_missing", R"({"jsonrpc":"2.0","id":"x","method":"initialize"})",
                 InitAnswer(R"("x")", "2025-11-25")},
        LineCase{"ping_string_id", R"({"jsonrpc":"2.0","id":"a","method":"ping"})",
                 R"({"jsonrpc":"2.0","id":"a","result":{}})"},
        LineCase{"ping_big_id", R"({"jsonrpc":"2.0","id":9007199254740993,"method":"ping"})",
                 R"({"jsonrpc":"2.0","id":9007199254740993,"result":{}})"},
        LineCase{"ping_negative_id", R"({"jsonrpc":"2.0","id":-4,"method":"ping"})",
                 R"({"jsonrpc":"2.0","id":-4,"result":{}})"},
        LineCase{"crlf", "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\r",
                 R"({"jsonrpc":"2.0","id":2,"result":{}})"},
        LineCase{"garbage", "garbage",
                 R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":)"
                 R"("parse error: invalid character 'g' looking for beginning of value"}})"},
        LineCase{"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
                 R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":)"
                 R"("invalid request: batches are not supported"}})"},
        LineCase{"not_object", "42",
                 R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":)"
                 R"("invalid request: want a JSON object"}})"},
        LineCase{"no_version", R"({"id":5,"method":"ping"})",
                 R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":)"
                 R"("invalid request: jsonrpc must be \"2.0\""}})"},
        LineCase{"float_id", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
                 R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":)"
                 R"("invalid request: id must be a string or an integer"}})"},
        LineCase{"method_not_string", R"({"jsonrpc":"2.0","id":6,"method":7})",
                 R"({"jsonrpc":"2.0","id":6,"error":{"code":-32600,"message":)"
                 R"("invalid request: method must be a string"}})"},
        LineCase{"params_array", R"({"jsonrpc":"2.0","id":8,"method":"ping","params":[]})",
                 R"({"jsonrpc":"2.0","id":8,"error":{"code":-32600,"message":)"
                 R"("invalid request: params must be an object"}})"},
        LineCase{"unknown_method", R"({"jsonrpc":"2.0","id":9,"method":"prompts/list"})",
                 R"({"jsonrpc":"2.0","id":9,"error":{"code":-32601,"message":)"
                 R"("method not found: \"prompts/list\""}})"},
        LineCase{"unknown_tool",
                 R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"x"}})",
                 R"({"jsonrpc":"2.0","id":10,"error":{"code":-32602,"message":)"
                 R"("unknown tool \"x\""}})"},
        LineCase{"empty_tool_list", R"({"jsonrpc":"2.0","id":11,"method":"tools/list"})",
                 R"({"jsonrpc":"2.0","id":11,"result":{"tools":[]}})"}),
    [](const auto& info) { return info.param.name; });

// Blank lines, three notifications (one unknown, one a ping without id) and an answer to a ping
// never sent all stay silent. inbound hears the three notifications and the one ping request, but
// not the stray answer. Rest being "" proves nothing else was written.
TEST(ServerTest, NotificationsBlankLinesAndStrayAnswersGetNoReply) {
  Harness h;
  std::vector<std::string> inbound;
  Middleware m;
  m.inbound = [&](std::string_view method) { inbound.emplace_back(method); };
  h.server().Use(m);
  h.Start();
  h.SendRaw("\n\r\n  \n");
  h.Send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  h.Send(R"({"jsonrpc":"2.0","method":"no/such/notification"})");
  h.Send(R"({"jsonrpc":"2.0","method":"ping"})");
  h.Send(R"({"jsonrpc":"2.0","id":77,"result":{}})");
  h.Send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_EQ(h.ReadLine(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  h.CloseInput();
  EXPECT_FALSE(h.Wait());
  EXPECT_EQ(h.Rest(), "");
  EXPECT_EQ(inbound, (std::vector<std::string>{"notifications/initialized",
                                               "no/such/notification", "ping", "ping"}));
}

TEST(ServerTest, OverlongLineIsAParseErrorAndTheServerLivesOn) {
  Harness h;
  h.Start();
  // Written from a thread: the pipe holds far less than the line.
  std::thread writer([&] {
    // The string is 16 MiB of x plus two quotes, two bytes over the limit. The writer thread is
    // needed because SendRaw blocks until the server drains the pipe.
    h.SendRaw("\"" + std::string(kMaxMessageBytes, 'x') + "\"\n");
    h.Send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  });
  EXPECT_EQ(h.ReadLine(), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":)"
                          R"("parse error: message exceeds 16 MiB"}})");
  EXPECT_EQ(h.ReadLine(), R"({"jsonrpc":"2.0","id":2,"result":{}})");
  writer.join();
}

TEST(ServerTest, LineSplitAcrossWritesAndLastLineWithoutLineEnd) {
  Harness h;
  h.Start();
  h.SendRaw(R"({"jsonrpc":"2.0",)");
  h.SendRaw("\"id\":1,\"method\":\"ping\"}\n{\"jsonrpc\":\"2.0\",\"id\":2,");
  h.SendRaw(R"("method":"ping"})");
  EXPECT_EQ(h.ReadLine(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  h.CloseInput();
  EXPECT_EQ(h.ReadLine(), R"({"jsonrpc":"2.0","id":2,"result":{}})");
  EXPECT_FALSE(h.Wait());
}

Tool Recorder(std::string name, std::vector<std::string>& calls, std::mutex& mu,
              Gate* gate = nullptr) {
  // The handler waits on the gate when one is given, records the tag under mu and returns it.
  // calls and mu are captured by reference and must outlive the server.
  return Tool{name, "records", Record("", {String("tag")}), std::nullopt,
              [&calls, &mu, gate](const Args& a) -> base::Result<Value> {
                if (gate) gate->Wait();
                std::lock_guard g(mu);
                calls.push_back(a.String("tag"));
                Value v = Value::object();
                v["tag"] = a.String("tag");
                return v;
              }};
}

std::string CallLine(int id, std::string_view tool, std::string_view tag) {
  return std::string(R"({"jsonrpc":"2.0","id":)") + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":")" + std::string(tool) +
         R"(","arguments":{"tag":")" + std::string(tag) + R"("}}})";
}

std::string CallAnswer(int id, std::string_view tag) {
  // The registry wraps a result twice: as JSON text inside content and as structuredContent.
  return std::string(R"({"jsonrpc":"2.0","id":)") + std::to_string(id) +
         R"(,"result":{"content":[{"type":"text","text":"{\"tag\":\")" + std::string(tag) +
         R"(\"}"}],"structuredContent":{"tag":")" + std::string(tag) + R"("}}})";
}

TEST(ServerTest, ServeBufferSplitsLinesAsTheReaderAndRunsTheCallsAtTheEnd) {
  Server server;
  std::vector<std::string> calls;
  std::vector<std::string> inbound;
  std::mutex mu;
  int started = 0;
  int finished = 0;
  server.AddTool(Recorder("rec", calls, mu));
  Middleware m;
  m.inbound = [&](std::string_view method) { inbound.emplace_back(method); };
  m.call_started = [&] { ++started; };
  m.call_finished = [&] { ++finished; };
  server.Use(m);
  // The input mixes calls, blank lines, an overlong line, a CRLF line, garbage and a last line
  // without its line end. Every reader answer comes first, in line order, then calls 1 and 3 in
  // order. inbound omits the overlong and garbage lines, which never parse. Plain int counters
  // work because ServeBuffer runs everything on this thread.
  const std::string input =
      CallLine(1, "rec", "a") + "\n\n \r\n" +
      "\"" + std::string(kMaxMessageBytes, 'x') + "\"\n" +
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" +
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\r\n" + CallLine(3, "rec", "b") + "\n" +
      "garbage\n" + R"({"jsonrpc":"2.0","id":4,"method":"ping"})";  // no line end
  base::Error err;
  EXPECT_EQ(ServedFromMemory(server, input, &err),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":)"
            R"("parse error: message exceeds 16 MiB"}})" "\n"
            R"({"jsonrpc":"2.0","id":2,"result":{}})" "\n"
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":)"
            R"("parse error: invalid character 'g' looking for beginning of value"}})" "\n"
            R"({"jsonrpc":"2.0","id":4,"result":{}})" "\n" +
                CallAnswer(1, "a") + "\n" + CallAnswer(3, "b") + "\n");
  EXPECT_FALSE(err);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(inbound, (std::vector<std::string>{"tools/call", "notifications/initialized", "ping",
                                               "tools/call", "ping"}));
  EXPECT_EQ(started, 2);
  EXPECT_EQ(finished, 2);
}

TEST(ServerTest, ServeBufferAfterCloseAnswersNothing) {
  Server server;
  server.Close();
  base::Error err;
  // closed_ is already set, so ReadChunk handles no line and nothing is written; Close itself is
  // not an error.
  EXPECT_EQ(ServedFromMemory(server, R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n", &err), "");
  EXPECT_FALSE(err);
}

// The slow call holds the worker, so the ping answer must come from the reader. Calls 2 and 3 wait
// behind it and are answered in arrival order.
TEST(ServerTest, CallsRunInArrivalOrderWhileTheReaderAnswersPings) {
  Harness h;
  std::vector<std::string> calls;
  std::mutex mu;
  Gate gate;
  h.server().AddTool(Recorder("slow", calls, mu, &gate));
  h.server().AddTool(Recorder("fast", calls, mu));
  h.Start();
  h.Send(CallLine(1, "slow", "one"));
  h.Send(CallLine(2, "fast", "two"));
  h.Send(CallLine(3, "fast", "three"));
  h.Send(R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
  // The ping is answered while the first call still waits.
  EXPECT_EQ(h.ReadLine(), R"({"jsonrpc":"2.0","id":4,"result":{}})");
  gate.Open();
  EXPECT_EQ(h.ReadLine(), CallAnswer(1, "one"));
  EXPECT_EQ(h.ReadLine(), CallAnswer(2, "two"));
  EXPECT_EQ(h.ReadLine(), CallAnswer(3, "three"));
  std::lock_guard g(mu);
  EXPECT_EQ(calls, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(ServerTest, EndOfInputAnswersTheCallsAlreadyReceived) {
  Harness h;
  std::vector<std::string> calls;
  std::mutex mu;
  Gate gate;
  std::atomic<int> started = 0;
  h.server().AddTool(Recorder("slow", calls, mu, &gate));
  Middleware m;
  m.call_started = [&] { ++started; };
  h.server().Use(m);
  h.Start();
  h.Send(CallLine(1, "slow", "a"));
  h.Send(CallLine(2, "slow", "b"));
  // The input ends before the gate opens, yet both queued calls still run and are answered before
  // Serve returns.
  h.CloseInput();
  gate.Open();
  EXPECT_FALSE(h.Wait());
  EXPECT_EQ(h.Rest(), CallAnswer(1, "a") + "\n" + CallAnswer(2, "b") + "\n");
  EXPECT_EQ(started.load(), 2);
}

TEST(ServerTest, CloseFinishesTheRunningCallAndDropsQueuedOnes) {
  Harness h;
  std::vector<std::string> calls;
  std::mutex mu;
  Gate gate;
  std::promise<void> running;
  std::atomic<int> finished = 0;
  h.server().AddTool(Recorder("slow", calls, mu, &gate));
  Middleware m;
  m.call_started = [&] { running.set_value(); };
  m.call_finished = [&] { ++finished; };
  h.server().Use(m);
  h.Start();
  h.Send(CallLine(1, "slow", "a"));
  // Waiting for call_started ensures call 1 left the queue before call 2 arrives. The ping answer
  // then proves the reader has queued call 2.
  running.get_future().wait();
  h.Send(CallLine(2, "slow", "b"));
  h.Send(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
  EXPECT_EQ(h.ReadLine(), R"({"jsonrpc":"2.0","id":3,"result":{}})");  // call 2 is queued
  // Close clears call 2 while call 1 is blocked; opening the gate lets call 1 finish and be
  // answered, and finished stays 1.
  h.server().Close();
  gate.Open();
  EXPECT_FALSE(h.Wait());
  EXPECT_EQ(h.Rest(), CallAnswer(1, "a") + "\n");
  EXPECT_EQ(finished.load(), 1);
}

TEST(ServerTest, ClientClosingItsReadEndIsANormalEnd) {
  Harness h;
  h.Start();
  h.CloseOutputReader();
  // With SIGPIPE ignored, the write fails with EPIPE, which Write treats as Close with no error.
  h.Send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  // The failed write ends Serve although the input stays open.
  EXPECT_FALSE(h.Wait());
}

// With closed_ already set, ReadLoop skips its loop and the worker returns at once, so Serve
// returns nil without reading.
TEST(ServerTest, CloseBeforeServeReturnsAtOnce) {
  Harness h;
  h.server().Close();
  h.Start();
  EXPECT_FALSE(h.Wait());
}

}  // namespace
}  // namespace talvor::mcp

namespace talvor::mcp {
namespace {

class KeepAliveTest : public ::testing::Test {
 protected:
  // Routes the server's timers through the fake clock so tests move time by hand.
  ServerOptions Options(base::Duration interval) {
    ServerOptions o;
    o.keepalive = interval;
    o.timers = &timers_;
    return o;
  }
  // A request the reader answers itself: once its answer is read, every line sent before it
  // has been handled.
  void Sync(Harness& h, int id) {
    // String ids prefixed with sync can never match an awaited ping, whose ids are integers.
    h.Send(R"({"jsonrpc":"2.0","id":"sync)" + std::to_string(id) + R"(","method":"ping"})");
    EXPECT_EQ(h.ReadLine(),
              R"({"jsonrpc":"2.0","id":"sync)" + std::to_string(id) + R"(","result":{}})");
  }

  // timers_ is built from clock_, so it must stay declared after it.
  talvor::testing::FakeClock clock_;
  talvor::testing::FakeTimers timers_{clock_};
};

constexpr const char* kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

// Ten seconds pass before initialized with no ping sent. The interval then starts: ping 1 goes at
// +1 s, and the timeout is half that, 500 ms. At 499 ms the Sync still gets an answer, and 1 ms
// more closes the server. Rest "" shows no further ping was written.
TEST_F(KeepAliveTest, UnansweredPingClosesAfterHalfTheInterval) {
  Harness h(Options(base::kSecond));
  h.Start();
  clock_.Advance(10 * base::kSecond);  // no pings before the client is initialized
  h.Send(kInitialized);
  Sync(h, 1);
  clock_.Advance(base::kSecond);
  EXPECT_EQ(h.ReadLine(), R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  clock_.Advance(499 * base::kMillisecond);
  Sync(h, 2);
  clock_.Advance(base::kMillisecond);
  EXPECT_FALSE(h.Wait());
  EXPECT_EQ(h.Rest(), "");
}

// Four pings with ids 1 to 4 are each answered before the next interval, so the server stays up.
// inbound lists initialized and five pings, all from sync0 to sync4, so the answers to the
// server's own pings are never seen as activity.
TEST_F(KeepAliveTest, AnsweredPingsKeepTheConnectionAndAreNotActivity) {
  Harness h(Options(base::kSecond));
  std::vector<std::string> inbound;
  std::mutex mu;
  Middleware m;
  m.inbound = [&](std::string_view method) {
    std::lock_guard g(mu);
    inbound.emplace_back(method);
  };
  h.server().Use(m);
  h.Start();
  h.Send(kInitialized);
  Sync(h, 0);
  for (int i = 1; i <= 4; ++i) {
    clock_.Advance(base::kSecond);
    EXPECT_EQ(h.ReadLine(),
              R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"ping"})");
    h.Send(R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"result":{}})");
    Sync(h, i);
  }
  h.CloseInput();
  EXPECT_FALSE(h.Wait());
  std::lock_guard g(mu);
  EXPECT_EQ(inbound, (std::vector<std::string>{"notifications/initialized", "ping", "ping", "ping",
                                               "ping", "ping"}));
}

TEST_F(KeepAliveTest, ErrorAnswerClosesAtOnce) {
  Harness h(Options(base::kMinute));
  h.Start();
  h.Send(kInitialized);
  Sync(h, 0);
  clock_.Advance(base::kMinute);
  EXPECT_EQ(h.ReadLine(), R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  // An error answer closes at once, well before the 30-second timeout.
  h.Send(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"no"}})");
  EXPECT_FALSE(h.Wait());
}

TEST_F(KeepAliveTest, NoPingsAtZero) {
  Harness h(Options(base::Duration{}));
  h.Start();
  h.Send(kInitialized);
  Sync(h, 0);
  clock_.Advance(100 * base::kHour);
  // A zero interval arms no timer at all, even after initialized and 100 fake hours.
  EXPECT_EQ(timers_.Armed(), 0u);
  h.CloseInput();
  EXPECT_FALSE(h.Wait());
  EXPECT_EQ(h.Rest(), "");
}

}  // namespace
}  // namespace talvor::mcp

namespace talvor::mcp {
namespace {

// The lifecycle watches the parent pid at the one-second interval set through the environment, and
// closes the server when it runs. The pid changes to 1 while call 1 is blocked. Close then drops
// call 2, call 1 is still answered, and Serve returns nil.
TEST(ServerLifecycleTest, ParentGoneDuringACallStillAnswersItAndEndsServe) {
  talvor::testing::FakeClock clock;
  talvor::testing::FakeTimers timers(clock);
  std::atomic<int> ppid = 4321;
  Harness h;
  LifecycleOptions o;
  o.clock = &clock;
  o.timers = &timers;
  o.parent_pid = [&] { return ppid.load(); };
  o.getenv = [](std::string_view name) {
    return name == kParentWatchEnv ? std::string("1s") : std::string();
  };
  auto lifecycle = newServerLifecycle([&] { h.server().Close(); }, std::move(o));
  std::vector<std::string> calls;
  std::mutex mu;
  Gate gate;
  std::promise<void> running;
  h.server().AddTool(Recorder("slow", calls, mu, &gate));
  h.server().Use(lifecycle->activityMiddleware());
  Middleware started;
  started.call_started = [&] { running.set_value(); };
  h.server().Use(started);
  lifecycle->start();
  h.Start();
  h.Send(CallLine(1, "slow", "a"));
  h.Send(CallLine(2, "slow", "b"));
  running.get_future().wait();
  ppid = 1;
  clock.Advance(base::kSecond);
  gate.Open();
  EXPECT_FALSE(h.Wait());
  EXPECT_EQ(h.Rest(), CallAnswer(1, "a") + "\n");
  lifecycle->stop();
}

}  // namespace
}  // namespace talvor::mcp
