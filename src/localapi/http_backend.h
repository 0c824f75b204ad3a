#pragma once

// The boundary between the loopback services' HTTP layer (server.h) and the code that speaks
// HTTP for it on cpp-httplib. That code is linked straight into the test executables and built
// as a module that the talvor executable opens only when a role serves: cpp-httplib brings TLS
// and three compression libraries, and sets OpenSSL up as it loads, which no other command
// should pay for at start. Only standard types cross the boundary, so the module needs nothing
// of ours.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvor::localapi::backend {

using Headers = std::vector<std::pair<std::string, std::string>>;
using DataFunc = std::function<bool(const char* data, std::size_t n)>;
using PartFunc =
    std::function<bool(const std::string& name, const std::string& filename, const std::string& content_type)>;

// The body of a request still on the connection.
class Body {
 public:
  virtual ~Body() = default;
  // Hands the body to `sink` as it arrives; false when `sink` stopped it or it broke off.
  virtual bool Read(const DataFunc& sink) = 0;
  // The body as multipart/form-data, part by part; false when it is no well-formed form or a
  // callback stopped it.
  virtual bool Multipart(const PartFunc& part, const DataFunc& data) = 0;
};

// One request and its answer.
struct Exchange {
  std::string method, target;
  Headers headers;
  std::string_view preread;  // body bytes already read
  Body* body = nullptr;      // nullptr: none left to read

  int status = 200;
  Headers answer_headers;  // Content-Type among them
  std::string answer_body;
  bool close = false;  // close the connection after the answer
};

class Listener {
 public:
  virtual ~Listener() = default;
  virtual int port() const = 0;
  // Stops accepting and waits for every request in progress; idempotent.
  virtual void Stop() = 0;
};

struct Options {
  int port = 0;                 // 0: the system chooses
  std::int64_t body_limit = 0;  // a request without a body by its method that declares more is refused unread
  int max_connections = 1;      // connections served at once, each on a thread of its own
  std::function<void(Exchange&)> dispatch;
  std::function<void()> ended_unexpectedly;  // serving ended other than by Stop
};

// Listens on 127.0.0.1 and serves on a worker of its own; nullptr with `*error` set when the
// port cannot be bound.
using StartFunc = std::unique_ptr<Listener> (*)(Options options, std::string* error);

struct Module {
  StartFunc start;
};

// The file the talvor executable opens, next to itself, and its one entry point. The number in
// the entry's name changes whenever the boundary does, so a module left over from another build
// is refused by name rather than called wrongly.
inline constexpr char kModuleFile[] = "talvor-http.so";
inline constexpr char kEntryPoint[] = "talvor_localapi_http_v1";

}  // namespace talvor::localapi::backend

extern "C" const talvor::localapi::backend::Module* talvor_localapi_http_v1();
