/*
 * Tests the address parser and formatter against tables. One table lists ParseIP's accepted inputs
 * with their written form and class flags. Another lists inputs it refuses, and a third covers
 * ParseAddr's zones and exact error texts. Every accepted case must also parse back from its
 * written form to equal bytes.
 */
#include "base/ip.h"

#include <gtest/gtest.h>

namespace talvor::base {
namespace {

TEST(IP, ParseIPAndString) {
  // For each input: the expected String(), whether To4 yields bytes, and the expected loopback and
  // unspecified results.
  const struct {
    const char* in;
    const char* str;
    bool v4;
    bool loopback;
    bool unspecified;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true, true, false},
      {"127.255.0.9", "127.255.0.9", true, true, false},
      {"128.0.0.1", "128.0.0.1", true, false, false},
      {"0.0.0.0", "0.0.0.0", true, false, true},
      {"192.0.2.1", "192.0.2.1", true, false, false},
      {"::1", "::1", false, true, false},
      {"::", "::", false, false, true},
      {"::ffff:127.0.0.1", "127.0.0.1", true, true, false},
      {"::FFFF:7f00:1", "127.0.0.1", true, true, false},
      {"::ffff:0.0.0.0", "0.0.0.0", true, false, true},
      {"::ffff:10.1.2.3", "10.1.2.3", true, false, false},
      {"::127.0.0.1", "::7f00:1", false, false, false},  // IPv4-compatible, not mapped
      {"0:0:0:0:0:0:0:1", "::1", false, true, false},
      {"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1", false, false, false},
      {"2001:db8:0:1:0:0:0:1", "2001:db8:0:1::1", false, false, false},
      {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4", false, false, false},  // first of equal runs
      {"1:0:0:2:0:0:0:4", "1:0:0:2::4", false, false, false},    // longest run
      {"1:2:3:4:5:6:0:8", "1:2:3:4:5:6:0:8", false, false, false},  // one zero group stays
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0", false, false, false},
      {"::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8", false, false, false},
      {"fe80::1:2", "fe80::1:2", false, false, false},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304", false, false, false},
  };
  for (const auto& c : cases) {
    // ASSERT stops the test at the first input that fails to parse, since the checks after it
    // dereference the result.
    std::optional<IP> ip = ParseIP(c.in);
    ASSERT_TRUE(ip.has_value()) << c.in;
    EXPECT_EQ(ip->String(), c.str) << c.in;
    EXPECT_EQ(ip->To4().has_value(), c.v4) << c.in;
    EXPECT_EQ(ip->IsLoopback(), c.loopback) << c.in;
    EXPECT_EQ(ip->IsUnspecified(), c.unspecified) << c.in;
    // The written form reads back as the same address.
    EXPECT_EQ(ParseIP(ip->String()), ip) << c.in;
  }
  // A dotted quad is stored as the mapped form built by IP::V4, so To4 gives back the same four
  // numbers.
  auto v4 = ParseIP("10.20.30.40")->To4();
  ASSERT_TRUE(v4.has_value());
  EXPECT_EQ(*v4, (std::array<std::uint8_t, 4>{10, 20, 30, 40}));
  EXPECT_EQ(*ParseIP("10.20.30.40"), IP::V4(10, 20, 30, 40));
}

TEST(IP, ParseIPRefuses) {
  // Each input must fail. Zoned inputs are here because ParseIP drops any result with a zone, even
  // though ParseAddr accepts them.
  for (const char* in : {
           "",
           "abc",
           "localhost",
           "127.000.0.1",  // leading zeros
           "01.2.3.4",
           "1.2.3.04",
           "::ffff:127.000.0.1",
           "1.2.3",
           "1.2.3.4.5",
           "256.1.1.1",
           "1.2.3.",
           ".1.2.3",
           "1..2.3",
           "1.2.3.4:80",
           " 1.2.3.4",
           "1.2.3.4 ",
           "[::1]",
           "fe80::1%en0",  // zones are not IPs
           "fe80::1%",
           "%en0",
           ":::",
           ":1",
           "1:",
           "1::2::3",
           "12345::",
           "1:2:3:4:5:6:7:8:9",
           "1:2:3:4:5:6:7:8::",
           "1::2:3:4:5:6:7:8",
           "1:2:3:4:5:6:7",
           "::1.2.3.4.5",
           "1:2:3:4:5:6:7:1.2.3.4",
           "g::1",
           "1.2.3.4\n",
       }) {
    EXPECT_FALSE(ParseIP(in).has_value()) << in;
  }
}

TEST(IP, ParseAddrKeepsZonesAndGoErrorTexts) {
  // The text after '%' is kept as the zone, and String puts it back after the address.
  Result<Addr> zoned = ParseAddr("fe80::1%en0");
  ASSERT_TRUE(zoned.ok());
  EXPECT_EQ(zoned->zone, "en0");
  EXPECT_EQ(zoned->String(), "fe80::1%en0");
  EXPECT_TRUE(zoned->Is6());

  EXPECT_TRUE(ParseAddr("1.2.3.4")->Is4());
  EXPECT_EQ(ParseAddr("1.2.3.4")->String(), "1.2.3.4");
  // This input goes through the colon parser, so is4 stays false and Addr::String keeps the
  // "::ffff:" prefix that IP::String would drop.
  EXPECT_TRUE(ParseAddr("::ffff:1.2.3.4")->Is4In6());
  EXPECT_EQ(ParseAddr("::ffff:1.2.3.4")->String(), "::ffff:1.2.3.4");

  // Each expected text is the full message: the quoted input, the reason and, for some errors, the
  // unparsed rest in parentheses.
  const struct {
    const char* in;
    const char* err;
  } errors[] = {
      {"", "ParseAddr(\"\"): unable to parse IP"},
      {"evil", "ParseAddr(\"evil\"): unable to parse IP"},
      {"%x", "ParseAddr(\"%x\"): missing IPv6 address"},
      {"1.2.3", "ParseAddr(\"1.2.3\"): IPv4 address too short"},
      {"1.2.3.4.5", "ParseAddr(\"1.2.3.4.5\"): IPv4 address too long"},
      {"1.2.3.256", "ParseAddr(\"1.2.3.256\"): IPv4 field has value >255"},
      {"1.02.3.4", "ParseAddr(\"1.02.3.4\"): IPv4 field has octet with leading zero"},
      {"1..3.4", "ParseAddr(\"1..3.4\"): IPv4 field must have at least one digit (at \".3.4\")"},
      {"evil.com", "ParseAddr(\"evil.com\"): unexpected character (at \"evil.com\")"},
      {"fe80::1%", "ParseAddr(\"fe80::1%\"): zone must be a non-empty string"},
      {"1::2::3", "ParseAddr(\"1::2::3\"): multiple :: in address (at \":3\")"},
      {"1:2", "ParseAddr(\"1:2\"): address string too short"},
      {"12345::", "ParseAddr(\"12345::\"): each group must have 4 or less digits (at \"12345::\")"},
      {"1:2:3:4:5:6:7:8:9", "ParseAddr(\"1:2:3:4:5:6:7:8:9\"): trailing garbage after address (at \"9\")"},
      {"1:", "ParseAddr(\"1:\"): colon must be followed by more characters (at \":\")"},
      {"1:x", "ParseAddr(\"1:x\"): each colon-separated field must have at least one digit (at \"x\")"},
      {"::1.2.3", "ParseAddr(\"::1.2.3\"): IPv4 address too short"},
      {"1:2.3.4.5", "ParseAddr(\"1:2.3.4.5\"): embedded IPv4 address must replace the final 2 fields of the address (at \"2.3.4.5\")"},
  };
  for (const auto& c : errors) {
    Result<Addr> a = ParseAddr(c.in);
    ASSERT_FALSE(a.ok()) << c.in;
    // Compared exactly, so any change to a message or to the "(at ...)" part shows up here.
    EXPECT_EQ(a.error().message(), c.err);
  }
}

}  // namespace
}  // namespace talvor::base
