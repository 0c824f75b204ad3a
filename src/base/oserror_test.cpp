/*
 * Checks that error texts match Go's os package, that ErrnoText follows Go's names where the C
 * library differs, and that the classifiers find the errno through wrapping.
 */
#include "base/oserror.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace talvor::base {
namespace {

TEST(OSError, TextsFollowGo) {
  EXPECT_EQ(PathError("open", "/x/config.yaml", ENOENT).message(),
            "open /x/config.yaml: no such file or directory");
  EXPECT_EQ(LinkError("rename", "/a", "/b", EXDEV).message(),
            "rename /a /b: invalid cross-device link");
  EXPECT_EQ(ErrnoError(EACCES).message(), "permission denied");
  EXPECT_EQ(ErrnoText(ENOSPC), "no space left on device");
}

// The cases cover each branch of ErrnoText: lower-casing, the ESTALE override, unnamed numbers,
// the bound at 132, and non-positive codes, which are widened through int64 to uint64, so -1
// prints 2^64-1.
TEST(OSError, ErrnoTextsAreGosWhereTheCLibraryDiffers) {
  struct Case {
    int code;
    const char* want;
  } cases[] = {
      {ENOENT, "no such file or directory"},
      {ENOTEMPTY, "directory not empty"},
      {ELOOP, "too many levels of symbolic links"},
      {ESTALE, "stale NFS file handle"},
      {41, "errno 41"},  // unused numbers have no name
      {58, "errno 58"},
      {132, "operation not possible due to RF-kill"},  // the last one Go names
      {133, "errno 133"},
      {0, "errno 0"},
      {-1, "errno 18446744073709551615"},  // Go's Errno is unsigned
  };
  for (const auto& c : cases) EXPECT_EQ(ErrnoText(c.code), c.want) << c.code;
}

TEST(OSError, ClassifiersSeeThroughWrapping) {
  // Wrap adds context text, and ErrnoOf still finds the SysError payload further down the chain.
  Error e = Wrap(PathError("stat", "/x", ENOENT), "config: read");
  EXPECT_TRUE(IsNotExist(e));
  EXPECT_FALSE(IsExist(e));
  EXPECT_EQ(ErrnoOf(e), ENOENT);
  EXPECT_TRUE(IsPermission(PathError("open", "/x", EACCES)));
  EXPECT_TRUE(IsExist(ErrnoError(EEXIST)));
  EXPECT_EQ(ErrnoOf(NewError("plain")), 0);
  // A default Error carries no payload, so ErrnoOf gives 0, which matches no classifier.
  EXPECT_FALSE(IsNotExist(Error()));
}

}  // namespace
}  // namespace talvor::base
