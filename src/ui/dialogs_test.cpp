/*
 * Tests the dialog runners from the script text through to the error mapping. OsascriptDialogs is
 * driven by a callback that records each script and returns a prepared Completion, and Exit()
 * builds the typed exit error the code inspects. For zenity, FakeZenity places a shell script
 * first on PATH that records its arguments one per line and answers with a given output and
 * status, so SystemDialogs runs it as the real program. The last test empties PATH to reach the
 * unsupported answer.
 */
#include "ui/dialogs.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/fake_runner.h"
#include "testing/scripted_dialogs.h"

namespace talvor::ui {
namespace {

namespace fs = std::filesystem;

// The message imitates a real exit error, and the typed ExitError payload is what ExitedWith
// reads.
proc::Completion Exit(int code, std::string output) {
  proc::Completion c;
  c.output = std::move(output);
  c.err = base::Error::Typed("exit status " + std::to_string(code), proc::ExitError{code, 0});
  return c;
}

TEST(DialogsTest, SaveDialogScript) {
  // Quotes and backslashes in both texts come back escaped by one backslash each.
  EXPECT_EQ(saveDialogScript("a \"b\".csv", "C:\\x"),
            "POSIX path of (choose file name with prompt \"C:\\\\x\" default name "
            "\"a \\\"b\\\".csv\")");
  EXPECT_EQ(folderDialogScript(),
            "POSIX path of (choose folder with prompt \"Select a watch folder for Talvor\")");
}

TEST(DialogsTest, OsascriptAnswers) {
  struct Case {
    proc::Completion answer;
    std::string want_path;
    std::string want_error;  // "" for a path; "canceled" for errSaveDialogCanceled
  };
  proc::Completion ok;
  ok.output = " /Users/me/out.csv\n";
  proc::Completion empty;
  empty.output = "\n";
  // A cancel is found in any letter case or by the -128 code alone; a failure without output falls
  // back to the error message, and a blank successful output is its own error.
  const std::vector<Case> cases = {
      {ok, "/Users/me/out.csv", ""},
      {Exit(1, "execution error: User canceled. (-128)\n"), "", "canceled"},
      {Exit(1, "execution error: user CANCELED"), "", "canceled"},
      {Exit(1, "error (-128)"), "", "canceled"},
      {Exit(1, "  no permission  "), "", "save dialog failed: no permission"},
      {Exit(2, ""), "", "save dialog failed: exit status 2"},
      {empty, "", "save dialog returned an empty path"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> scripts;
    // A fresh runner for each case, so `scripts` holds exactly one script per answer.
    OsascriptDialogs dialogs([&](const std::string& script) {
      scripts.push_back(script);
      return c.answer;
    });
    auto got = dialogs.SaveFile("out.csv", "Export");
    EXPECT_EQ(scripts, std::vector<std::string>{saveDialogScript("out.csv", "Export")});
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(got.value(), c.want_path);
    } else if (c.want_error == "canceled") {
      ASSERT_FALSE(got.ok());
      EXPECT_TRUE(base::Is(got.error(), errSaveDialogCanceled)) << got.error().message();
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), c.want_error);
    }
  }
}

TEST(DialogsTest, OsascriptFolderChooser) {
  std::vector<std::string> scripts;
  proc::Completion answer = Exit(1, "execution error: User canceled. (-128)");
  OsascriptDialogs dialogs([&](const std::string& script) {
    scripts.push_back(script);
    return answer;
  });
  // A cancel is a failure like any other here.
  EXPECT_EQ(pickFolder(dialogs).error().message(),
            "folder picker failed: execution error: User canceled. (-128)");
  // The reset clears the error so the second answer succeeds; the trailing slash survives because
  // only whitespace is trimmed.
  answer = {};
  answer.output = "/Users/me/Inbox/\n";
  EXPECT_EQ(pickFolder(dialogs).value(), "/Users/me/Inbox/");
  EXPECT_EQ(scripts, (std::vector<std::string>{folderDialogScript(), folderDialogScript()}));
}

