/*
 * Checks the pure folder helpers against fixed inputs: media collection on a real temporary tree,
 * extension rules with and without ffmpeg, output-path fallback, run-id formatting, newest-entry
 * selection from history, and the texts of log references and completion notifications.
 */
#include "watchfolders/folder_media.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::watchfolders {
namespace {

namespace fs = std::filesystem;

// Besides the media files, the root holds a text file, a file without extension and a directory
// named like a wav file, and none of them may be listed. A.aiff sorts before b.wav because the
// order is bytewise ('A' is 0x41, 'b' is 0x62).
TEST(FolderMediaTest, CollectsSupportedFilesSortedWithOrWithoutSubfolders) {
  const std::string root = talvor::testing::TempHome() + "/media";
  fs::create_directories(root + "/sub/deeper");
  fs::create_directories(root + "/folder.wav");  // a directory with a media name
  for (auto name : {"b.wav", "A.aiff", "notes.txt", "noext", "sub/c.wav", "sub/deeper/d.aif"}) {
    talvor::testing::WriteAll(root + "/" + name, "data");
  }
  // The folder is given with a trailing "/./" while the expected paths start with the plain root,
  // so the folder must be cleaned before entries are joined to it.
  auto flat = CollectFolderMedia(root + "/./", false);
  ASSERT_TRUE(flat.ok()) << flat.error().message();
  EXPECT_EQ(flat.value(), (std::vector<std::string>{root + "/A.aiff", root + "/b.wav"}));

  // With subfolders the nested files follow in the same bytewise order, and the directory named
  // folder.wav still stays out.
  auto tree = CollectFolderMedia(root, true);
  ASSERT_TRUE(tree.ok()) << tree.error().message();
  EXPECT_EQ(tree.value(), (std::vector<std::string>{root + "/A.aiff", root + "/b.wav",
                                                    root + "/sub/c.wav",
                                                    root + "/sub/deeper/d.aif"}));

  // A missing folder must be an error in both modes, not an empty list.
  for (bool subfolders : {false, true}) {
    auto missing = CollectFolderMedia(root + "/missing", subfolders);
    EXPECT_FALSE(missing.ok()) << subfolders;
  }
}

TEST(FolderMediaTest, MediaPathNeedsAKnownExtension) {
  struct Case {
    std::string path;
    bool ffmpeg;
    bool media;
  };
  // The cases pin the rules: the extension matches regardless of case, ogg counts only when ffmpeg
  // is present, m4a counts without it, and a bare name like "wav" or an empty path is rejected
  // even with ffmpeg.
  const std::vector<Case> cases = {
      {"/in/a.wav", false, true},  {"/in/a.WAV", false, true}, {"/in/a.ogg", false, false},
      {"/in/a.ogg", true, true},   {"/in/a.m4a", false, true}, {"/in/wav", true, false},
      {"", true, false},
      {"/in/a.txt", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsMediaPath(c.path, c.ffmpeg), c.media) << c.path << " ffmpeg=" << c.ffmpeg;
  }
}

TEST(FolderMediaTest, OutputRelativePathFallsBackToTheBaseName) {
  struct Case {
    std::string folder, path, want;
  };
  // The last two cases reach the fallback: equal folder and path give ".", and a relative folder
  // against an absolute path gives no relative path at all, so both end with the base name.
  const std::vector<Case> cases = {
      {"/in", "/in/sub/talk.m4a", "sub/talk.m4a"},
      {"/in/./", "/in/talk.wav", "talk.wav"},
      {"/in", "/in", "in"},                 // "." becomes the base name
      {"relative", "/in/x.wav", "x.wav"},   // no relative path between them
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutputRelativePath(c.folder, c.path), c.want) << c.folder << " " << c.path;
  }
}

TEST(FolderMediaTest, BatchRunIDUsesLocalTimeWithNanoseconds) {
  const auto t = base::Date(2026, 3, 1, 9, 15, 0, 123456789, base::Location::kLocal);
  // Nanoseconds are printed as nine digits with leading zeros, so 7 ns becomes .000000007 below.
  EXPECT_EQ(BatchRunID("desk", t), "desk-20260301T091500.123456789");
  EXPECT_EQ(BatchRunID("desk", base::Date(2026, 12, 31, 23, 5, 9, 7, base::Location::kLocal)),
            "desk-20261231T230509.000000007");
}

TEST(FolderMediaTest, LatestEntriesKeepTheFirstEntryPerTrimmedPath) {
  auto entry = [](int64_t id, std::string path) {
    history::Entry e;
    e.id = id;
    e.ingestion.source_media_path = std::move(path);
    return e;
  };
  // Newest first: id 5 takes /m/b.wav before id 2; id 3's leading space trims to /m/a.wav, so it
  // takes that path before id 1; id 4's blank path is dropped. Entries keep first-seen order (5,
  // 3), while paths come back sorted.
  const std::vector<history::Entry> entries = {entry(5, "/m/b.wav"), entry(4, "  "),
                                               entry(3, " /m/a.wav"), entry(2, "/m/b.wav"),
                                               entry(1, "/m/a.wav")};
  std::vector<int64_t> ids;
  for (const auto& e : latestEntriesByPath(entries)) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{5, 3}));
  EXPECT_EQ(uniqueLatestPaths(entries), (std::vector<std::string>{"/m/a.wav", "/m/b.wav"}));
}

TEST(FolderMediaTest, FolderLogReferences) {
  config::WatchFolder f;
  // The padded id must come out trimmed in the reference.
  f.id = " inbox ";
  f.name = "Private Name";
  EXPECT_EQ(safeFolderLogRef(f), "folder:inbox");
  // A blank id switches to the label form, which must not carry the folder's name text.
  f.id = "  ";
  const std::string ref = safeFolderLogRef(f);
  EXPECT_EQ(ref.rfind("label:", 0), 0u) << ref;
  EXPECT_EQ(ref.find("Private"), std::string::npos) << ref;
}

TEST(FolderMediaTest, CompletionBodies) {
  config::WatchFolder f;
  f.name = "Inbox";
  struct Case {
    std::string what;
    std::vector<CompletionFile> files;
    int64_t failed;
    std::string want;
  };
  // One file is named in the text; several failures switch to a count with the folder name. A
  // blank name falls back to the path's base name, and with no files the folder name stands in for
  // the file name.
  const std::vector<Case> cases = {
      {"success", {{"talk.wav", "/in/talk.wav", ""}}, 0, "talk.wav transcribed from Inbox"},
      {"failed with a text", {{"talk.wav", "/in/talk.wav", "decode: bad header"}}, 1,
       "talk.wav failed: decode: bad header"},
      {"one failed without a text", {{"talk.wav", "", ""}}, 1, "talk.wav failed in Inbox"},
      {"several failed", {{"a.wav", "", ""}, {"b.wav", "", "x"}}, 2,
       "Inbox completed with 2 failures"},
      {"name from the path", {{"", "/in/sub/x.m4a", ""}}, 0, "x.m4a transcribed from Inbox"},
      {"no files", {}, 0, "Inbox transcribed from Inbox"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompletionBody(f, c.files, c.failed), c.want) << c.what;
  }
}

}  // namespace
}  // namespace talvor::watchfolders
