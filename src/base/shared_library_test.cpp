#include "base/shared_library.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talvor::base {
namespace {

// Two functions of the maths library, typed after its declarations, as a package's table is.
struct MathTable {
  decltype(&::cos) cos = nullptr;
  decltype(&::hypot) hypot = nullptr;
};

TEST(SharedLibraries, BindsEveryNameOfACompleteTable) {
  auto libs = SharedLibraries::Open("maths", {"libm.so.6"});
  ASSERT_TRUE(libs.ok()) << libs.error().message();
  MathTable t;
  libs->Bind("cos", t.cos);
  libs->Bind("hypot", t.hypot);
  EXPECT_FALSE(libs->Complete());
  ASSERT_NE(t.cos, nullptr);
  EXPECT_DOUBLE_EQ(t.hypot(3, 4), 5);
  EXPECT_DOUBLE_EQ(t.cos(0), 1);
}

TEST(SharedLibraries, AMissingLibraryFailsTheSetWithItsName) {
  auto libs = SharedLibraries::Open("maths", {"libm.so.6", "libtalvor-absent.so.9"});
  ASSERT_FALSE(libs.ok());
  EXPECT_EQ(libs.error().message().rfind("maths: cannot load libtalvor-absent.so.9: ", 0), 0u)
      << libs.error().message();
}

TEST(SharedLibraries, ATableWithAHoleIsRefusedNamingTheFirstMissingFunction) {
  auto libs = SharedLibraries::Open("maths", {"libm.so.6"});
  ASSERT_TRUE(libs.ok());
  MathTable t;
  decltype(&::cos) absent = nullptr, later = nullptr;
  libs->Bind("cos", t.cos);
  libs->Bind("talvor_no_such_function", absent);
  libs->Bind("talvor_neither_this", later);
  EXPECT_EQ(absent, nullptr);
  base::Error err = libs->Complete();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "maths: libm.so.6 lacks talvor_no_such_function");
}

TEST(SharedLibraries, LaterLibrariesOfTheSetAreSearchedToo) {
  // hypot is not in the C library opened first (which, unlike the maths library, needs no other).
  auto libs = SharedLibraries::Open("two", {"libc.so.6", "libm.so.6"});
  ASSERT_TRUE(libs.ok());
  EXPECT_NE(libs->Find("hypot"), nullptr);
  EXPECT_NE(libs->Find("strlen"), nullptr);
  EXPECT_EQ(libs->Find("talvor_no_such_function"), nullptr);
}

TEST(SharedLibraries, ARefusedLibraryFailsAsAMissingOneDoes) {
  // libdl.so.2 comes with the C library: only the refusal can make this fail.
  SharedLibraries::RefuseForTesting("libdl.so.2");
  auto libs = SharedLibraries::Open("dl", {"libdl.so.2"});
  ASSERT_FALSE(libs.ok());
  EXPECT_EQ(libs.error().message(), "dl: cannot load libdl.so.2: refused");
  EXPECT_TRUE(SharedLibraries::Open("maths", {"libm.so.6"}).ok());
}

}  // namespace
}  // namespace talvor::base
