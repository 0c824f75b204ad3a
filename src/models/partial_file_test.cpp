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
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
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

}  // namespace
}  // namespace talvor::models
