/*
 * Checks Sha256File against expected digests for a short file and for one larger than a single 256
 * KiB read. It also checks the messages for a missing path and for a directory.
 */
#include "models/checksum.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::models {
namespace {

TEST(Sha256File, DigestAndErrors) {
  const std::string path = talvor::testing::TempHome() + "/abc";
  talvor::testing::WriteAll(path, "abc");
  base::Result<std::string> sum = Sha256File(path);
  ASSERT_TRUE(sum.ok());
  EXPECT_EQ(*sum, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // Larger than one read.
  talvor::testing::WriteAll(path, std::string(1'000'000, 'a'));
  EXPECT_EQ(Sha256File(path).value(),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  const std::string missing = talvor::testing::TempHome() + "/missing";
  EXPECT_EQ(Sha256File(missing).error().message(),
            "open " + missing + ": no such file or directory");
  // A directory opens read-only without error, so the failure comes from the first read and the
  // message says "read".
  EXPECT_EQ(Sha256File(talvor::testing::TempHome()).error().message(),
            "read " + talvor::testing::TempHome() + ": is a directory");
}

}  // namespace
}  // namespace talvor::models
