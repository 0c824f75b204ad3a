/*
 * Tests input expansion against a small tree made under a temporary home: mixed and repeated
 * arguments, extension case, formats that need ffmpeg, and the errors that stop expansion.
 */
#include "filebatch/inputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/oserror.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::filebatch {
namespace {

std::string Home() { return talvor::testing::TempHome(); }

class ExpandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parents come before children because mkdir makes only one level.
    for (const char* d : {"/in", "/in/sub", "/in/sub/deeper", "/other", "/only-text"}) {
      ASSERT_EQ(::mkdir((Home() + d).c_str(), 0755), 0) << d;
    }
    // The .txt files are never supported; x.OGG and d.opus appear only with ffmpeg, as the second
    // test shows.
    for (const char* f : {"/in/talk.m4a", "/in/b.WAV", "/in/notes.txt", "/in/x.OGG", "/in/sub/talk.m4a",
                          "/in/sub/deeper/c.flac", "/other/d.opus", "/other/TALK.M4A",
                          "/only-text/a.txt", "/loose.mp3"}) {
      talvor::testing::WriteAll(Home() + f, "x");
    }
    // A link back up: the walk never enters it, so it ends.
    ASSERT_EQ(::symlink((Home() + "/in").c_str(), (Home() + "/in/sub/loop").c_str()), 0);
    // Relative arguments in the tests below resolve against the home.
    ASSERT_EQ(::chdir(Home().c_str()), 0);
  }
  std::vector<ExpandedInput> Expand(const std::vector<std::string>& args, bool ffmpeg) {
    auto got = ExpandInputSpecs(args, ffmpeg);
    // EXPECT rather than ASSERT: a failure is recorded and an empty list returned, so the caller's
    // comparison also fails.
    EXPECT_TRUE(got.ok()) << got.error().message();
    return got.ok() ? std::move(got).value() : std::vector<ExpandedInput>{};
  }
};

TEST_F(ExpandTest, FoldersAndFilesSortedOnceEach) {
  const std::string h = Home();
  // The file named first keeps its base name as RelativePath; found again in the folder, it
  // is not added twice. Relative arguments are made absolute.
  auto got = Expand({"in/sub/talk.m4a", "  ", "", "other", h + "/in", "loose.mp3", h + "/in/b.WAV"}, false);
  // Without ffmpeg, "other" gives only TALK.M4A. The folder's sub/talk.m4a is skipped as already
  // seen, and so is the second b.WAV. Sorting by bytes puts b.WAV before sub/ before talk.m4a.
  EXPECT_EQ(got, (std::vector<ExpandedInput>{
                     {h + "/in/b.WAV", "b.WAV"},
                     {h + "/in/sub/deeper/c.flac", "sub/deeper/c.flac"},
                     {h + "/in/sub/talk.m4a", "talk.m4a"},
                     {h + "/in/talk.m4a", "talk.m4a"},
                     {h + "/loose.mp3", "loose.mp3"},
                     {h + "/other/TALK.M4A", "TALK.M4A"},
                 }));
  auto folder_first = Expand({h + "/in", "in/sub/talk.m4a"}, false);
  ASSERT_EQ(folder_first.size(), 4u);
  // Folder first, the folder's RelativePath wins; the four entries are b.WAV, sub/deeper/c.flac,
  // sub/talk.m4a and talk.m4a.
  EXPECT_EQ(folder_first[2], (ExpandedInput{h + "/in/sub/talk.m4a", "sub/talk.m4a"}));
}

TEST_F(ExpandTest, FFmpegFormatsOnlyWithFFmpeg) {
  const std::string h = Home();
  auto with = Expand({"in", "other"}, true);
  std::vector<std::string> paths;
  for (const auto& e : with) paths.push_back(e.Path);
  // Byte order puts uppercase before lowercase, so TALK.M4A precedes d.opus.
  EXPECT_EQ(paths, (std::vector<std::string>{h + "/in/b.WAV", h + "/in/sub/deeper/c.flac",
                                             h + "/in/sub/talk.m4a", h + "/in/talk.m4a",
                                             h + "/in/x.OGG", h + "/other/TALK.M4A",
                                             h + "/other/d.opus"}));
  // A folder of only unsupported files, or no arguments at all, is an empty success.
  EXPECT_TRUE(Expand({"only-text"}, true).empty());
  EXPECT_TRUE(Expand({}, true).empty());
}

TEST_F(ExpandTest, Errors) {
  const std::string h = Home();
  // The leading space is kept, so stat looks for "<home>/ loose.mp3" and reports not-exist.
  auto lead = ExpandInputSpecs({" loose.mp3"}, false);
  ASSERT_FALSE(lead.ok());
  EXPECT_EQ(lead.error().message(), "stat " + h + "/ loose.mp3: no such file or directory");
  EXPECT_TRUE(base::IsNotExist(lead.error()));

  // A valid folder earlier in the list does not save the call: the first error ends it.
  auto missing = ExpandInputSpecs({"in", "/a/nope.wav"}, false);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "stat /a/nope.wav: no such file or directory");

  // ExpandInputs gives the same paths, and the same error.
  auto paths = ExpandInputs({"in/talk.m4a", "loose.mp3"});
  ASSERT_TRUE(paths.ok());
  EXPECT_EQ(*paths, (std::vector<std::string>{h + "/in/talk.m4a", h + "/loose.mp3"}));
  EXPECT_EQ(ExpandInputs({"nope"}).error().message(), "stat " + h + "/nope: no such file or directory");
}

}  // namespace
}  // namespace talvor::filebatch
