/*
 * Tests the owner-only writers of private_files.h, each test in its own fresh home directory. The
 * tests check the modes of created and pre-existing paths, symlink refusal or replacement, the
 * exact Go-style error strings, and that failures leave neither temporary files nor open
 * descriptors. Write failures come from FileSizeLimit, which caps file size while it is in scope,
 * so a 4096-byte write past a 16-byte cap fails with "file too large". An inotify watch checks
 * that paths already private get no chmod at all. A second fixture covers WriteNewFile, SyncFile,
 * SyncDir and the Fd owner.
 */
#include "store/private_files.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/oserror.h"
#include "base/strings.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::store {
namespace {

using talvor::testing::FileSizeLimit;
using talvor::testing::ListDir;
using talvor::testing::ModeOf;
using talvor::testing::ReadAll;
using talvor::testing::WriteAll;

namespace fs = std::filesystem;

// chmod after the write is not reduced by the umask, so the file ends with exactly `mode`; a
// failed ASSERT here returns only from this helper.
void WriteWithMode(const std::string& path, const std::string& data, mode_t mode) {
  WriteAll(path, data);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

class PrivateFilesTest : public ::testing::Test {
 protected:
  // Each test builds a new fixture object, so each test takes its own value from TempHome.
  std::string home_ = talvor::testing::TempHome();
};

// The parent is created 0755 first, so the test can check that only the named directory is
// tightened and the parent is left as it was.
TEST_F(PrivateFilesTest, EnsurePrivateDirTightensOnlyTheDirectoryItself) {
  const std::string parent = home_ + "/shared";
  const std::string dir = parent + "/data";
  ASSERT_EQ(::mkdir(parent.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ASSERT_FALSE(EnsurePrivateDir(dir));
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_EQ(ModeOf(parent), 0755u);

  // None of a, a/b or a/b/c exists, so all three are created; the top and the leaf are checked for
  // 0700.
  const std::string nested = home_ + "/a/b/c";
  ASSERT_FALSE(EnsurePrivateDir(nested));
  EXPECT_EQ(ModeOf(home_ + "/a"), 0700u);
  EXPECT_EQ(ModeOf(nested), 0700u);

  // Both are no-ops that return no error.
  EXPECT_FALSE(EnsurePrivateDir(""));
  EXPECT_FALSE(EnsurePrivateDir("."));
}

// The error names the first path component that is a file, home_/file, not the full path that was
// asked for.
TEST_F(PrivateFilesTest, EnsurePrivateDirUnderAFileFails) {
  WriteWithMode(home_ + "/file", "x", 0600);
  EXPECT_EQ(EnsurePrivateDir(home_ + "/file/sub").message(),
            "mkdir " + home_ + "/file: not a directory");
}

TEST_F(PrivateFilesTest, WritePrivateFileTightensAnExistingFile) {
  const std::string path = home_ + "/config.yaml";
  // The old content is longer than "new", so reading back exactly "new" shows the file was
  // truncated, not overwritten in front.
  WriteWithMode(path, "old content that is longer", 0644);
  ASSERT_FALSE(WritePrivateFile(path, "new"));
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ReadAll(path), "new");

  // Both missing parents are created 0700 on the way.
  const std::string fresh = home_ + "/new/dir/state.json";
  ASSERT_FALSE(WritePrivateFile(fresh, "{}"));
  EXPECT_EQ(ModeOf(home_ + "/new"), 0700u);
  EXPECT_EQ(ModeOf(home_ + "/new/dir"), 0700u);
  EXPECT_EQ(ModeOf(fresh), 0600u);
  EXPECT_EQ(ReadAll(fresh), "{}");
}

TEST_F(PrivateFilesTest, AtomicWriteLeavesOnlyThePrivateTarget) {
  const std::string dir = home_ + "/Library/Talvor";
  const std::string path = dir + "/config.yaml";
  ASSERT_FALSE(WritePrivateFileAtomic(path, "first"));
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ReadAll(path), "first");
  // Only the target is listed, so the temporary file was renamed away.
  EXPECT_EQ(ListDir(dir), std::vector<std::string>{"config.yaml"});

  // The existing file is widened to 0644. The rename puts the new 0600 temporary file in its
  // place, so the mode returns to 0600.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_FALSE(WritePrivateFileAtomic(path, "second"));
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ReadAll(path), "second");
  EXPECT_EQ(ListDir(dir), std::vector<std::string>{"config.yaml"});
}

// The rename replaces the link itself, so the file it pointed at keeps its content.
TEST_F(PrivateFilesTest, AtomicWriteReplacesASymlinkWithoutWritingThroughIt) {
  const std::string elsewhere = home_ + "/elsewhere";
  WriteWithMode(elsewhere, "untouched", 0644);
  const std::string path = home_ + "/config.yaml";
  ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
  ASSERT_FALSE(WritePrivateFileAtomic(path, "secret"));
  EXPECT_EQ(ReadAll(elsewhere), "untouched");
  EXPECT_EQ(ModeOf(path), 0600u);  // a regular file now, not the link
  EXPECT_EQ(ReadAll(path), "secret");
}

TEST_F(PrivateFilesTest, InPlaceWriteRefusesASymlink) {
  const std::string elsewhere = home_ + "/elsewhere";
  WriteWithMode(elsewhere, "untouched", 0644);
  const std::string path = home_ + "/issue.json";
  ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
  // This is ELOOP's text. The target keeps both its content and its 0644 mode, so nothing was
  // opened or chmodded through the link.
  EXPECT_EQ(WritePrivateFile(path, "report").message(),
            "open " + path + ": too many levels of symbolic links");
  EXPECT_EQ(ReadAll(elsewhere), "untouched");
  EXPECT_EQ(ModeOf(elsewhere), 0644u);
}

TEST_F(PrivateFilesTest, FailedAtomicWriteKeepsNoTemporaryFile) {
  const std::string dir = home_ + "/data";
  const std::string target = dir + "/state.json";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  // The target name is a directory, so the final rename of the temporary file over it fails with
  // EISDIR.
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);  // rename of a file over a directory fails
  ASSERT_EQ(::mkdir((target + "/inside").c_str(), 0700), 0);
  base::Error err = WritePrivateFileAtomic(target, "{}");
  ASSERT_TRUE(err);
  // The rename's source is the temporary name "state.json.<random>.tmp", hence only a prefix and a
  // suffix are matched.
  EXPECT_TRUE(base::HasPrefix(err.message(), "rename " + dir + "/state.json.")) << err.message();
  EXPECT_TRUE(base::HasSuffix(err.message(), ": is a directory")) << err.message();
  // Only the directory at the target remains, so the temporary file was removed after the failed
  // rename.
  EXPECT_EQ(ListDir(dir), std::vector<std::string>{"state.json"});
}

