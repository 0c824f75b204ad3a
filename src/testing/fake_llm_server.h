#pragma once

// A recording HTTP server on 127.0.0.1 standing in for an LLM provider: it keeps every request
// (method, path, headers, body) and answers each path with a scripted reply, after an optional
// delay, or drops the connection without answering. Unknown paths get 404.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvor::testing {

struct RecordedRequest {
  std::string method;
  std::string path;  // as it appeared on the request line, query cut off
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body{};

  // Whether a header of that name (without case) was sent, and its first value or "".
  bool HasHeader(std::string_view name) const;
  std::string Header(std::string_view name) const;
};

struct FakeReply {
  int status = 200;
  std::string body{};
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers{};  // extra ones, e.g. Location
  std::chrono::milliseconds delay{0};  // before answering; cut short when the server stops
  bool drop = false;                   // close the connection instead of answering
};

class FakeLLMServer {
 public:
  // Starts serving at once; started() tells whether a port could be bound.
  FakeLLMServer();
  ~FakeLLMServer();
  FakeLLMServer(const FakeLLMServer&) = delete;
  FakeLLMServer& operator=(const FakeLLMServer&) = delete;

  bool started() const;
  int port() const;
  // "http://127.0.0.1:<port>" followed by path.
  std::string URL(std::string_view path = "") const;

  // The reply for every request to exactly this path, whatever the method.
  void Route(std::string path, FakeReply reply);

  std::vector<RecordedRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvor::testing
