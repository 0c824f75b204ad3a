/*
 * Writes CSV records through a fixed-size buffer. CSVWriter assembles each record in its reused
 * record_ string, quoting the fields CSVFieldNeedsQuotes picks, and passes it to
 * BufferedByteWriter, which gathers bytes until its buffer is full and then hands them to the
 * sink. Buffered bytes reach the sink only on Flush, so callers must flush after the last record.
 * Once the sink fails, every later Write and Flush returns that same error.
 */
#include "history/csv_writer.h"

#include "base/unicode.h"
#include "base/utf8.h"

namespace talvor::history {

// A size of 0 becomes 1, so the write loop always has room to make progress.
BufferedByteWriter::BufferedByteWriter(ByteWriter& sink, std::size_t size)
    : sink_(sink), size_(size == 0 ? 1 : size) {
  buf_.reserve(size_);
}

base::Error BufferedByteWriter::Write(std::string_view data) {
  if (err_) return err_;
  // Fills the buffer to its size and flushes until the rest fits. Example: with size 4, 'ab'
  // buffered and data 'cdefg', 'cd' tops up the buffer, 'abcd' goes to the sink, and 'efg' stays
  // buffered.
  while (data.size() > size_ - buf_.size()) {
    if (buf_.empty()) {
      // Nothing to keep in order with: skip the copy.
      err_ = sink_.Write(data);
      return err_;
    }
    std::size_t n = size_ - buf_.size();
    buf_.append(data.substr(0, n));
    data.remove_prefix(n);
    if (base::Error e = Flush(); e) return e;
  }
  buf_.append(data);
  return {};
}

base::Error BufferedByteWriter::Flush() {
  if (err_) return err_;
  if (buf_.empty()) return {};
  err_ = sink_.Write(buf_);
  // On failure the buffer keeps its bytes, and err_ blocks any retry.
  if (!err_) buf_.clear();
  return err_;
}

bool CSVFieldNeedsQuotes(std::string_view field) {
  // An empty field stays unquoted; otherwise only the field's first rune is checked for white
  // space.
  if (field.empty()) return false;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  return base::IsSpace(base::DecodeRune(field).rune);
}

base::Error CSVWriter::WriteRecord(std::initializer_list<std::string_view> fields) {
  record_.clear();
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) record_.push_back(',');
    first = false;
    if (!CSVFieldNeedsQuotes(f)) {
      record_.append(f);
      continue;
    }
    record_.push_back('"');
    // Each double quote is doubled, so a"b is written as "a""b".
    for (char c : f) {
      if (c == '"') record_.push_back('"');
      record_.push_back(c);
    }
    record_.push_back('"');
  }
  record_.push_back('\n');
  return out_.Write(record_);
}

}  // namespace talvor::history
