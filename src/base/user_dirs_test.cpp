#include "base/user_dirs.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace talvor::base {
namespace {

// Sets HOME (or unsets it, for nullopt) for one test and restores it after.
class HomeVariable {
 public:
  explicit HomeVariable(std::optional<std::string> value) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    if (value) {
      ::setenv("HOME", value->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  ~HomeVariable() {
    if (old_) {
      ::setenv("HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(UserHomeDir, IsHomeOrGosError) {
  {
    HomeVariable home("/home/someone");
    Result<std::string> dir = UserHomeDir();
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(*dir, "/home/someone");
  }
  for (const std::optional<std::string>& unset : {std::optional<std::string>(""),
                                                  std::optional<std::string>()}) {
    HomeVariable home(unset);
    Result<std::string> dir = UserHomeDir();
    ASSERT_FALSE(dir.ok());
    EXPECT_EQ(dir.error().message(), "$HOME is not defined");
  }
}

}  // namespace
}  // namespace talvor::base
