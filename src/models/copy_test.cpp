/*
 * Drives CopyWithProgress with an in-memory reader that hands out bounded chunks and can fail at
 * the end, and a string writer that can refuse every write. Each test then checks the bytes
 * written, the console text, the reported fractions and how a failure stops the copy.
 * ProgressLine's rounding is checked on its own.
 */
#include "models/copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "testing/memory_stream.h"

namespace talvor::models {
namespace {

// Hands out `data` in reads of at most `step` bytes, then fails with `fail` if set.
class ChunkReader : public Reader {
 public:
  ChunkReader(std::string data, std::size_t step, base::Error fail = {})
      : data_(std::move(data)), step_(step), fail_(std::move(fail)) {}
  // Records each call and the largest size asked for, so a test can see the copy's buffer size and
  // how many reads it made.
  base::Result<std::size_t> Read(char* buf, std::size_t size) override {
    ++reads;
    max_asked = std::max(max_asked, size);
    // Once every byte is handed out, a set error comes back on each later read; without one the
    // read gives 0, the end of input.
    if (pos_ == data_.size() && fail_) return fail_;
    // The smallest of step, buffer and what is left: with a 1 MiB step the 32 KiB buffer decides,
    // with a step of 1000 the step does.
    const std::size_t n = std::min({step_, size, data_.size() - pos_});
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  int reads = 0;
  std::size_t max_asked = 0;

 private:
  std::string data_;
  std::size_t step_;
  base::Error fail_;
  std::size_t pos_ = 0;
};

class StringWriter : public Writer {
 public:
  explicit StringWriter(base::Error fail = {}) : fail_(std::move(fail)) {}
  base::Error Write(std::string_view data) override {
    if (fail_) return fail_;
    out.append(data);
    return {};
  }
  std::string out;

 private:
  base::Error fail_;
};

using Captured = talvor::testing::MemoryStream;

TEST(CopyWithProgress, LinesAndFractionsPerChunk) {
  const std::string data(100'000, 'm');
  ChunkReader reader(data, 1 << 20);
  StringWriter writer;
  std::vector<double> seen;
  Captured console;
  ASSERT_TRUE(
      CopyWithProgress(
          writer, reader, 100'000, [&](double f) { seen.push_back(f); }, Console(console.file()))
          .ok());
  EXPECT_EQ(writer.out, data);
  EXPECT_EQ(reader.max_asked, kCopyBufferSize);  // one 32 KiB buffer
  // Reading 100,000 bytes 32,768 at a time ends at 32,768, 65,536, 98,304 and 100,000. 32,768 /
  // 100,000 is 32.768%, printed 32.8%, and every count is below half a megabyte, so each shows 0
  // MB.
  EXPECT_EQ(console.text(),
            "\r  32.8% (0 / 0 MB)\r  65.5% (0 / 0 MB)\r  98.3% (0 / 0 MB)\r  100.0% (0 / 0 MB)");
  EXPECT_EQ(seen, (std::vector<double>{32768 / 1e5, 65536 / 1e5, 98304 / 1e5, 1}));
}

TEST(CopyWithProgress, ShortReadsReportEachChunk) {
  ChunkReader reader(std::string(3000, 'x'), 1000);
  StringWriter writer;
  std::vector<double> seen;
  ASSERT_TRUE(CopyWithProgress(
                  writer, reader, 4000, [&](double f) { seen.push_back(f); }, Console(nullptr))
                  .ok());
  // A body shorter than announced simply ends: the caller compares sizes.
  EXPECT_EQ(seen, (std::vector<double>{0.25, 0.5, 0.75}));
  EXPECT_EQ(writer.out.size(), 3000u);
}

TEST(CopyWithProgress, UnknownTotalIsSilent) {
  for (std::int64_t total : {0, -1}) {
    ChunkReader reader(std::string(70'000, 'y'), 1 << 20);
    StringWriter writer;
    int calls = 0;
    Captured console;
    ASSERT_TRUE(CopyWithProgress(
                    writer, reader, total, [&](double) { ++calls; }, Console(console.file()))
                    .ok());
    EXPECT_EQ(writer.out.size(), 70'000u);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(console.text(), "");
  }
}

TEST(CopyWithProgress, Errors) {
  const base::Error read_failed = base::NewError("unexpected EOF");
  ChunkReader reader(std::string(40'000, 'z'), 1 << 20, read_failed);
  StringWriter writer;
  EXPECT_TRUE(
      CopyWithProgress(writer, reader, 80'000, nullptr, Console(nullptr)).SameAs(read_failed));
  EXPECT_EQ(writer.out.size(), 40'000u);

  const base::Error write_failed = base::NewError("write /m/x.tmp: no space left on device");
  ChunkReader more(std::string(100'000, 'z'), 1 << 20);
  StringWriter full(write_failed);
  std::vector<double> seen;
  EXPECT_TRUE(CopyWithProgress(
                  full, more, 100'000, [&](double f) { seen.push_back(f); }, Console(nullptr))
                  .SameAs(write_failed));
  EXPECT_EQ(more.reads, 1);  // stops at the first failed write, reports nothing
  EXPECT_TRUE(seen.empty());
}

TEST(ProgressLine, Rounding) {
  struct Case {
    std::int64_t written, total;
    const char* line;
  } cases[] = {
      {1'500'000, 3'000'000, "\r  50.0% (2 / 3 MB)"},
      {2'500'000, 3'000'000, "\r  83.3% (2 / 3 MB)"},  // an exact half rounds to even
      {1, 3'000, "\r  0.0% (0 / 0 MB)"},
      {999'500, 1'000'000, "\r  100.0% (1 / 1 MB)"},  // the double is a hair above 99.95
      {1'234'567'890, 3'113'851'289, "\r  39.6% (1235 / 3114 MB)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressLine(c.written, c.total), c.line) << c.written;
}

}  // namespace
}  // namespace talvor::models