TEST(DialogsTest, SaveFilePathDefaultsAndTrims) {
  talvor::testing::ScriptedDialogs scripted;
  scripted.QueuePath("/tmp/a");
  scripted.QueuePath("/tmp/b");
  // Blank arguments are replaced by the defaults before the runner sees them.
  EXPECT_EQ(saveFilePath("  ", " ", scripted).value(), "/tmp/a");
  EXPECT_EQ(saveFilePath(" x.json ", " Save it ", scripted).value(), "/tmp/b");
  const auto asked = scripted.asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].default_name, "talvor-export.txt");
  EXPECT_EQ(asked[0].prompt, "Save file");
  EXPECT_EQ(asked[1].default_name, "x.json");
  EXPECT_EQ(asked[1].prompt, "Save it");
  // Cancel is found by identity through a wrap.
  auto canceled = saveFilePath("x", "y", scripted);
  ASSERT_FALSE(canceled.ok());
  EXPECT_TRUE(base::Is(base::Wrap(canceled.error(), "export"), errSaveDialogCanceled));
}

// A fake zenity on PATH that writes its arguments to a file and answers as told.
class FakeZenity {
 public:
  FakeZenity() {
    // The fake lives under HOME, and its directory is placed before the old PATH so it wins the
    // lookup.
    dir_ = fs::path(std::getenv("HOME")) / "fakebin";
    fs::create_directories(dir_);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  // Restores PATH so that later tests see the real environment.
  ~FakeZenity() { ::setenv("PATH", old_path_.c_str(), 1); }
  void Answer(int status, const std::string& output) {
    const fs::path script = dir_ / "zenity";
    // Each argument lands on its own line in the argv file; then the output is printed without a
    // trailing newline and the script exits with the given status.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                          << (dir_ / "argv").string() << "\nprintf '%s' '" << output
                          << "'\nexit " << status << "\n";
    // The lookup and the run both need the owner's execute permission.
    fs::permissions(script, fs::perms::owner_all);
  }
  std::string Argv() const {
    std::ifstream in(dir_ / "argv");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  fs::path dir_;
  std::string old_path_;
};

TEST(DialogsTest, ZenityOnLinux) {
  FakeZenity zenity;
  // SystemDialogs looks zenity up at each call, so it finds the fake placed on PATH above.
  SystemDialogs dialogs;

  zenity.Answer(0, "/home/me/out.csv\n");
  EXPECT_EQ(saveFilePath("out \"1\".csv", "Export", dialogs).value(), "/home/me/out.csv");
  // The default name reaches zenity as given, quotes included, because it is a single argv entry
  // rather than script text.
  EXPECT_EQ(zenity.Argv(), "--file-selection\n--save\n--confirm-overwrite\n--filename=out \"1\".csv\n");

  // Exit status 1 from the save dialog becomes the shared cancel error.
  zenity.Answer(1, "");
  auto canceled = saveFilePath("out.csv", "Export", dialogs);
  ASSERT_FALSE(canceled.ok());
  EXPECT_TRUE(base::Is(canceled.error(), errSaveDialogCanceled));

  // Other statuses become failures that quote zenity's output.
  zenity.Answer(5, "cannot open display");
  auto failed = saveFilePath("out.csv", "Export", dialogs);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "save dialog failed: cannot open display");

  zenity.Answer(0, "/home/me/Inbox\n");
  EXPECT_EQ(pickFolder(dialogs).value(), "/home/me/Inbox");
  EXPECT_EQ(zenity.Argv(), "--file-selection\n--directory\n");

  // The chooser's cancel stays a failure.
  zenity.Answer(1, "");
  auto folder_canceled = pickFolder(dialogs);
  ASSERT_FALSE(folder_canceled.ok());
  // With no output, the failure falls back to the exit error's own message.
  EXPECT_EQ(folder_canceled.error().message(), "folder picker failed: exit status 1");
  zenity.Answer(0, " \n");
  EXPECT_EQ(pickFolder(dialogs).error().message(), "folder picker returned an empty path");
}

TEST(DialogsTest, WithoutZenity) {
  // PATH points at a directory with no zenity in it, so both dialogs give the unsupported answer.
  const std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (std::string(std::getenv("HOME")) + "/empty-bin").c_str(), 1);
  SystemDialogs dialogs;
  EXPECT_EQ(saveFilePath("a", "b", dialogs).error().message(),
            "save dialog failed: not supported on this platform");
  EXPECT_EQ(pickFolder(dialogs).error().message(),
            "folder picker failed: not supported on this platform");
  ::setenv("PATH", old.c_str(), 1);
}

}  // namespace
}  // namespace talvor::ui
