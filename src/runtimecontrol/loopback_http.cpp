#include "runtimecontrol/loopback_http.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "base/error.h"
#include "base/strings.h"
#include "store/fd.h"

namespace talvor::runtimecontrol {
namespace {

constexpr std::size_t kMaxHead = 64 * 1024;

// Waits for `events` on fd; false on timeout or a failed poll (errno set).
bool Wait(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (n > 0) return true;
    if (n == 0) {
      errno = ETIMEDOUT;
      return false;
    }
    if (errno != EINTR) return false;
  }
}

base::Error SysError(std::string_view what, std::string_view where, int code) {
  return base::Errorf("runtime control: {} {}: {}", what, where, std::strerror(code));
}

base::Result<int> Connect(std::string_view host_port, std::chrono::milliseconds timeout) {
  const auto [host, port, has_port] = base::Cut(host_port, ":");
  if (!has_port) return base::Errorf("runtime control: no port in {}", host_port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string host_s(host), port_s(port);
  if (int rc = ::getaddrinfo(host_s.c_str(), port_s.c_str(), &hints, &found); rc != 0) {
    return base::Errorf("runtime control: resolve {}: {}", host_s, ::gai_strerror(rc));
  }
  int last = ECONNREFUSED;
  int fd = -1;
  // Every address of the name in turn, as "localhost" may name ::1 before 127.0.0.1.
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (s < 0) {
      last = errno;
      continue;
    }
    int err = 0;
    if (::connect(s, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        err = 0;
        socklen_t len = sizeof err;
        if (!Wait(s, POLLOUT, timeout)) {
          err = errno;
        } else if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
          err = errno;
        }
      }
    }
    if (err == 0) {
      fd = s;
    } else {
      last = err;
      ::close(s);
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) return SysError("connect", host_port, last);
  return fd;
}

base::Error SendAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!Wait(fd, POLLOUT, timeout)) return SysError("write", "request", errno);
      continue;
    }
    return SysError("write", "request", errno);
  }
  return {};
}

// The answer's bytes as they arrive; Fill appends what one read brings.
class Reader {
 public:
  Reader(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}

  // Appends at least one byte; false at the peer's end (error() empty) or on a failure.
  bool Fill() {
    char chunk[16 * 1024];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n > 0) {
        buf_.append(chunk, static_cast<std::size_t>(n));
        return true;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (Wait(fd_, POLLIN, timeout_)) continue;
      }
      err_ = SysError("read", "answer", errno);
      return false;
    }
  }

  // The bytes up to `delim` (not included), taken off the buffer; nullopt when the answer
  // ends first or the line would pass `limit`.
  std::optional<std::string> Until(std::string_view delim, std::size_t limit) {
    for (;;) {
      if (const std::size_t at = buf_.find(delim, pos_); at != std::string::npos) {
        std::string out = buf_.substr(pos_, at - pos_);
        pos_ = at + delim.size();
        return out;
      }
      if (buf_.size() - pos_ > limit || !Fill()) return std::nullopt;
    }
  }

  // Exactly n bytes appended to out; false when the answer ends first.
  bool Take(std::size_t n, std::string& out) {
    while (buf_.size() - pos_ < n) {
      if (!Fill()) return false;
    }
    out.append(buf_, pos_, n);
    pos_ += n;
    return true;
  }

  // Everything up to the close, at most `limit` bytes; false past it or on a failure.
  bool Rest(std::size_t limit, std::string& out) {
    for (;;) {
      if (buf_.size() - pos_ > limit) return false;
      if (!Fill()) break;
    }
    if (err_) return false;
    out.append(buf_, pos_, std::string::npos);
    pos_ = buf_.size();
    return true;
  }

  const base::Error& error() const { return err_; }

 private:
  int fd_;
  std::chrono::milliseconds timeout_;
  std::string buf_;
  std::size_t pos_ = 0;
  base::Error err_;
};

base::Error Malformed(const Reader& r, std::string_view what) {
  if (r.error()) return r.error();
  return base::Errorf("runtime control: malformed answer: {}", what);
}

