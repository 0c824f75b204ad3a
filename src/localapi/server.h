#pragma once

// The HTTP layer both loopback services use, on cpp-httplib: every request of every method goes
// to one handler of ours (which runs the guards and the route table), each connection on a
// thread of its own (at most 64: dialogs and LLM calls hold a request for long), bodies read
// through a cap that stops at the byte past it, and the connection closed after an answer that
// left body bytes unread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "localapi/http_types.h"

namespace talvor::localapi {

inline constexpr int kMaxConnections = 64;

class Server {
 public:
  using Handler = std::function<void(Request&, Response&)>;

  // Listens on 127.0.0.1 at `port` (0: the system chooses) and serves on a worker of its own.
  // Bodies are capped at `body_limit` bytes while reading (0 or less: 1 MiB). Serving that
  // ends other than by Stop is logged "<log_name>: serving ended unexpectedly".
  static base::Result<std::unique_ptr<Server>> Start(int port, Handler handler,
                                                     std::int64_t body_limit = 0,
                                                     std::string log_name = "localapi: server");
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const;
  // Stops accepting and waits, without a deadline, for every request in progress; idempotent.
  void Stop();

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvor::localapi
