/*
 * Tests the text form of records, the default routing through the plain log and the hand-off to an
 * installed record sink. Each routing test swaps in capturing sinks and puts back the previous
 * ones before asserting, so later tests see the defaults again.
 */
#include "base/structured_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"

namespace talvor::base {
namespace {

TEST(StructuredLog, TextForm) {
  const LogAttr attrs[] = {{"path", "path:abc ext:.log"}, {"n", 3},      {"ok", true},
                           {"ratio", 0.5},               {"empty", ""}, {"plain", "x/y"},
                           {"q", "a=\"b\""}};
  // The braces build a LogRecord whose span views the attrs array. Keys print in array order, and
  // only values that are empty or hold blanks or quotes get quoted.
  EXPECT_EQ(FormatRecordText({LogLevel::kWarn, "pruned", attrs}),
            "WARN pruned path=\"path:abc ext:.log\" n=3 ok=true ratio=0.5 empty=\"\" plain=x/y "
            "q=\"a=\\\"b\\\"\"");
  EXPECT_EQ(FormatRecordText({LogLevel::kError, "m", {}}), "ERROR m");
}

TEST(StructuredLog, DefaultGoesThroughThePlainLogAndDropsDebug) {
  std::vector<std::string> got;
  // The plain sink captures what the default path writes, so the missing DEBUG line and the exact
  // text of the others can be compared.
  LogSink previous = SetLogSink([&](std::string_view m) { got.emplace_back(m); });
  LogDebug("hidden", {{"k", 1}});
  LogInfo("shown", {{"k", 1}});
  LogWarn("careful");
  LogError("broken", {{"err", "disk full"}});
  SetLogSink(std::move(previous));
  EXPECT_EQ(got, (std::vector<std::string>{"INFO shown k=1", "WARN careful",
                                           "ERROR broken err=\"disk full\""}));
}

TEST(StructuredLog, SinkGetsEveryLevelAndAttributesInOrder) {
  struct Seen {
    LogLevel level;
    std::string message;
    std::vector<std::string> keys;
  };
  std::vector<Seen> seen;
  RecordSink previous = SetRecordSink([&](const LogRecord& r) {
    Seen s{r.level, std::string(r.message), {}};
    for (const LogAttr& a : r.attrs) s.keys.push_back(a.key);
    seen.push_back(std::move(s));
  });
  std::vector<std::string> plain;
  // A plain sink is installed too, to show that while a record sink is set nothing reaches the
  // plain log, not even ERROR.
  LogSink previous_plain = SetLogSink([&](std::string_view m) { plain.emplace_back(m); });
  LogDebug("d", {{"b", 1}, {"a", 2}});
  LogError("e");
  SetLogSink(std::move(previous_plain));
  SetRecordSink(std::move(previous));

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].level, LogLevel::kDebug);
  EXPECT_EQ(seen[0].message, "d");
  // Attributes arrive in the order given, not sorted by key.
  EXPECT_EQ(seen[0].keys, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(seen[1].level, LogLevel::kError);
  EXPECT_TRUE(plain.empty());  // a record sink takes records off the plain path
}

}  // namespace
}  // namespace talvor::base
