#include "fswatch/watcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "base/filepath.h"
#include "base/oserror.h"
#include "testing/files.h"
#include "testing/gate.h"
#include "testing/temp_home.h"

namespace talvor::fswatch {
namespace {

using testing::WriteAll;

constexpr auto kBound = std::chrono::seconds(2);

// A watcher with a reader thread that collects what Next() delivers, so that tests wait with
// a bound instead of blocking in Next().
class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::filepath::Join(testing::TempHome(), "data");
    std::filesystem::create_directory(dir_);
    auto w = Watcher::New();
    ASSERT_TRUE(w.ok()) << w.error().message();
    watcher_ = std::move(w).value();
    reader_ = std::thread([this] {
      reader_tid_ = ::gettid();
      while (auto item = watcher_->Next()) {
        std::lock_guard lock(mu_);
        if (item->ok()) {
          events_.push_back(std::move(item->value()));
        } else {
          errors_.push_back(item->error());
        }
        cv_.notify_all();
      }
      std::lock_guard lock(mu_);
      ended_ = true;
      cv_.notify_all();
    });
  }

  void TearDown() override {
    if (watcher_) {
      EXPECT_TRUE(watcher_->Close().ok());
    }
    if (reader_.joinable()) reader_.join();
  }

  std::string Path(const std::string& name) const { return base::filepath::Join(dir_, name); }

  // Waits for an event on `path` that has every bit of `ops`; consumes the events up to it.
  bool WaitFor(const std::string& path, uint32_t ops) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kBound, [&] {
      for (size_t i = 0; i < events_.size(); ++i) {
        if (events_[i].path == path && (events_[i].ops & ops) == ops) {
          events_.erase(events_.begin(), events_.begin() + static_cast<long>(i) + 1);
          return true;
        }
      }
      return false;
    });
  }

  // Everything the kernel had queued before now. A marker file is watched and written: events
  // arrive in the order they happened, so once the marker's is in, nothing earlier can follow.
  std::vector<Event> Settle() {
    const std::string marker = Path(std::string(kMarkerPrefix) + std::to_string(++settles_));
    WriteAll(marker, "");
    EXPECT_TRUE(watcher_->Add(marker).ok());
    WriteAll(marker, "m");
    std::vector<Event> before;
    {
      std::unique_lock lock(mu_);
      EXPECT_TRUE(cv_.wait_for(lock, kBound, [&] {
        for (size_t i = 0; i < events_.size(); ++i) {
          if (events_[i].path != marker) continue;
          before.assign(events_.begin(), events_.begin() + static_cast<long>(i));
          events_.erase(events_.begin(), events_.begin() + static_cast<long>(i) + 1);
          return true;
        }
        return false;
      }));
      std::erase_if(events_, IsMarker);
    }
    EXPECT_TRUE(watcher_->Remove(marker).ok());
    std::erase_if(before, IsMarker);
    return before;
  }

  // Markers of earlier settles may still report their last changes.
  static bool IsMarker(const Event& e) {
    return base::filepath::Base(e.path).starts_with(kMarkerPrefix);
  }
  static constexpr std::string_view kMarkerPrefix = ".settle-";

  // Writes a temporary file beside `path` and renames it over `path`, as an atomic save does.
  void ReplaceAtomically(const std::string& path, const std::string& data) {
    const std::string tmp = path + ".tmp-save";
    WriteAll(tmp, data);
    ASSERT_EQ(std::rename(tmp.c_str(), path.c_str()), 0);
  }

  std::string dir_;
  std::unique_ptr<Watcher> watcher_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  std::vector<base::Error> errors_;
  bool ended_ = false;
  std::atomic<pid_t> reader_tid_{0};
  int settles_ = 0;
};

TEST_F(WatcherTest, AWriteIsSeen) {
  const std::string file = Path("config.yaml");
  WriteAll(file, "a: 1\n");
  ASSERT_TRUE(watcher_->Add(file).ok());
  WriteAll(file, "a: 2\n");
  EXPECT_TRUE(WaitFor(file, kWrite));
}

