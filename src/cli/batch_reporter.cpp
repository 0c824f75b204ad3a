/*
 * Turns batch status snapshots into stderr output and remembers the last line written, so repeats
 * are skipped. A bar line starts with a carriage return and has no newline. A later stage line, or
 * finish, therefore ends it with a newline first.
 */
#include "cli/batch_reporter.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace talvor::cli {
namespace {
constexpr std::string_view kProgressPrefix = "\rtranscribing ";
constexpr int kBarWidth = 24;
}  // namespace

bool cliBatchReporter::ProgressOpen() const { return lastLine_.starts_with(kProgressPrefix); }

void cliBatchReporter::Emit(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), err_);
  std::fflush(err_);
}

void cliBatchReporter::report(const std::vector<ProgressFile>& files) {
  if (files.empty()) return;
  // Reports the first file not yet done, or the last file once all are done.
  auto it = std::find_if(files.begin(), files.end(), [](const ProgressFile& f) { return !f.done; });
  const ProgressFile& file = it != files.end() ? *it : files.back();

  if (file.stage == "transcribing") {
    // Truncated toward zero, then held within 0..100 (NaN shows as 0).
    double scaled = std::trunc(file.progress * 100);
    int percent = 0;
    if (scaled >= 100) {
      percent = 100;
    } else if (scaled > 0) {
      percent = static_cast<int>(scaled);
    }
    // For 0.0999, trunc gives 9, so 9 * 24 / 100 = 2 of the 24 cells are filled.
    const int filled = percent * kBarWidth / 100;
    std::string line = fmt::format("{}{} [{}{}] {:3d}%", kProgressPrefix, file.name, std::string(filled, '#'),
                                   std::string(kBarWidth - filled, '-'), percent);
    // lastLine_ holds the whole bar, so only a change of name or percent redraws.
    if (line == lastLine_) return;
    Emit(line);
    lastLine_ = std::move(line);
    return;
  }

  // A non-empty message replaces the stage, as in "Transcription complete. (talk.m4a)".
  std::string line = !file.message.empty() ? file.message + " (" + file.name + ")" : file.stage + ": " + file.name;
  if (line == lastLine_) return;
  std::string out;
  // A bar still holds the line; end it so the stage line starts at column zero.
  if (ProgressOpen()) out += '\n';
  out += line;
  out += '\n';
  Emit(out);
  lastLine_ = std::move(line);
}

void cliBatchReporter::finish() {
  if (ProgressOpen()) Emit("\n");
}

}  // namespace talvor::cli
