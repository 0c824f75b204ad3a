#pragma once

// Streaming a download body into its file through one fixed buffer, with the progress line
// and the progress function after every chunk.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "models/console.h"
#include "models/inflight.h"

namespace talvor::models {

inline constexpr std::size_t kCopyBufferSize = 32 * 1024;

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to `size` bytes into `buf`; 0 at the end of the input.
  virtual base::Result<std::size_t> Read(char* buf, std::size_t size) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes every byte or fails.
  virtual base::Error Write(std::string_view data) = 0;
};

// Writes to an open descriptor; failures are "write <path>: <reason>".
class FdWriter : public Writer {
 public:
  FdWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  base::Error Write(std::string_view data) override;

 private:
  int fd_;
  std::string path_;
};

// Copies `src` to `dst` until the end of input. With a positive `total`, every chunk prints
// "\r  <percent>% (<so far> / <total> MB)" and reports so far / total to `progress` (may be
// empty); with an unknown total (0 or less) nothing is printed or reported. Read and write
// errors are returned as they are.
base::Error CopyWithProgress(Writer& dst, Reader& src, std::int64_t total,
                             const ProgressFunc& progress, const Console& console);

// The progress line for `written` of `total` bytes (MB are 1,000,000 bytes).
std::string ProgressLine(std::int64_t written, std::int64_t total);

}  // namespace talvor::models