TEST_F(WatcherTest, AtomicReplaceIsACreateAndWatchingGoesOn) {
  const std::string file = Path("config.yaml");
  WriteAll(file, "v: 1\n");
  ASSERT_TRUE(watcher_->Add(file).ok());

  ReplaceAtomically(file, "v: 2\n");
  EXPECT_TRUE(WaitFor(file, kCreate));
  // The new file is watched: a second replace and a plain write to it are seen too.
  ReplaceAtomically(file, "v: 3\n");
  EXPECT_TRUE(WaitFor(file, kCreate));
  WriteAll(file, "v: 4\n");
  EXPECT_TRUE(WaitFor(file, kWrite));
  // The temporary name is not watched, so it is never reported.
  for (const Event& e : Settle()) EXPECT_EQ(e.path, file) << OpString(e.ops);
}

TEST_F(WatcherTest, RemovalIsReportedAndTheFileMayComeBack) {
  const std::string file = Path("community-assets.json");
  WriteAll(file, "{}\n");
  ASSERT_TRUE(watcher_->Add(file).ok());
  ASSERT_EQ(::unlink(file.c_str()), 0);
  EXPECT_TRUE(WaitFor(file, kRemove));
  WriteAll(file, "{}\n");
  EXPECT_TRUE(WaitFor(file, kCreate));
}

TEST_F(WatcherTest, RenameAwayAndAttributeChanges) {
  const std::string file = Path("config.yaml");
  WriteAll(file, "x\n");
  ASSERT_TRUE(watcher_->Add(file).ok());
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  EXPECT_TRUE(WaitFor(file, kChmod));
  ASSERT_EQ(std::rename(file.c_str(), Path("elsewhere").c_str()), 0);
  EXPECT_TRUE(WaitFor(file, kRename));
}

TEST_F(WatcherTest, FilesOfOneDirectoryShareAWatchAndOthersAreFiltered) {
  const std::string a = Path("config.yaml");
  const std::string b = Path("community-assets.json");
  WriteAll(a, "a\n");
  WriteAll(b, "b\n");
  ASSERT_TRUE(watcher_->Add(a).ok());
  ASSERT_TRUE(watcher_->Add(b).ok());
  ASSERT_TRUE(watcher_->Add(a).ok());  // twice is harmless

  WriteAll(Path("config.last-good.yaml"), "not watched\n");
  WriteAll(b, "b2\n");
  EXPECT_TRUE(WaitFor(b, kWrite));

  // Removing one file keeps the shared directory watch for the other.
  ASSERT_TRUE(watcher_->Remove(b).ok());
  Settle();
  WriteAll(b, "b3\n");
  WriteAll(a, "a2\n");
  EXPECT_TRUE(WaitFor(a, kWrite));
  for (const Event& e : Settle()) EXPECT_EQ(e.path, a) << OpString(e.ops);
  {
    std::lock_guard lock(mu_);
    EXPECT_TRUE(errors_.empty());
  }
}

TEST_F(WatcherTest, PathsAreCleanedLexically) {
  const std::string file = Path("config.yaml");
  WriteAll(file, "a\n");
  // "missing/.." is dropped before the file system sees it, as Go's filepath.Clean does.
  ASSERT_TRUE(watcher_->Add(dir_ + "/./missing/..//config.yaml").ok());
  WriteAll(file, "b\n");
  EXPECT_TRUE(WaitFor(file, kWrite));
}

TEST_F(WatcherTest, DirectoryWatchReportsEveryEntry) {
  const std::string folder = Path("inbox");
  std::filesystem::create_directory(folder);
  const std::string config = Path("config.yaml");
  WriteAll(config, "a\n");
  ASSERT_TRUE(watcher_->Add(folder).ok());
  ASSERT_TRUE(watcher_->Add(config).ok());

  WriteAll(base::filepath::Join(folder, "memo.wav"), "RIFF");
  EXPECT_TRUE(WaitFor(base::filepath::Join(folder, "memo.wav"), kCreate));
  std::filesystem::create_directory(base::filepath::Join(folder, "sub"));
  EXPECT_TRUE(WaitFor(base::filepath::Join(folder, "sub"), kCreate));  // the caller may add it
  ASSERT_TRUE(watcher_->Add(base::filepath::Join(folder, "sub")).ok());
  WriteAll(base::filepath::Join(folder, "sub", "deep.wav"), "RIFF");
  EXPECT_TRUE(WaitFor(base::filepath::Join(folder, "sub", "deep.wav"), kCreate));

  // A directory watch and a file watch in its parent are independent.
  ASSERT_TRUE(watcher_->Remove(folder).ok());
  Settle();
  WriteAll(base::filepath::Join(folder, "later.wav"), "RIFF");
  WriteAll(config, "b\n");
  EXPECT_TRUE(WaitFor(config, kWrite));
  for (const Event& e : Settle()) EXPECT_NE(e.path, base::filepath::Join(folder, "later.wav"));
}

