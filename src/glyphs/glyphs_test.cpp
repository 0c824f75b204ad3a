/*
 * Tests the glyphs functions: the normalisation table, Bytes returning copies, the TMPDIR
 * fallback, Path's once-per-process cache, file and folder modes under several umasks, refusal of
 * unsafe folders and symlinks, and the drawings' shapes. Folder tests work under HOME/tmp, passed
 * as TMPDIR or as temp_dir, so the system temporary folder is never used. Shape checks render each
 * drawing with librsvg onto a cairo surface and sample alpha values.
 */
#include "glyphs/glyphs.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace talvor::glyphs {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

mode_t Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  // Keeps permission and special bits only, so results compare directly with values like 0755u.
  return st.st_mode & 07777;
}

class TempDirFixture : public ::testing::Test {
 protected:
  fs::path tmp_ = fs::path(std::getenv("HOME")) / "tmp";
  // Matches the folder name the glyphs code joins onto the temporary directory.
  fs::path folder_ = tmp_ / "talvor-state-glyphs";
  void SetUp() override { fs::create_directories(tmp_); }
};

TEST(GlyphsTest, NormalizationTable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"idle", "glyph-idle.svg"},           {"loading", "glyph-processing.svg"},
      {"recording", "glyph-recording.svg"}, {"processing", "glyph-processing.svg"},
      {"Recording", "glyph-idle.svg"},      {"", "glyph-idle.svg"},
      {" idle", "glyph-idle.svg"},          {"PROCESSING", "glyph-idle.svg"},
      {"paused", "glyph-idle.svg"},
  };
  // The state is quoted in failures so the empty and space-prefixed cases can be told apart.
  for (const auto& [state, file] : cases) EXPECT_EQ(FileName(state), file) << "\"" << state << "\"";
}

TEST(GlyphsTest, BytesAreAFreshCopyOfTheDrawing) {
  auto a = Bytes("loading");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, *Bytes("processing"));
  EXPECT_NE(*a, *Bytes("idle"));
  EXPECT_EQ(*Bytes("Recording"), *Bytes("idle"));
  const std::string original = *a;
  (*a)[0] = 'X';
  EXPECT_EQ(*Bytes("loading"), original);
  // Every drawing is expected to use a 128 by 128 view box and even-odd filling.
  EXPECT_NE(original.find("viewBox=\"0 0 128 128\""), std::string::npos);
  EXPECT_NE(original.find("fill-rule=\"evenodd\""), std::string::npos);
}

TEST(GlyphsTest, TempDirIsTmpWhenTMPDIRIsEmpty) {
  const char* saved = std::getenv("TMPDIR");
  // setenv may invalidate the pointer getenv returned, so its text is copied first.
  const std::string keep = saved ? saved : "";
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(TempDir(), "/tmp");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(TempDir(), "/tmp");
  ::setenv("TMPDIR", "/var/x", 1);
  EXPECT_EQ(TempDir(), "/var/x");
  // Restores the variable as it was found, unset if it was unset.
  if (saved) ::setenv("TMPDIR", keep.c_str(), 1); else ::unsetenv("TMPDIR");
}

TEST_F(TempDirFixture, PathWritesOnceAndKeepsReturningTheSameFile) {
  // Clears the cache so the first Path call below really writes, as in a new process.
  ResetPathCacheForTest();
  ::setenv("TMPDIR", tmp_.c_str(), 1);
  auto loading = Path("loading");
  ::unsetenv("TMPDIR");
  ASSERT_TRUE(loading.ok()) << loading.error().message();
  EXPECT_EQ(*loading, (folder_ / "glyph-processing.svg").string());
  EXPECT_EQ(Slurp(*loading), *Bytes("processing"));
  auto processing = Path("processing");
  ASSERT_TRUE(processing.ok());
  // "processing" normalises like "loading", so this is a cache hit on the same file.
  EXPECT_EQ(*processing, *loading);

  fs::remove(*loading);
  auto again = Path("processing");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *loading);
  // The cached path comes back even though the file is gone, and nothing rewrote it.
  EXPECT_FALSE(fs::exists(*loading)) << "a deleted copy is not written again";
}

TEST_F(TempDirFixture, ModesUnderAnyUmask) {
  // Under 077 mkdir would give 0700 and the temp file 0600; the expected 0755 and 0644 hold only
  // because of the explicit chmod and fchmod.
  for (mode_t mask : {mode_t(0), mode_t(077), mode_t(022)}) {
    // The folder is removed each round so it is created anew under that round's umask.
    fs::remove_all(folder_);
    const mode_t old = ::umask(mask);
    auto path = WriteCopy(tmp_.string(), "recording");
    ::umask(old);
    ASSERT_TRUE(path.ok()) << path.error().message();
    EXPECT_EQ(Mode(folder_), 0755u) << "umask " << mask;
    EXPECT_EQ(Mode(*path), 0644u) << "umask " << mask;
    EXPECT_EQ(Slurp(*path), *Bytes("recording"));
  }
}

