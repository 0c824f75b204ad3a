#pragma once

// `talvor process [text]` prints a text run through the dictation's text pipeline;
// `talvor import-text [text]` also stores it as a history entry.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "cli/common.h"
#include "config/manager.h"
#include "history/log.h"
#include "processing/pipeline.h"

namespace talvor::cli {

int runProcess(const std::vector<std::string>& args);
int runProcess(const std::vector<std::string>& args, IO& io);
int runImportText(const std::vector<std::string>& args);
int runImportText(const std::vector<std::string>& args, IO& io);

// Standard input when told to, else the inline words joined by single spaces, else the file.
// Nothing is trimmed.
base::Result<std::string> readImportText(IO& io, bool use_stdin, std::string_view file,
                                         const std::vector<std::string>& words);

struct ProcessedText {
  processing::Result result;
  processing::Options options;
};

// The mode, the clean-up switch and the pipeline options of a text command, then the pipeline.
base::Result<ProcessedText> processTextInputWithOptions(const config::Manager& cfg, std::string_view text,
                                                        std::string_view mode_ref, std::string_view llm);

struct ImportedText {
  std::int64_t id = 0;
  processing::Result result;
};

// Processes the text and stores the entry; a storing failure is "history write failed: <cause>".
base::Result<ImportedText> importProcessedText(const config::Manager& cfg, history::Log& log, std::string_view text,
                                               std::string_view mode_ref, std::string_view llm,
                                               std::string_view source, const base::Time& now);

void printImportTextResult(std::FILE* out, std::int64_t id, std::string_view processed_text);

}  // namespace talvor::cli
