#pragma once

// A GET request whose response body is pulled as a stream: Start returns once the final
// response's status line and headers are in (redirects followed), and Read hands out the body
// as it arrives. Only about one chunk of the body is buffered ahead of the reader, so a slow
// reader slows the transfer instead of filling memory.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/result.h"
#include "models/copy.h"

namespace talvor::models {

class HttpGet : public Reader {
 public:
  // Prepares the request; fails with "parse \"<url>\": <reason>" for an address that is no URL.
  // `timeout` bounds the whole exchange, body included; `ca_file` as for NewCurlRequest.
  static base::Result<std::unique_ptr<HttpGet>> New(const std::string& url,
                                                    std::chrono::milliseconds timeout,
                                                    const std::string& ca_file = {});
  ~HttpGet() override;

  // Sends the request and waits for the final response's headers; fails with
  // "Get \"<url>\": <reason>" when none arrives.
  base::Error Start();

  // After Start: the final response's status, and its Content-Length or -1 when it has none.
  long status() const { return status_; }
  std::int64_t content_length() const { return content_length_; }

  // Fills `buf` as far as the body reaches; 0 at its end. A body cut short of its announced
  // length ends where it stops (the caller compares sizes); any other failure, the deadline
  // included, is an error.
  base::Result<std::size_t> Read(char* buf, std::size_t size) override;

 private:
  struct Transfer;
  explicit HttpGet(std::unique_ptr<Transfer> transfer);

  std::unique_ptr<Transfer> t_;
  long status_ = 0;
  std::int64_t content_length_ = -1;
};

}  // namespace talvor::models