TEST_F(PrivateFilesTest, AFailedWriteIsReportedAndLeavesNoTemporaryFile) {
  const std::string path = home_ + "/config.yaml";
  ASSERT_FALSE(WritePrivateFileAtomic(path, "old"));
  const std::string big(4096, 'x');
  base::Error atomic;
  {
    // The limit sits in its own scope, so it is lifted before the assertions and before any later
    // write.
    FileSizeLimit limit(16);
    atomic = WritePrivateFileAtomic(path, big);
  }
  ASSERT_TRUE(atomic);
  // The failing write is the one into the temporary file, so the error names that path.
  EXPECT_TRUE(base::HasPrefix(atomic.message(), "write " + path + ".")) << atomic.message();
  EXPECT_TRUE(base::HasSuffix(atomic.message(), ".tmp: file too large")) << atomic.message();
  EXPECT_EQ(ReadAll(path), "old");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ListDir(home_), std::vector<std::string>{"config.yaml"});

  // The file is widened again so that the failed in-place write can show it still tightens first.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  base::Error in_place;
  {
    FileSizeLimit limit(16);
    in_place = WritePrivateFile(path, big);
  }
  EXPECT_EQ(in_place.message(), "write " + path + ": file too large");
  EXPECT_EQ(ModeOf(path), 0600u);  // tightened before the first byte went in
  EXPECT_EQ(ListDir(home_), std::vector<std::string>{"config.yaml"});
}

