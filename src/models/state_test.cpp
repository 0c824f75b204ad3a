/*
 * Exercises the model state functions on a fresh models directory under a temporary home, filled
 * with sparse files of chosen sizes. Live downloads are simulated two ways: tickets from the
 * in-process registry, and real LockedPartialFile writers. The cases cover the installed
 * threshold, id handling, how partial files and tickets combine into progress, Delete's refusals,
 * and which models AllStatuses asks about.
 */
#include "models/state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "models/inflight.h"
#include "models/partial_file.h"
#include "testing/temp_home.h"

namespace talvor::models {
namespace {

namespace fs = std::filesystem;

// The assertions treat this as the smallest size at which "small" counts as installed: one byte
// less is absent.
constexpr std::int64_t kSmallMin = 390'096'935;
// The progress expectations treat this as small's approximate size; half of it must read as
// progress 0.5.
constexpr std::int64_t kSmallApprox = 487'621'169;

class ModelState : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = talvor::testing::TempHome() + "/models";
    fs::create_directories(dir_);
  }

  std::string PathOf(const char* id) const { return ResolvePath(dir_, id); }

  // Sparse files: the sizes are real, the disk use is not.
  static void MakeFile(const std::string& path, std::int64_t size) {
    // Creating an empty file and then resizing it leaves a hole, so even the multi-gigabyte sizes
    // use almost no disk.
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, static_cast<std::uintmax_t>(size));
  }

  std::string dir_;
};

// The catalog has 7 rows. Tiny at 1 byte and medium at 0 bytes fall below their minimums, so only
// small is installed, and row 0 being tiny shows catalog order.
TEST_F(ModelState, LocalStatuses) {
  MakeFile(PathOf("small"), kSmallMin);
  MakeFile(PathOf("tiny"), 1);
  MakeFile(PathOf("medium"), 0);
  std::vector<ModelStatus> statuses = LocalStatuses(dir_);
  ASSERT_EQ(statuses.size(), 7u);
  for (const ModelStatus& s : statuses) {
    EXPECT_EQ(s.installed, s.size == "small") << s.size;
    EXPECT_FALSE(s.has_update);
  }
  EXPECT_EQ(statuses[0].size, "tiny");
}

TEST_F(ModelState, InstalledAtTheThreshold) {
  MakeFile(PathOf("small"), kSmallMin - 1);
  // The padded, mixed-case id still resolves, and the path returned uses the catalog's file name
  // for small.
  auto st = LocalState(dir_, " Small ");
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->path, dir_ + "/ggml-small.bin");
  EXPECT_FALSE(st->installed);
  EXPECT_EQ(st->size, 0);

  MakeFile(PathOf("small"), kSmallMin);
  st = LocalState(dir_, "SMALL");
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(st->installed);
  EXPECT_EQ(st->size, kSmallMin);
  EXPECT_FALSE(st->downloading);
  EXPECT_EQ(st->progress, 0);
}

TEST_F(ModelState, UnknownId) {
  auto st = LocalState(dir_, "huge");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), ValidIDsError("huge").message());
  EXPECT_EQ(Delete("huge", dir_).message(), ValidIDsError("huge").message());
}

TEST_F(ModelState, StalePartialFileIsNotADownload) {
  // A one-byte model file and a half-size partial file, with no ticket and no lock: neither
  // installed nor downloading, and progress stays 0.
  MakeFile(PathOf("small"), 1);
  MakeFile(PartialPath(PathOf("small")), kSmallApprox / 2);
  auto st = LocalState(dir_, "small");
  ASSERT_TRUE(st.ok());
  EXPECT_FALSE(st->installed);
  EXPECT_FALSE(st->downloading);
  EXPECT_EQ(st->progress, 0);
}

TEST_F(ModelState, PartialFileOfALiveTransfer) {
  const std::string path = PathOf("small");
  MakeFile(path, 1);
  MakeFile(PartialPath(path), kSmallApprox / 2);
  // Passing nullptr registers the transfer; owner() confirms this ticket started it rather than
  // joined one.
  InflightRegistry::Ticket ticket = Inflight().StartOrJoin(path, nullptr);
  ASSERT_TRUE(ticket.owner());
  // The ticket reports 0.1 while the partial file sits at half of approx, so the merged progress
  // expected below is 0.5.
  ticket.Report(0.1);

  auto st = LocalState(dir_, "small");
  ASSERT_TRUE(st.ok());
  EXPECT_FALSE(st->installed);
  EXPECT_TRUE(st->downloading);
  EXPECT_NEAR(st->progress, 0.5, 1e-6);  // the partial file is further along than reported

  // Now the ticket's 0.75 beats the partial file's 0.5.
  ticket.Report(0.75);
  EXPECT_NEAR(LocalState(dir_, "small")->progress, 0.75, 1e-6);

  // Ten bytes over the approximate size gives a ratio just above 1, which is capped to exactly 1.
  MakeFile(PartialPath(path), kSmallApprox + 10);
  EXPECT_EQ(LocalState(dir_, "small")->progress, 1);

  ticket.Finish({});
  // After Finish the ticket is gone; the partial file still has bytes but no lock, so the model is
  // no longer downloading.
  EXPECT_FALSE(LocalState(dir_, "small")->downloading);
}

TEST_F(ModelState, TransferWithoutPartialFile) {
  const std::string path = PathOf("tiny");
  InflightRegistry::Ticket ticket = Inflight().StartOrJoin(path, nullptr);
  ticket.Report(0.25);
  auto st = LocalState(dir_, "tiny");
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(st->downloading);
  // With no partial file, progress is exactly the ticket's reported value.
  EXPECT_EQ(st->progress, 0.25);
  // Another directory is another destination.
  EXPECT_FALSE(LocalState(dir_ + "/other", "tiny")->downloading);
  ticket.Finish({});
}

