/*
 * Speaks HTTP/1.1 over a raw loopback TCP socket. RawConnection keeps unread bytes in buffer_:
 * Fill appends what arrives, and Read consumes exactly one response from the front, leaving any
 * later response for the next Read. RawRequest only builds bytes for Send.
 */
#include "testing/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace talvor::testing {
namespace {

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string RawResponse::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // The length check comes first so strncasecmp compares whole names; the first matching header
    // wins.
    if (k.size() == name.size() && ::strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  }
  return {};
}

bool RawResponse::HasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() && ::strncasecmp(k.data(), name.data(), k.size()) == 0) {
      return true;
    }
  }
  return false;
}

RawConnection::RawConnection(int port) : fd_(Connect(port)) {}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE; a
    // zero-byte send also counts as failure so the loop cannot spin.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RawConnection::Fill() {
  pollfd p{fd_, POLLIN, 0};
  // False on the 10 s timeout, a poll or recv error, or an orderly close where recv returns 0.
  if (::poll(&p, 1, 10000) <= 0) return false;
  char buf[8192];
  const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) return false;
  buffer_.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::optional<RawResponse> RawConnection::Read(bool head) {
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill()) return std::nullopt;
  }
  RawResponse out;
  const std::string head_text = buffer_.substr(0, end);
  // Only the head and its blank line are consumed; body bytes and any pipelined response after it
  // stay in buffer_.
  buffer_.erase(0, end + 4);
  std::size_t line_end = head_text.find("\r\n");
  const std::string status_line = head_text.substr(0, line_end);
  // In "HTTP/1.1 200 OK" the code starts at offset 9; 12 characters is the shortest line that
  // holds a three-digit code.
  if (status_line.size() < 12) return std::nullopt;
  out.status = std::atoi(status_line.c_str() + 9);
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head_text.find("\r\n", start);
    const std::string line = head_text.substr(start, line_end == std::string::npos
                                                         ? std::string::npos
                                                         : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    out.headers.emplace_back(line.substr(0, colon), value);
  }
  // Responses to HEAD, 204 and 304 carry no body, so reading stops after the head.
  if (head || out.status == 204 || out.status == 304) return out;
  if (out.Header("Transfer-Encoding") == "chunked") {
    for (;;) {
      std::size_t eol;
      while ((eol = buffer_.find("\r\n")) == std::string::npos) {
        if (!Fill()) return std::nullopt;
      }
      // strtoul reads the hex size and stops at ';' or CR; for "5\r\nhello\r\n" eol is 1, so the
      // loop waits for 1+2+5+2 = 10 bytes and takes the 5 data bytes.
      const std::size_t size = std::strtoul(buffer_.c_str(), nullptr, 16);
      while (buffer_.size() < eol + 2 + size + 2) {
        if (!Fill()) return std::nullopt;
      }
      out.body.append(buffer_, eol + 2, size);
      buffer_.erase(0, eol + 2 + size + 2);
      // The zero-size chunk ends the body once its size line and the CRLF after it are erased.
      if (size == 0) break;
    }
    return out;
  }
  // Without Content-Length the empty header value parses to 0, giving an empty body.
  const std::size_t length = std::strtoul(out.Header("Content-Length").c_str(), nullptr, 10);
  while (buffer_.size() < length) {
    if (!Fill()) return std::nullopt;
  }
  out.body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return out;
}

bool RawConnection::ClosedByPeer() {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 10000) <= 0) return false;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // recv returning 0 is an orderly close and ECONNRESET a reset; both count as closed, while
    // other errors or 10 s of silence return false.
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
    // Data after the answer: drain and wait for the end.
    if (::poll(&p, 1, 10000) <= 0) return false;
  }
}

std::string RawRequest(std::string_view method, std::string_view target, std::string_view host,
                       const std::vector<std::string>& headers, std::string_view body) {
  std::string out;
  out.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: ").append(host);
  out.append("\r\n");
  for (const std::string& h : headers) out.append(h).append("\r\n");
  // An empty POST, PUT or PATCH still gets "Content-Length: 0"; other methods get the header only
  // when a body is given.
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
    out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  }
  out.append("\r\n").append(body);
  return out;
}

bool PortRefuses(int port) {
  const int fd = Connect(port);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

}  // namespace talvor::testing
