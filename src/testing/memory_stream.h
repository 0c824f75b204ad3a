#pragma once

// A stdio stream into memory, for code that writes to a FILE* (console lines). Header-only.

#include <stdio.h>

#include <cstdlib>
#include <string>

namespace talvor::testing {

class MemoryStream {
 public:
  MemoryStream() : file_(open_memstream(&buf_, &len_)) {}
  ~MemoryStream() {
    std::fclose(file_);
    std::free(buf_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  std::FILE* file() const { return file_; }
  // Everything written so far.
  std::string text() {
    std::fflush(file_);
    return std::string(buf_, len_);
  }

 private:
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  std::FILE* file_;
};

}  // namespace talvor::testing
