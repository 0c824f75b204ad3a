#pragma once

// A small CSV writer: comma-separated fields, a line feed after each record, and a field quoted
// when it holds a comma, a double quote, a carriage return or a line feed, or starts with white
// space; quotes inside a quoted field are doubled. Output goes through a fixed-size buffer over a
// byte sink, and the first error of the sink sticks.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvor::history {

// A byte sink: writes every byte or fails.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual base::Error Write(std::string_view data) = 0;
};

// Collects the bytes in memory.
class StringByteWriter final : public ByteWriter {
 public:
  base::Error Write(std::string_view data) override {
    out_.append(data);
    return {};
  }
  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Buffers small writes and hands the sink chunks of at most the buffer's size; a write larger
// than an empty buffer goes straight through.
class BufferedByteWriter {
 public:
  explicit BufferedByteWriter(ByteWriter& sink, std::size_t size = 4096);
  base::Error Write(std::string_view data);
  base::Error Flush();
  std::size_t Buffered() const { return buf_.size(); }

 private:
  ByteWriter& sink_;
  std::size_t size_;
  std::string buf_;
  base::Error err_;
};

// Whether the field needs quotes in the form above.
bool CSVFieldNeedsQuotes(std::string_view field);

class CSVWriter {
 public:
  explicit CSVWriter(ByteWriter& sink, std::size_t buffer_size = 4096) : out_(sink, buffer_size) {}
  base::Error WriteRecord(std::initializer_list<std::string_view> fields);
  base::Error Flush() { return out_.Flush(); }

 private:
  BufferedByteWriter out_;
  std::string record_;
};

}  // namespace talvor::history
