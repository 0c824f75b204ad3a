/*
 * Checks lock modes by probing from separate open file descriptions, which flock treats as
 * distinct holders even inside one process. Also checks that open and flock failures come back as
 * the system's own messages.
 */
#include "store/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "store/fd.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::store {
namespace {

// Whether another open of `path` could take the lock in the given mode right now.
bool Free(const std::string& path, int mode) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The probe lock is taken without waiting and released by closing, so it never disturbs the lock
  // under test.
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
    // An exclusive holder refuses even a shared probe.
    EXPECT_FALSE(Free(path, LOCK_SH));
  }
  // Leaving the scope destroyed the LockFile, and its lock went with it.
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
  // Acquire does not create missing parent directories.
  EXPECT_EQ(lock.error().message(), "open " + path + ": no such file or directory");
}

}  // namespace
}  // namespace talvor::store

namespace talvor::store {
namespace {

TEST(Flock, TryTellsAHeldLockFromAFreeOne) {
  const std::string path = talvor::testing::TempHome() + "/lock";
  talvor::testing::WriteAll(path, "");
  Fd holder(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  Fd other(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // Two independent opens of the same file, so their locks can conflict.
  ASSERT_TRUE(holder && other);

  ASSERT_FALSE(Flock(holder.get(), LockKind::kShared, path));
  base::Result<bool> shared = TryFlock(other.get(), LockKind::kShared, path);
  ASSERT_TRUE(shared.ok());
  EXPECT_TRUE(*shared);  // shared locks go together
  // Released so that holder's conversion to exclusive below does not wait on it forever.
  ASSERT_EQ(::flock(other.get(), LOCK_UN), 0);

  ASSERT_FALSE(Flock(holder.get(), LockKind::kExclusive, path));
  base::Result<bool> blocked = TryFlock(other.get(), LockKind::kShared, path);
  ASSERT_TRUE(blocked.ok());
  EXPECT_FALSE(*blocked);
  // Closing the holder's only descriptor releases its exclusive lock.
  holder.reset();
  base::Result<bool> freed = TryFlock(other.get(), LockKind::kExclusive, path);
  ASSERT_TRUE(freed.ok());
  EXPECT_TRUE(*freed);
}

TEST(Flock, ABadDescriptorIsTheSystemsError) {
  // Descriptor -1 fails with EBADF in both forms.
  base::Result<bool> r = TryFlock(-1, LockKind::kExclusive, "/x/lock");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "flock /x/lock: bad file descriptor");
  EXPECT_EQ(Flock(-1, LockKind::kShared, "/x/lock").message(),
            "flock /x/lock: bad file descriptor");
}

}  // namespace
}  // namespace talvor::store
