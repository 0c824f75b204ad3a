/*
 * Table tests for the loopback guards, pinning which Host values, raw paths and token headers
 * pass, plus the escape rules PathUnescape shares with SafePath.
 */
#include "localapi/guards.h"

#include <gtest/gtest.h>

namespace talvor::localapi {
namespace {

TEST(GuardsTest, Host) {
  struct Case {
    std::string host;
    bool want;
  };
  // Only the exact loopback names with the same port pass; a prefix, a longer name ending in the
  // name, IPv6 loopback or a missing port all fail.
  for (const Case& c : {
           Case{"127.0.0.1:4321", true},
           Case{"localhost:4321", true},
           Case{"LocalHost:4321", true},
           Case{"127.0.0.1:4322", false},
           Case{"127.0.0.1", false},
           Case{"evil.example:4321", false},
           Case{"127.0.0.1.evil.example:4321", false},
           Case{"x127.0.0.1:4321", false},
           Case{"[::1]:4321", false},
           Case{"", false},
       }) {
    EXPECT_EQ(ValidHost(c.host, 4321), c.want) << c.host;
  }
}

TEST(GuardsTest, Path) {
  struct Case {
    std::string path;
    bool want;
  };
  // Refused paths cover literal and encoded dot segments, encoded slash, backslash and NUL, and
  // broken escapes; "/..a/b." passes because only whole segments equal to "." or ".." are refused.
  for (const Case& c : {
           Case{"/", true},
           Case{"/config", true},
           Case{"/history/a%20b", true},
           Case{"/collections/x\\y", true},  // a literal backslash is a character
           Case{"/runtime/%2e%2e/config", false},
           Case{"/runtime/%2E/config", false},
           Case{"/runtime/../config", false},
           Case{"/./config", false},
           Case{"/config/.", false},
           Case{"/history/a%2fb", false},
           Case{"/history/a%2Fb", false},
           Case{"/history/a%5cb", false},
           Case{"/history/a%00b", false},
           Case{"/history/%zz", false},
           Case{"/history/%4", false},
           Case{"/history/100%", false},
           Case{"config", false},
           Case{"", false},
           Case{"/..a/b.", true},
       }) {
    EXPECT_EQ(SafePath(c.path), c.want) << c.path;
  }
}

TEST(GuardsTest, Token) {
  const std::string token = "abcdefghijklmnopqrstuvwxyz012345";
  EXPECT_TRUE(TokenMatches(token, token));
  // Surrounding spaces and tabs are trimmed before comparing; values one byte short, one byte long
  // or differing in the last byte fail.
  EXPECT_TRUE(TokenMatches("  " + token + "\t", token));
  EXPECT_FALSE(TokenMatches(token.substr(0, 31), token));
  EXPECT_FALSE(TokenMatches(token + "6", token));
  EXPECT_FALSE(TokenMatches("abcdefghijklmnopqrstuvwxyz012346", token));
  EXPECT_FALSE(TokenMatches("", token));
  // An empty token matches nothing, not even an empty or blank header.
  EXPECT_FALSE(TokenMatches("", ""));
  EXPECT_FALSE(TokenMatches("  ", ""));
}

TEST(GuardsTest, PathUnescape) {
  bool ok = false;
  EXPECT_EQ(PathUnescape("a%20b%41", ok), "a bA");
  EXPECT_TRUE(ok);
  // Unlike query unescaping, "+" stays a plus sign.
  EXPECT_EQ(PathUnescape("a+b", ok), "a+b");
  EXPECT_TRUE(ok);
  PathUnescape("%g0", ok);
  EXPECT_FALSE(ok);
  PathUnescape("%", ok);
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace talvor::localapi