// Successes and several kinds of failure are mixed; each path must close what it opened, or the
// count would grow.
TEST_F(PrivateFilesTest, LeavesNoDescriptorOpen) {
  const int before = talvor::testing::OpenDescriptors();
  const std::string path = home_ + "/dir/state.json";
  EXPECT_FALSE(WritePrivateFile(path, "a"));
  EXPECT_FALSE(WritePrivateFileAtomic(path, "b"));
  // The path is a directory, so opening it for writing fails.
  EXPECT_TRUE(WritePrivateFile(home_ + "/dir", "c"));        // a directory
  EXPECT_TRUE(WritePrivateFileAtomic(home_ + "/dir", "d"));  // rename over a directory
  // A parent component is a regular file, so creating the directory fails.
  EXPECT_TRUE(WritePrivateFileAtomic(path + "/x", "e"));     // parent is a file
  {
    FileSizeLimit limit(1);
    EXPECT_TRUE(WritePrivateFile(path, "too long"));
    EXPECT_TRUE(WritePrivateFileAtomic(path, "too long"));
  }
  EXPECT_EQ(talvor::testing::OpenDescriptors(), before);
}

// Eight threads each write a distinct 64 KiB letter block ten times. The final file must equal one
// whole block, and no temporary file may remain; the random temporary names keep the writers from
// sharing one.
TEST_F(PrivateFilesTest, ConcurrentAtomicWritersNeverLeaveAPartialFile) {
  const std::string path = home_ + "/state.json";
  std::vector<std::string> contents;
  for (int i = 0; i < 8; ++i)
    contents.push_back(std::string(64 * 1024, static_cast<char>('a' + i)));
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&, i] {
      for (int k = 0; k < 10; ++k) EXPECT_FALSE(WritePrivateFileAtomic(path, contents[i]));
    });
  }
  for (auto& t : writers) t.join();
  std::string final_content = ReadAll(path);
  EXPECT_NE(std::find(contents.begin(), contents.end(), final_content), contents.end());
  EXPECT_EQ(ListDir(home_), std::vector<std::string>{"state.json"});
}

TEST_F(PrivateFilesTest, ProtectPrivateFile) {
  const std::string path = home_ + "/history.db";
  WriteWithMode(path, "db", 0644);
  ASSERT_FALSE(ProtectPrivateFile(path));
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_FALSE(ProtectPrivateFile(home_ + "/missing.db"));
  // A path of only spaces counts as blank and returns no error.
  EXPECT_FALSE(ProtectPrivateFile("   "));
  // A regular file used as a directory component fails chmod with ENOTDIR.
  EXPECT_EQ(ProtectPrivateFile(home_ + "/history.db/x").message(),
            "chmod " + home_ + "/history.db/x: not a directory");
}

// Whether `fn` changed the attributes of `path` (inotify's IN_ATTRIB, raised by chmod even when
// the mode stays the same).
bool TouchesAttributes(const std::string& path, const std::function<base::Error()>& fn) {
  // With IN_NONBLOCK, a read with no pending event returns at once instead of waiting. A positive
  // read therefore means at least one IN_ATTRIB event.
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_GE(::inotify_add_watch(fd, path.c_str(), IN_ATTRIB), 0);
  EXPECT_FALSE(fn());
  alignas(inotify_event) char buf[4096];
  const bool touched = ::read(fd, buf, sizeof buf) > 0;
  ::close(fd);
  return touched;
}

// First call: 0755 or 0644 becomes the wanted mode, which raises an event. Second call: the mode
// is already right, so there must be no chmod and no event. Third: setgid is added on top of the
// right bits, and the call must chmod again to clear it.
TEST_F(PrivateFilesTest, AnAlreadyPrivatePathIsLeftUntouched) {
  const std::string dir = home_ + "/data";
  const std::string file = dir + "/history.db";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  WriteWithMode(file, "db", 0644);
  struct Case {
    const char* what;
    std::string path;
    std::function<base::Error()> fn;
    mode_t want;
  };
  const Case cases[] = {
      {"directory", dir, [&] { return EnsurePrivateDir(dir); }, 0700},
      {"file", file, [&] { return ProtectPrivateFile(file); }, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(TouchesAttributes(c.path, c.fn));
    EXPECT_EQ(ModeOf(c.path), c.want);
    EXPECT_FALSE(TouchesAttributes(c.path, c.fn));
    EXPECT_EQ(ModeOf(c.path), c.want);
    // A special bit beside the right permissions is still cleared.
    ASSERT_EQ(::chmod(c.path.c_str(), c.want | S_ISGID), 0);
    ASSERT_EQ(ModeOf(c.path), c.want | S_ISGID);
    EXPECT_TRUE(TouchesAttributes(c.path, c.fn));
    EXPECT_EQ(ModeOf(c.path), c.want);
  }
}

}  // namespace
}  // namespace talvor::store

