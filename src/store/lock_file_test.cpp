#include "store/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::store {
namespace {

// Whether another open of `path` could take the lock in the given mode right now.
bool Free(const std::string& path, int mode) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, mode | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST(LockFile, HoldsItsModeUntilDestroyed) {
  const std::string path = talvor::testing::TempHome() + "/lock";
  {
    base::Result<LockFile> lock = LockFile::Acquire(path, /*exclusive=*/true);
    ASSERT_TRUE(lock.ok()) << lock.error().message();
    EXPECT_EQ(talvor::testing::ModeOf(path), 0600u);
    EXPECT_FALSE(Free(path, LOCK_SH));
  }
  EXPECT_TRUE(Free(path, LOCK_EX));
  {
    base::Result<LockFile> shared = LockFile::Acquire(path, /*exclusive=*/false);
    ASSERT_TRUE(shared.ok());
    EXPECT_TRUE(Free(path, LOCK_SH));
    EXPECT_FALSE(Free(path, LOCK_EX));
  }
}

TEST(LockFile, OpenFailureIsTheSystemsError) {
  const std::string path = talvor::testing::TempHome() + "/missing/lock";
  base::Result<LockFile> lock = LockFile::Acquire(path, true);
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().message(), "open " + path + ": no such file or directory");
}

}  // namespace
}  // namespace talvor::store
