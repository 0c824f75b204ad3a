#pragma once

// The transcribe command's progress printer: one line per stage change on standard error, and
// a bar that redraws in place (carriage return) while a file transcribes.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace talvor::cli {

// What the printer reads of one file's status.
struct ProgressFile {
  std::string name;
  std::string stage;
  double progress = 0;
  std::string message;
  bool done = false;
};

class cliBatchReporter {
 public:
  explicit cliBatchReporter(std::FILE* err) : err_(err) {}

  // Called with the files of every status the batch reports.
  void report(const std::vector<ProgressFile>& files);
  // Called once after the batch: ends an open progress line.
  void finish();

  const std::string& lastLine() const { return lastLine_; }

 private:
  bool ProgressOpen() const;
  void Emit(std::string_view text);

  std::FILE* err_;
  std::string lastLine_;
};

}  // namespace talvor::cli
