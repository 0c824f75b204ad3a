#include "base/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvor::base {
namespace {

TEST(Log, SinkGetsEachMessageWithoutItsLineEnd) {
  std::vector<std::string> got;
  LogSink previous = SetLogSink([&](std::string_view m) { got.emplace_back(m); });
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"config: reload error", "config: reload error"},
      {"one line\n", "one line"},
      {"two ends\n\n", "two ends\n"},  // only the final one goes
      {"", ""},
      {"\n", ""},
  };
  for (const auto& c : cases) LogLine(c.in);
  Logf("watch folders: scan {}: {}", "/in", "denied");
  SetLogSink(std::move(previous));
  ASSERT_EQ(got.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].want) << i;
  EXPECT_EQ(got.back(), "watch folders: scan /in: denied");
}

// A sink that logs (as a sink forwarding to a logger that reports its own failures does) gets
// its own line too instead of deadlocking on the log's lock.
TEST(Log, SinkMayLog) {
  std::vector<std::string> got;
  LogSink previous = SetLogSink([&](std::string_view m) {
    got.emplace_back(m);
    if (m == "outer") LogLine("inner");
  });
  LogLine("outer");
  SetLogSink(std::move(previous));
  EXPECT_EQ(got, (std::vector<std::string>{"outer", "inner"}));
}

TEST(Log, SinkMayReplaceItself) {
  std::vector<std::string> got;
  LogSink previous;
  LogSink second = [&](std::string_view m) { got.push_back("second: " + std::string(m)); };
  previous = SetLogSink([&](std::string_view m) {
    got.push_back("first: " + std::string(m));
    SetLogSink(second);
  });
  LogLine("a");
  LogLine("b");
  SetLogSink(std::move(previous));
  EXPECT_EQ(got, (std::vector<std::string>{"first: a", "second: b"}));
}

}  // namespace
}  // namespace talvor::base
