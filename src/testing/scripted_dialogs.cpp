/*
 * Implements the scripted dialog runner. Both dialogs pass what they were asked through Next,
 * which records it and takes the next queued answer. Each dialog then turns that answer into a
 * path or an error.
 */
#include "testing/scripted_dialogs.h"

namespace talvor::testing {

void ScriptedDialogs::Queue(Answer a) {
  std::lock_guard lock(mu_);
  answers_.push_back(std::move(a));
}

// The question is recorded before the answer is taken, so calls made with an empty queue are still
// recorded. An empty queue returns a default Answer, which is a cancel.
ScriptedDialogs::Answer ScriptedDialogs::Next(Asked asked) {
  std::lock_guard lock(mu_);
  asked_.push_back(std::move(asked));
  if (answers_.empty()) return {};
  Answer a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

base::Result<std::string> ScriptedDialogs::SaveFile(std::string_view default_name,
                                                    std::string_view prompt) {
  Answer a = Next({"save", std::string(default_name), std::string(prompt)});
  switch (a.kind) {
    case Answer::kPath:
      // A queued empty path becomes an error rather than an empty result.
      if (a.text.empty()) return base::NewError("save dialog returned an empty path");
      return a.text;
    case Answer::kCancel:
      // Cancel becomes ui::errSaveDialogCanceled, so callers can tell a cancel apart from a
      // failure.
      return ui::errSaveDialogCanceled;
    case Answer::kError:
      break;
  }
  // Only kError reaches this point, so the queued text becomes the failure message.
  return base::Errorf("save dialog failed: {}", a.text);
}

base::Result<std::string> ScriptedDialogs::ChooseFolder() {
  Answer a = Next({"folder", "", std::string(ui::kFolderPrompt)});
  switch (a.kind) {
    case Answer::kPath:
      if (a.text.empty()) return base::NewError("folder picker returned an empty path");
      return a.text;
    case Answer::kCancel:
      // Unlike the save dialog, a folder cancel is a plain error carrying a fixed text, with no
      // sentinel value.
      return base::NewError("folder picker failed: User canceled. (-128)");
    case Answer::kError:
      break;
  }
  return base::Errorf("folder picker failed: {}", a.text);
}

std::vector<ScriptedDialogs::Asked> ScriptedDialogs::asked() const {
  std::lock_guard lock(mu_);
  return asked_;
}

}  // namespace talvor::testing
