#pragma once

// A raw HTTP/1.1 client for loopback tests: the request bytes go out exactly as given (targets
// with escapes, dot segments and odd Host headers included), and answers are read one by one
// from the same connection, so a test can also see the server close it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvor::testing {

struct RawResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of the header (name without case), "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

class RawConnection {
 public:
  // Connects to 127.0.0.1:port; connected() tells whether it worked.
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(std::string_view bytes);
  // The next answer (Content-Length or chunked body; none for `head`), or nullopt when the
  // connection ends first or nothing comes within 10 s.
  std::optional<RawResponse> Read(bool head = false);
  // Whether the server has closed the connection (waits up to 10 s for the end).
  bool ClosedByPeer();

 private:
  bool Fill();
  int fd_ = -1;
  std::string buffer_;
};

// One request on a new connection: "<method> <target> HTTP/1.1", Host, the extra header lines
// ("Name: value") and the body with its Content-Length.
std::string RawRequest(std::string_view method, std::string_view target, std::string_view host,
                       const std::vector<std::string>& headers = {}, std::string_view body = {});

// Whether a TCP connection to 127.0.0.1:port is refused.
bool PortRefuses(int port);

}  // namespace talvor::testing