TEST_F(WatcherTest, RemovedWatchedDirectoryIsReported) {
  const std::string folder = Path("inbox");
  std::filesystem::create_directory(folder);
  ASSERT_TRUE(watcher_->Add(folder).ok());
  ASSERT_EQ(::rmdir(folder.c_str()), 0);
  EXPECT_TRUE(WaitFor(folder, kRemove));
  Settle();
  // The kernel ended the watch; so the path is no longer watched.
  EXPECT_TRUE(base::Is(watcher_->Remove(folder), kErrNonExistentWatch));
}

TEST_F(WatcherTest, MovedDirectoryStopsReportingUnderTheOldPaths) {
  const std::string folder = Path("inbox");
  std::filesystem::create_directory(folder);
  const std::string file = base::filepath::Join(folder, "config.yaml");
  WriteAll(file, "a\n");
  ASSERT_TRUE(watcher_->Add(file).ok());
  ASSERT_EQ(std::rename(folder.c_str(), Path("moved").c_str()), 0);
  EXPECT_TRUE(WaitFor(file, kRename));
  WriteAll(Path("moved/config.yaml"), "b\n");
  for (const Event& e : Settle()) ADD_FAILURE() << e.path << " " << OpString(e.ops);
}

TEST_F(WatcherTest, AddAndRemoveErrors) {
  const base::Error missing = watcher_->Add(Path("absent.yaml"));
  EXPECT_TRUE(base::IsNotExist(missing)) << missing.message();
  EXPECT_EQ(missing.message(), "watch " + Path("absent.yaml") + ": no such file or directory");

  const base::Error not_watched = watcher_->Remove(Path("config.yaml"));
  EXPECT_TRUE(base::Is(not_watched, kErrNonExistentWatch));
  EXPECT_EQ(not_watched.message(),
            "fswatch: can't remove non-existent watch: " + Path("config.yaml"));
}

TEST_F(WatcherTest, CloseWakesABlockedReaderAndEndsTheStream) {
  const std::string file = Path("config.yaml");
  WriteAll(file, "a\n");
  ASSERT_TRUE(watcher_->Add(file).ok());
  // The reader is blocked in Next().
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return reader_tid_.load() != 0 && testing::ThreadSleeps(reader_tid_.load()); }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(watcher_->Close().ok());
  {
    std::unique_lock lock(mu_);
    EXPECT_TRUE(cv_.wait_for(lock, kBound, [&] { return ended_; }));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_FALSE(watcher_->Next().has_value());
  EXPECT_TRUE(watcher_->Close().ok());  // again: nothing to do
  EXPECT_TRUE(base::Is(watcher_->Add(file), kErrClosed));
  EXPECT_TRUE(base::Is(watcher_->Remove(file), kErrClosed));
}

TEST_F(WatcherTest, WatchListChangesWhileEventsFlow) {
  std::vector<std::string> files;
  for (int i = 0; i < 8; ++i) {
    files.push_back(Path("f" + std::to_string(i)));
    WriteAll(files.back(), "x");
  }
  std::thread writer([&] {
    for (int round = 0; round < 20; ++round) {
      for (const auto& f : files) WriteAll(f, std::to_string(round));
    }
  });
  for (int round = 0; round < 20; ++round) {
    for (const auto& f : files) ASSERT_TRUE(watcher_->Add(f).ok());
    for (size_t i = 1; i < files.size(); ++i) ASSERT_TRUE(watcher_->Remove(files[i]).ok());
  }
  writer.join();
  WriteAll(files[0], "last");
  EXPECT_TRUE(WaitFor(files[0], kWrite));
}

}  // namespace
}  // namespace talvor::fswatch