TEST_F(TempDirFixture, ReplacesAPlantedSymlinkInsteadOfWritingThroughIt) {
  fs::create_directories(folder_);
  const fs::path victim = tmp_ / "victim.txt";
  std::ofstream(victim) << "the user's file";
  // The target name is a link to a file outside the folder.
  fs::create_symlink(victim, folder_ / "glyph-idle.svg");
  auto path = WriteCopy(tmp_.string(), "idle");
  ASSERT_TRUE(path.ok()) << path.error().message();
  // The victim keeps its content: data went to a temporary file and rename replaced the link
  // itself.
  EXPECT_EQ(Slurp(victim), "the user's file");
  EXPECT_FALSE(fs::is_symlink(*path));
  EXPECT_EQ(Slurp(*path), *Bytes("idle"));
}

TEST_F(TempDirFixture, RefusesAFolderThatIsNotSafe) {
  const fs::path elsewhere = tmp_ / "elsewhere";
  fs::create_directories(elsewhere);
  struct Case {
    std::string name;
    std::function<bool()> plant;  // false: cannot be set up here
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"symlinked folder",
       [&] {
         fs::create_directory_symlink(elsewhere, folder_);
         return true;
       },
       folder_.string() + " is a symlink"},
      {"a file in the folder's place",
       [&] {
         std::ofstream(folder_) << "x";
         return true;
       },
       folder_.string() + " is not a directory"},
      {"writable by others",
       [&] {
         fs::create_directories(folder_);
         ::chmod(folder_.c_str(), 0777);
         return true;
       },
       folder_.string() + " is writable by others"},
      {"owned by someone else",
       [&] {
         // Handing the folder to another owner needs root; otherwise the case reports false and is
         // skipped.
         if (::geteuid() != 0) return false;
         fs::create_directories(folder_);
         return ::chown(folder_.c_str(), 65534, 65534) == 0;
       },
       folder_.string() + " is owned by another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no folder at all, whatever the previous one planted.
    fs::remove_all(folder_);
    fs::remove(folder_);
    if (!c.plant()) {
      std::cout << "skipped here: " << c.name << "\n";
      continue;
    }
    auto path = WriteCopy(tmp_.string(), "idle");
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error().message(), "glyphs: create temp dir: " + c.reason);
    // The symlink case must not have written into its target.
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing written through the link";
    // A real folder that failed a check must still contain nothing written.
    if (fs::is_directory(folder_) && !fs::is_symlink(folder_)) {
      EXPECT_TRUE(fs::is_empty(folder_));
    }
  }
  // Removes the last case's folder so later tests find none.
  fs::remove(folder_);
}

// Renders a drawing with librsvg at 128×128 and returns the alpha at (x, y).
int AlphaAt(const std::string& svg, int x, int y) {
  GError* gerr = nullptr;
  // On failure gerr may be set; it is reported and freed before returning -1.
  RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &gerr);
  if (!h) {
    ADD_FAILURE() << (gerr ? gerr->message : "no handle");
    if (gerr) g_error_free(gerr);
    return -1;
  }
  // The surface matches the 128 view box, so (x, y) are drawing units.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 128, 128);
  cairo_t* cr = cairo_create(s);
  RsvgRectangle viewport{0, 0, 128, 128};
  const bool ok = rsvg_handle_render_document(h, cr, &viewport, &gerr);
  cairo_destroy(cr);
  // Flushed so the rendered pixels are in memory before the raw data is read.
  cairo_surface_flush(s);
  int alpha = -1;
  if (ok) {
    // Rows are found by stride because they may be padded; ARGB32 keeps each pixel as one 32-bit
    // word with alpha in the top byte, hence the shift by 24.
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    alpha = static_cast<int>(row[x] >> 24);
  } else {
    ADD_FAILURE() << (gerr ? gerr->message : "render failed");
  }
  if (gerr) g_error_free(gerr);
  cairo_surface_destroy(s);
  g_object_unref(h);
  return alpha;
}

TEST(GlyphsTest, EachDrawingRendersAndOnlyRecordingHasItsDot) {
  // A point on the letter's top bar (smaller inside the processing ring).
  const std::vector<std::tuple<std::string, int, int>> bars = {{"idle", 16, 16}, {"recording", 16, 16},
                                                               {"processing", 64, 34}};
  for (const auto& [state, x, y] : bars) {
    const std::string svg = *Bytes(state);
    EXPECT_EQ(AlphaAt(svg, x, y), 255) << state << ": the letter's top bar is ink";
    EXPECT_EQ(AlphaAt(svg, 2, 126), 0) << state << ": the corner stays clear";
  }
  // Only the recording drawing is inked at (64, 5); idle is clear there.
  EXPECT_EQ(AlphaAt(*Bytes("recording"), 64, 5), 255);
  EXPECT_EQ(AlphaAt(*Bytes("idle"), 64, 5), 0);
  // A point 58 right of the centre and 2 below it must touch the processing ring.
  EXPECT_GT(AlphaAt(*Bytes("processing"), 64 + 58, 64 + 2), 0) << "the broken circle's edge";
}

}  // namespace
}  // namespace talvor::glyphs