namespace talvor::store {
namespace {

// A separate fixture, with the same per-test home, for the lower-level building blocks.
class NewFileTest : public ::testing::Test {
 protected:
  std::string home_ = talvor::testing::TempHome();
};

TEST_F(NewFileTest, WritesOnlyWhereNothingIs) {
  const std::string path = home_ + "/backup.yaml";
  ASSERT_FALSE(WriteNewFile(path, "first", 0600, /*sync=*/true));
  EXPECT_EQ(ReadAll(path), "first");
  EXPECT_EQ(ModeOf(path), 0600u);

  // The name is taken, so the exclusive create fails with EEXIST and "first" stays.
  const base::Error again = WriteNewFile(path, "second", 0600, /*sync=*/false);
  EXPECT_TRUE(base::IsExist(again));
  EXPECT_EQ(again.message(), "open " + path + ": file exists");
  EXPECT_EQ(ReadAll(path), "first");

  // A dangling symlink is something at the name too: its target is never created.
  const std::string link = home_ + "/link.yaml";
  ASSERT_EQ(::symlink((home_ + "/elsewhere").c_str(), link.c_str()), 0);
  // O_CREAT with O_EXCL fails on a dangling symlink too, so the missing target is never created
  // through the link.
  EXPECT_TRUE(base::IsExist(WriteNewFile(link, "x", 0600, /*sync=*/false)));
  EXPECT_FALSE(fs::exists(home_ + "/elsewhere"));
}

TEST_F(NewFileTest, AWriteThatFailsHalfWayLeavesNoFile) {
  const std::string path = home_ + "/backup.yaml";
  const int before = talvor::testing::OpenDescriptors();
  base::Error err;
  {
    FileSizeLimit limit(16);
    // 4096 bytes against a 16-byte cap fails part way; the file must then be removed and its
    // descriptor closed.
    err = WriteNewFile(path, std::string(4096, 'x'), 0600, /*sync=*/true);
  }
  EXPECT_EQ(err.message(), "write " + path + ": file too large");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(talvor::testing::OpenDescriptors(), before);
}

TEST_F(NewFileTest, SyncOfWhatIsMissingOrNotADirectoryFails) {
  EXPECT_FALSE(SyncDir(home_));
  // fsync works on a directory opened by SyncFile, so this succeeds.
  EXPECT_FALSE(SyncFile(home_));
  WriteAll(home_ + "/file", "x");
  EXPECT_FALSE(SyncFile(home_ + "/file"));
  // SyncDir on a regular file fails already at open, with ENOTDIR.
  EXPECT_EQ(SyncDir(home_ + "/file").message(), "open " + home_ + "/file: not a directory");
  EXPECT_TRUE(base::IsNotExist(SyncFile(home_ + "/missing")));
}

// Two moves leave exactly one descriptor open (before + 1). A moved-from Fd tests false, and a
// second Close on an empty Fd returns 0.
TEST(FdTest, ClosesOnceAndMovesOwnership) {
  const int before = talvor::testing::OpenDescriptors();
  {
    Fd a(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(a);
    Fd b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    Fd c;
    c = std::move(b);
    EXPECT_EQ(talvor::testing::OpenDescriptors(), before + 1);
    EXPECT_EQ(c.Close(), 0);
    EXPECT_FALSE(c);
    EXPECT_EQ(c.Close(), 0);  // nothing open any more
  }
  EXPECT_EQ(talvor::testing::OpenDescriptors(), before);
}

}  // namespace
}  // namespace talvor::store
