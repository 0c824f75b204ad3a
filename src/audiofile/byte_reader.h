#pragma once

// Sequential reads of a file, or of bytes in memory, with Go's io.ReadFull results ("EOF" when nothing was left,
// "unexpected EOF" when only part of it was), forward skips that may pass the end, and bodies
// read whole without trusting a size written in the file.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace talvor::audiofile {

class ByteReader {
 public:
  // The open error as the OS gives it ("open <path>: <reason>").
  static base::Result<std::unique_ptr<ByteReader>> Open(const std::string& path);
  // Reads `bytes`, which must outlive the reader; no read fails.
  static std::unique_ptr<ByteReader> FromMemory(std::span<const uint8_t> bytes);
  ~ByteReader();
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  base::Error ReadFull(void* dst, size_t n);
  base::Error Skip(uint64_t n);
  // Appends up to `n` bytes; the buffer grows only as bytes arrive. ReadFull's errors.
  base::Error ReadBody(uint64_t n, std::vector<uint8_t>& out);
  // Hands up to `n` bytes to `fn` in pieces as they arrive; ReadFull's errors.
  base::Error ReadStream(uint64_t n, const std::function<void(std::span<const uint8_t>)>& fn);
  // Bytes still to come from a regular file or memory; 0 when unknown.
  uint64_t Remaining() const;
  // The same, with unknown told apart from none left.
  std::optional<uint64_t> Left() const;

 private:
  ByteReader(int fd, std::string path)
      : fd_(fd), path_(std::move(path)), buf_(std::vector<uint8_t>(64 * 1024)) {}
  // Bytes in memory need no buffer: every read copies straight from them.
  explicit ByteReader(std::span<const uint8_t> bytes) : fd_(-1), mem_(bytes) {}
  // read(2) on the file, or a copy from memory.
  ssize_t RawRead(uint8_t* dst, size_t n);
  // Fills the buffer; false at the end of the file or on an error (then stored in err_).
  bool Fill();
  // Reads into dst from the buffer and then the file; the number of bytes read.
  size_t ReadSome(uint8_t* dst, size_t n);

  int fd_;  // -1: reading mem_
  std::string path_;
  std::span<const uint8_t> mem_;
  size_t mem_pos_ = 0;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  base::Error err_;
};

}  // namespace talvor::audiofile