// A number of at most 15 digits in `base_` (10 or 16), else nullopt.
std::optional<std::size_t> Decimal(std::string_view s, int base_) {
  if (s.empty() || s.size() > 15) return std::nullopt;
  std::size_t n = 0;
  for (char c : s) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (base_ == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (base_ == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    n = n * static_cast<std::size_t>(base_) + static_cast<std::size_t>(d);
  }
  return n;
}

base::Error ReadChunked(Reader& r, std::string& body) {
  for (;;) {
    auto line = r.Until("\r\n", 1024);
    if (!line) return Malformed(r, "chunk size");
    const auto [size_text, ext, has_ext] = base::Cut(*line, ";");
    const auto size = Decimal(base::TrimSpace(size_text), 16);
    if (!size) return Malformed(r, "chunk size");
    if (*size == 0) break;
    if (body.size() + *size > kMaxAnswerBody) return Malformed(r, "body too large");
    if (!r.Take(*size, body)) return Malformed(r, "chunk ended early");
    auto end = r.Until("\r\n", 2);
    if (!end || !end->empty()) return Malformed(r, "chunk end");
  }
  // Trailer lines up to the empty one.
  for (;;) {
    auto line = r.Until("\r\n", kMaxHead);
    if (!line) return Malformed(r, "chunk trailer");
    if (line->empty()) return {};
  }
}

}  // namespace

base::Result<LoopbackAnswer> Exchange(const LoopbackRequest& req) {
  auto fd = Connect(req.host_port, req.timeout);
  if (!fd) return fd.error();
  store::Fd sock(*fd);

  std::string out;
  out.reserve(256 + req.body.size());
  out.append(req.method).append(" ").append(req.path).append(" HTTP/1.1\r\n");
  out.append("Host: ").append(req.host_port).append("\r\n");
  out.append("Accept: */*\r\nConnection: close\r\nUser-Agent: talvor\r\n");
  for (const auto& [name, value] : req.headers) out.append(name).append(": ").append(value).append("\r\n");
  if (req.method != "GET") {
    if (!req.content_type.empty()) out.append("Content-Type: ").append(req.content_type).append("\r\n");
    out.append("Content-Length: ").append(std::to_string(req.body.size())).append("\r\n");
  }
  out.append("\r\n").append(req.body);
  if (base::Error err = SendAll(sock.get(), out, req.timeout)) return err;

  Reader r(sock.get(), req.timeout);
  auto status_line = r.Until("\r\n", kMaxHead);
  if (!status_line) return Malformed(r, "no status line");
  // "HTTP/1.x NNN reason"
  const std::string_view sl = *status_line;
  if (!base::HasPrefix(sl, "HTTP/1.") || sl.size() < 12 || sl[8] != ' ' ||
      (sl.size() > 12 && sl[12] != ' ')) {
    return Malformed(r, "status line");
  }
  const auto status = Decimal(sl.substr(9, 3), 10);
  if (!status || *status < 100) return Malformed(r, "status line");

  std::optional<std::size_t> length;
  bool chunked = false;
  std::size_t head = status_line->size();
  for (;;) {
    auto line = r.Until("\r\n", kMaxHead);
    if (!line) return Malformed(r, "header");
    if (line->empty()) break;
    head += line->size();
    if (head > kMaxHead) return Malformed(r, "header too large");
    const auto [name, value, has_colon] = base::Cut(*line, ":");
    if (!has_colon || name.empty()) return Malformed(r, "header");
    const std::string_view v = base::TrimSpace(value);
    if (base::EqualFold(name, "Content-Length")) {
      const auto n = Decimal(v, 10);
      if (!n || (length && *length != *n)) return Malformed(r, "Content-Length");
      length = n;
    } else if (base::EqualFold(name, "Transfer-Encoding")) {
      if (!base::EqualFold(v, "chunked")) return Malformed(r, "Transfer-Encoding");
      chunked = true;
    }
  }

  LoopbackAnswer answer;
  answer.status = static_cast<int>(*status);
  if (answer.status == 204 || answer.status == 304) return answer;
  if (chunked) {
    if (base::Error err = ReadChunked(r, answer.body)) return err;
  } else if (length) {
    if (*length > kMaxAnswerBody) return Malformed(r, "body too large");
    if (!r.Take(*length, answer.body)) return Malformed(r, "body ended early");
  } else if (!r.Rest(kMaxAnswerBody, answer.body)) {
    return Malformed(r, "body too large");
  }
  return answer;
}

}  // namespace talvor::runtimecontrol
