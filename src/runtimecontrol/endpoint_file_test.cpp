#include "runtimecontrol/endpoint_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/oserror.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::runtimecontrol {
namespace {

class EndpointFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = talvor::testing::TempHome() + "/data";
    std::filesystem::create_directories(dir_);
  }
  std::string Path() const { return dir_ + "/runtime-control.json"; }
  std::string dir_;
};

TEST_F(EndpointFileTest, SaveWritesExactBytesPrivately) {
  struct Case {
    int pid;
    std::string want;
  };
  for (const Case& c : {
           Case{4242,
                "{\n  \"url\": \"http://127.0.0.1:51234\",\n  \"token\": "
                "\"abc_-DEF\",\n  \"pid\": 4242\n}"},
           Case{0, "{\n  \"url\": \"http://127.0.0.1:51234\",\n  \"token\": \"abc_-DEF\"\n}"},
       }) {
    ASSERT_FALSE(Save(dir_, "http://127.0.0.1:51234", "abc_-DEF", c.pid));
    EXPECT_EQ(talvor::testing::ReadAll(Path()), c.want);
    EXPECT_EQ(talvor::testing::ModeOf(Path()), 0600);
    EXPECT_EQ(talvor::testing::ListDir(dir_), std::vector<std::string>{"runtime-control.json"});
  }
}

TEST_F(EndpointFileTest, SaveTightensAnExistingWorldReadableFile) {
  talvor::testing::WriteAll(Path(), "old");
  std::filesystem::permissions(Path(), std::filesystem::perms(0644));
  ASSERT_FALSE(Save(dir_, "http://127.0.0.1:1", "tok", 7));
  EXPECT_EQ(talvor::testing::ModeOf(Path()), 0600);
  auto got = Load(dir_);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got.value(), (Endpoint{"http://127.0.0.1:1", "tok", 7}));
}

TEST_F(EndpointFileTest, LoadTrimsAndIgnoresUnknownKeys) {
  talvor::testing::WriteAll(
      Path(), R"({"url":" http://127.0.0.1:9 \n","token":"\ttok ","pid":12,"extra":[1]})");
  auto got = Load(dir_);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got.value(), (Endpoint{"http://127.0.0.1:9", "tok", 12}));
}

TEST_F(EndpointFileTest, LoadFailures) {
  struct Case {
    std::string content;
    std::string want;
  };
  for (const Case& c : {
           Case{R"({"url":"http://127.0.0.1:9","token":"   "})",
                "runtime control endpoint is incomplete"},
           Case{R"({"url":"","token":"tok"})", "runtime control endpoint is incomplete"},
           Case{R"({"url":"u","token":"t","pid":"1"})",
                "json: cannot unmarshal string into Go struct field Endpoint.pid of type int"},
           Case{"{", "unexpected end of JSON input"},
       }) {
    talvor::testing::WriteAll(Path(), c.content);
    auto got = Load(dir_);
    ASSERT_FALSE(got.ok()) << c.content;
    EXPECT_EQ(got.error().message(), c.want) << c.content;
  }
  talvor::testing::WriteAll(Path(), R"({"url":"u","token":" "})");
  EXPECT_TRUE(base::Is(Load(dir_).error(), kErrEndpointIncomplete));
}

TEST_F(EndpointFileTest, MissingFileAndClear) {
  auto missing = Load(dir_);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(base::IsNotExist(missing.error())) << missing.error().message();

  EXPECT_FALSE(Clear(dir_));  // nothing there
  ASSERT_FALSE(Save(dir_, "u", "t", 0));
  EXPECT_FALSE(Clear(dir_));
  EXPECT_EQ(talvor::testing::ModeOf(Path()), 0);
  EXPECT_FALSE(Clear(dir_));
}

TEST_F(EndpointFileTest, ClearReportsOtherFailures) {
  std::filesystem::create_directories(Path() + "/inside");
  base::Error err = Clear(dir_);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("remove " + Path() + ": ", 0), 0u) << err.message();
}

}  // namespace
}  // namespace talvor::runtimecontrol
