/*
 * ByteReader reads either a file descriptor through a 64 KiB buffer or a span in memory with no
 * buffer, behind one ReadSome. ReadFull, ReadBody and ReadStream all end the same way: success
 * when every byte came, the stored OS error if one occurred, "EOF" when none came and "unexpected
 * EOF" otherwise. The first read error is kept in err_ and stops every later fill. Left tells how
 * much a regular file or memory still holds, and ReadBody and ReadStream size their buffers by it
 * rather than by the requested count.
 */
#include "audiofile/byte_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/json_decode.h"
#include "base/oserror.h"

namespace talvor::audiofile {
namespace {
// Go's io.EOF and io.ErrUnexpectedEOF, which base keeps with its JSON decoder.
const base::Error& kEOF = base::json::kErrEOF;
// Shared error objects, so callers can compare them with the ones base hands out.
const base::Error& kUnexpectedEOF = base::json::kErrUnexpectedEOF;
}  // namespace

base::Result<std::unique_ptr<ByteReader>> ByteReader::Open(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of child processes such as a spawned decoder.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::PathError("open", path, errno);
  // The constructors are private, hence new rather than make_unique.
  return std::unique_ptr<ByteReader>(new ByteReader(fd, path));
}

std::unique_ptr<ByteReader> ByteReader::FromMemory(std::span<const uint8_t> bytes) {
  return std::unique_ptr<ByteReader>(new ByteReader(bytes));
}

ByteReader::~ByteReader() {
  // A memory reader has fd_ -1 and nothing to close.
  if (fd_ >= 0) ::close(fd_);
}

ssize_t ByteReader::RawRead(uint8_t* dst, size_t n) {
  if (fd_ >= 0) return ::read(fd_, dst, n);
  // From memory: copies up to what is left and returns 0 at the end, like read(2) at end of file.
  const size_t take = std::min(n, mem_.size() - mem_pos_);
  if (take > 0) std::memcpy(dst, mem_.data() + mem_pos_, take);
  mem_pos_ += take;
  return static_cast<ssize_t>(take);
}

bool ByteReader::Fill() {
  // Once a read has failed, no more reads are tried.
  if (err_) return false;
  pos_ = 0;
  len_ = 0;
  for (;;) {
    ssize_t n = RawRead(buf_.data(), buf_.size());
    if (n > 0) {
      len_ = static_cast<size_t>(n);
      return true;
    }
    // 0 is the end of the file; err_ stays empty.
    if (n == 0) return false;
    // An interrupted read is retried.
    if (errno == EINTR) continue;
    err_ = base::PathError("read", path_, errno);
    return false;
  }
}

size_t ByteReader::ReadSome(uint8_t* dst, size_t n) {
  size_t got = 0;
  // Bytes already buffered are handed out first.
  if (pos_ < len_) {
    const size_t take = std::min(n, len_ - pos_);
    std::memcpy(dst, buf_.data() + pos_, take);
    pos_ += take;
    got = take;
  }
  // Large reads go straight to the destination.
  while (got < n && !err_) {
    // A request of at least one buffer goes straight to dst: asking for 100 KiB with 10 KiB
    // buffered gives those 10 KiB, then one direct read for the rest. A memory reader has an empty
    // buffer, so every read it makes is direct.
    if (n - got >= buf_.size()) {
      ssize_t r = RawRead(dst + got, n - got);
      if (r > 0) {
        got += static_cast<size_t>(r);
        continue;
      }
      if (r == 0) break;
      if (errno == EINTR) continue;
      err_ = base::PathError("read", path_, errno);
      break;
    }
    // A smaller remainder refills the buffer and takes from it.
    if (!Fill()) break;
    const size_t take = std::min(n - got, len_);
    std::memcpy(dst + got, buf_.data(), take);
    pos_ = take;
    got += take;
  }
  return got;
}

base::Error ByteReader::ReadFull(void* dst, size_t n) {
  const size_t got = ReadSome(static_cast<uint8_t*>(dst), n);
  if (got == n) return {};
  if (err_) return err_;
  // Asking for 8 bytes with 3 left gives "unexpected EOF"; with none left, "EOF".
  return got == 0 ? kEOF : kUnexpectedEOF;
}

base::Error ByteReader::Skip(uint64_t n) {
  const uint64_t buffered = len_ - pos_;
  // A skip within the buffered bytes only moves pos_.
  if (n <= buffered) {
    pos_ += static_cast<size_t>(n);
    return {};
  }
  n -= buffered;
  pos_ = len_ = 0;
  if (fd_ < 0) {
    // Past the end: the next read reports it.
    mem_pos_ += static_cast<size_t>(std::min<uint64_t>(n, mem_.size() - mem_pos_));
    return {};
  }
  // lseek may go past the end of a file without error, and later reads then return 0; the count is
  // capped at INT64_MAX to fit off_t.
  if (::lseek(fd_, static_cast<off_t>(std::min<uint64_t>(n, INT64_MAX)), SEEK_CUR) >= 0) return {};
  // ESPIPE means a pipe or similar, which is skipped by reading and discarding.
  if (errno != ESPIPE) return base::PathError("seek", path_, errno);
  uint8_t scratch[4096];
  while (n > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n, sizeof scratch));
    const size_t got = ReadSome(scratch, want);
    // Returns err_, empty at a plain end, so reaching the end while skipping is not an error here.
    if (got == 0) return err_;  // past the end: the next read reports it
    n -= got;
  }
  return {};
}

