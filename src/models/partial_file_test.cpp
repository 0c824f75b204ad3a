#include "models/partial_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::models {
namespace {

namespace fs = std::filesystem;

// How many of this process's descriptors are open on `path`.
int OpenDescriptors(const std::string& path) {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(entry.path(), link_ec) == path) ++n;
  }
  return n;
}

TEST(LockedPartialFile, FinishedWriterKeepsItsFile) {
  const std::string model = talvor::testing::TempHome() + "/ggml-tiny.bin";
  const std::string partial = PartialPath(model);
  EXPECT_EQ(partial, model + ".tmp");
  base::Result<LockedPartialFile> first = LockedPartialFile::Create(partial);
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(::write(first->fd(), "model bytes", 11), 11);

  // A second writer opens the same file and waits for the lock while the first one renames it
  // to the model's name and lets go: the second must not empty the finished model.
  std::optional<base::Result<LockedPartialFile>> second;
  std::thread waiter([&] { second.emplace(LockedPartialFile::Create(partial)); });
  // Renamed only once the second writer has the file open (and is waiting for its lock).
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (OpenDescriptors(partial) < 2 && std::chrono::steady_clock::now() < bound) {
    std::this_thread::yield();
  }
  ASSERT_EQ(OpenDescriptors(partial), 2);
  ASSERT_EQ(std::rename(partial.c_str(), model.c_str()), 0);
  first->Close();
  waiter.join();

  ASSERT_TRUE(second->ok()) << second->error().message();
  EXPECT_EQ(talvor::testing::ReadAll(model), "model bytes");
  EXPECT_EQ(fs::file_size(partial), 0u);
  EXPECT_TRUE(PartialFileLocked(partial));  // the new writer holds the new file
  (*second)->Close();
  EXPECT_FALSE(PartialFileLocked(partial));
}

TEST(LockedPartialFile, ASymlinkAtThePartialNameIsRefused) {
  const std::string elsewhere = talvor::testing::TempHome() + "/elsewhere";
  talvor::testing::WriteAll(elsewhere, "not a model");
  const std::string partial = PartialPath(talvor::testing::TempHome() + "/ggml-tiny.bin");
  ASSERT_EQ(::symlink(elsewhere.c_str(), partial.c_str()), 0);
  base::Result<LockedPartialFile> file = LockedPartialFile::Create(partial);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().message(), "open " + partial + ": too many levels of symbolic links");
  EXPECT_EQ(talvor::testing::ReadAll(elsewhere), "not a model");
}

}  // namespace
}  // namespace talvor::models
