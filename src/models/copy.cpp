/*
 * Copies a Reader into a Writer in fixed buffers. When the total size is known, it reports
 * progress both as a console line and as a fraction.
 */
#include "models/copy.h"

#include <cstdio>
#include <memory>

#include "store/private_files.h"

namespace talvor::models {

base::Error FdWriter::Write(std::string_view data) { return store::WriteAll(fd_, data, path_); }

std::string ProgressLine(std::int64_t written, std::int64_t total) {
  const double done = static_cast<double>(written);
  const double all = static_cast<double>(total);
  char line[96];
  // The leading \r rewrites the same terminal line. 250,000,000 of 500,000,000 bytes print "50.0%
  // (250 / 500 MB)".
  const int n = std::snprintf(line, sizeof line, "\r  %.1f%% (%.0f / %.0f MB)", done / all * 100,
                              done / 1e6, all / 1e6);
  return std::string(line, n > 0 ? static_cast<std::size_t>(n) : 0);
}

base::Error CopyWithProgress(Writer& dst, Reader& src, std::int64_t total,
                             const ProgressFunc& progress, const Console& console) {
  const auto buf = std::make_unique<char[]>(kCopyBufferSize);
  std::int64_t written = 0;
  for (;;) {
    base::Result<std::size_t> n = src.Read(buf.get(), kCopyBufferSize);
    if (!n.ok()) return n.error();
    // A zero-byte read ends the copy successfully.
    if (*n == 0) return {};
    TALVOR_RETURN_IF_ERROR(dst.Write(std::string_view(buf.get(), *n)));
    written += static_cast<std::int64_t>(*n);
    // With an unknown or zero total no progress is shown, which also avoids dividing by zero.
    if (total > 0) {
      console.Print(ProgressLine(written, total));
      if (progress) progress(static_cast<double>(written) / static_cast<double>(total));
    }
  }
}

}  // namespace talvor::models