TEST_F(ModelState, PartialFileLockedByAnotherWriter) {
  const std::string partial = PartialPath(PathOf("small"));
  // The writer's lock sits on a separate open file, so the probe's own shared lock fails and the
  // file counts as locked.
  auto writer = LockedPartialFile::Create(partial);
  ASSERT_TRUE(writer.ok()) << writer.error().message();
  // Growing the locked file to a quarter of approx gives progress 0.25.
  ASSERT_EQ(::ftruncate(writer->fd(), kSmallApprox / 4), 0);

  auto st = LocalState(dir_, "small");
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(st->downloading);
  EXPECT_NEAR(st->progress, 0.25, 1e-6);
  // Small is not installed here, yet the delete is refused as in progress, because downloading is
  // checked first.
  EXPECT_TRUE(base::Is(Delete("small", dir_), kErrDownloadInProgress));

  // A second writer cannot take the same file.
  EXPECT_FALSE(LockedPartialFile::Create(partial).ok());

  // Closing drops the lock; the quarter-size file stays, but now counts as stale.
  writer->Close();
  EXPECT_FALSE(LocalState(dir_, "small")->downloading);
}

TEST_F(ModelState, EmptyPartialFileIsNoProgress) {
  // Create empties the file, so it is locked but holds zero bytes and shows no download.
  auto writer = LockedPartialFile::Create(PartialPath(PathOf("small")));
  ASSERT_TRUE(writer.ok());
  EXPECT_FALSE(LocalState(dir_, "small")->downloading);
}

TEST_F(ModelState, Delete) {
  // Missing, then too small: not installed, and the small file stays.
  base::Error err = Delete(" Small", dir_);
  EXPECT_TRUE(base::Is(err, kErrModelNotInstalled));
  // The error text is the fixed message plus the catalog's spelling of the id, not the padded
  // input.
  EXPECT_EQ(err.message(), "models: model not installed: small");
  MakeFile(PathOf("small"), kSmallMin - 1);
  EXPECT_TRUE(base::Is(Delete("small", dir_), kErrModelNotInstalled));
  EXPECT_TRUE(fs::exists(PathOf("small")));

  // Installed while this process downloads it: refused, nothing removed.
  MakeFile(PathOf("small"), kSmallMin);
  {
    // The ticket must be finished inside the block, so later steps in this test see no transfer.
    InflightRegistry::Ticket ticket = Inflight().StartOrJoin(PathOf("small"), nullptr);
    err = Delete("small", dir_);
    EXPECT_TRUE(base::Is(err, kErrDownloadInProgress));
    EXPECT_EQ(err.message(), "models: model download in progress: small");
    EXPECT_TRUE(fs::exists(PathOf("small")));
    ticket.Finish({});
  }

  // A partial file left by a dead process does not block the delete.
  MakeFile(PartialPath(PathOf("small")), 1000);
  // The unlocked 1000-byte partial file, with no ticket, does not stop the installed model from
  // being deleted.
  EXPECT_TRUE(Delete("small", dir_).ok());
  EXPECT_FALSE(fs::exists(PathOf("small")));
}

TEST_F(ModelState, AllStatusesAsksOnlyForInstalledModels) {
  MakeFile(PathOf("tiny"), 70'000'000);
  MakeFile(PathOf("small"), kSmallMin);
  MakeFile(PathOf("medium"), 1'300'000'000);
  // At 100 bytes this file is below its minimum; the test expects that.
  MakeFile(PathOf("large-v3"), 100);  // too small: not asked for

  // Each case gives published sizes and the expected updates. In the last case tiny is one byte
  // larger and small differs from its local size, so both are updates; medium matches, so it is
  // not.
  struct Case {
    std::int64_t tiny, small, medium;  // published sizes
    bool tiny_update, small_update, medium_update;
  } cases[] = {
      {-1, -1, -1, false, false, false},  // no content length: never an update
      {0, 0, 0, false, false, false},
      {70'000'000, kSmallMin, 1'300'000'000, false, false, false},
      {70'000'001, kSmallApprox, 1'300'000'000, true, true, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    // The fake records the order of lookups. The 123 it returns for other rows would only matter
    // if a model that is not installed were asked for, which the check on asked rules out.
    auto remote = [&](const Definition& d) -> std::int64_t {
      asked.push_back(d.id);
      if (d.id == "tiny") return c.tiny;
      if (d.id == "small") return c.small;
      if (d.id == "medium") return c.medium;
      return 123;
    };
    std::vector<ModelStatus> statuses = AllStatuses(dir_, remote);
    // Only the three installed models are asked, in catalog order, once each per call.
    EXPECT_EQ(asked, (std::vector<std::string>{"tiny", "small", "medium"}));
    ASSERT_EQ(statuses.size(), 7u);
    EXPECT_EQ(statuses[0].has_update, c.tiny_update);
    EXPECT_EQ(statuses[1].has_update, c.small_update);
    EXPECT_EQ(statuses[2].has_update, c.medium_update);
    // Rows from index 3 on are neither installed nor updated, whatever the fake would answer.
    for (std::size_t i = 3; i < statuses.size(); ++i) {
      EXPECT_FALSE(statuses[i].installed || statuses[i].has_update) << statuses[i].size;
    }
  }
}

}  // namespace
}  // namespace talvor::models