uint64_t ByteReader::Remaining() const { return Left().value_or(0); }

std::optional<uint64_t> ByteReader::Left() const {
  // Memory: the rest of the span plus any buffered bytes.
  if (fd_ < 0) return (mem_.size() - mem_pos_) + (len_ - pos_);
  struct stat st {};
  // Anything but a regular file has no known size.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  // Size minus offset, clamped at 0 after a seek past the end, plus buffered bytes not yet handed
  // out.
  return static_cast<uint64_t>(std::max<off_t>(st.st_size - at, 0)) + (len_ - pos_);
}

base::Error ByteReader::ReadStream(uint64_t n,
                                   const std::function<void(std::span<const uint8_t>)>& fn) {
  // No larger than what a known source still holds (at least one byte, so the loop advances).
  const uint64_t left = std::max<uint64_t>(Left().value_or(n), 1);
  // A piece of at most 1 MiB and no more than the source holds: a claimed 2^31 bytes in a 100-byte
  // file gets a 100-byte piece.
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>({n, 1 << 20, left})));
  uint64_t got = 0;
  while (got < n) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n - got, piece.size()));
    const size_t r = ReadSome(piece.data(), want);
    if (r > 0) fn(std::span<const uint8_t>(piece.data(), r));
    got += r;
    // A short read means end or error, so the loop stops.
    if (r < want) break;
  }
  if (got == n) return {};
  if (err_) return err_;
  return got == 0 ? kEOF : kUnexpectedEOF;
}

base::Error ByteReader::ReadBody(uint64_t n, std::vector<uint8_t>& out) {
  // A regular file says how many bytes can still come: room for those only, never for a size
  // merely written in the file (none at its end).
  uint64_t available = n;
  // A claimed 1000 bytes with 3 left reserves 3.
  if (std::optional<uint64_t> left = Left()) available = std::min(n, *left);
  const size_t start = out.size();
  uint64_t got = 0;
  try {
    out.reserve(start + static_cast<size_t>(available));
    while (got < n) {
      // No more room than a known source still holds; one byte at its end reads the EOF.
      const uint64_t room = available > got ? available - got : 1;
      const size_t chunk = static_cast<size_t>(std::min<uint64_t>({n - got, 1 << 20, room}));
      const size_t at = out.size();
      out.resize(at + chunk);
      const size_t r = ReadSome(out.data() + at, chunk);
      // Trims off what the read did not fill.
      out.resize(at + r);
      got += r;
      if (r < chunk) break;
    }
  } catch (const std::bad_alloc&) {
    return base::NewError("out of memory");
  }
  if (got == n) return {};
  if (err_) return err_;
  return got == 0 ? kEOF : kUnexpectedEOF;
}

}  // namespace talvor::audiofile
