#pragma once

// A dialog runner that shows nothing: each dialog takes the next queued answer (a path, the
// user's cancel, or a failure text) and records what it was asked. Without an answer queued a
// dialog is cancelled.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "ui/dialogs.h"

namespace talvor::testing {

class ScriptedDialogs final : public ui::DialogRunner {
 public:
  struct Answer {
    enum Kind { kPath, kCancel, kError } kind = kCancel;
    std::string text;  // the path, or the failure text
  };
  struct Asked {
    std::string dialog;  // "save" or "folder"
    std::string default_name;
    std::string prompt;
  };

  void QueuePath(std::string path) { Queue({Answer::kPath, std::move(path)}); }
  void QueueCancel() { Queue({Answer::kCancel, {}}); }
  void QueueError(std::string text) { Queue({Answer::kError, std::move(text)}); }

  base::Result<std::string> SaveFile(std::string_view default_name,
                                     std::string_view prompt) override;
  base::Result<std::string> ChooseFolder() override;

  std::vector<Asked> asked() const;

 private:
  void Queue(Answer a);
  Answer Next(Asked asked);

  mutable std::mutex mu_;
  std::deque<Answer> answers_;
  std::vector<Asked> asked_;
};

}  // namespace talvor::testing
