#include "base/url.h"

#include <gtest/gtest.h>

namespace talvor::base {
namespace {

struct Want {
  std::string scheme{};
  std::string opaque{};
  std::string user{};  // Userinfo::String, "" when absent
  bool has_user = false;
  std::string host{};
  std::string path{};
  std::string raw_path{};
  bool force_query = false;
  std::string raw_query{};
  std::string fragment{};
  std::string string{};  // String(); empty means the input itself
};

TEST(URL, ParseAndRoundTrip) {
  const struct {
    const char* in;
    Want want;
  } cases[] = {
      {"http://www.example.com", {.scheme = "http", .host = "www.example.com"}},
      {"http://www.example.com/", {.scheme = "http", .host = "www.example.com", .path = "/"}},
      {"HTTP://Example.COM/Path", {.scheme = "http", .host = "Example.COM", .path = "/Path",
                                   .string = "http://Example.COM/Path"}},
      {"localhost:8080", {.scheme = "localhost", .opaque = "8080"}},
      {"mailto:x@y", {.scheme = "mailto", .opaque = "x@y"}},
      {"Mailto:X@Y?subject=hi", {.scheme = "mailto", .opaque = "X@Y", .raw_query = "subject=hi",
                                 .string = "mailto:X@Y?subject=hi"}},
      {"http://[::1]:8080/p?q=1#f", {.scheme = "http", .host = "[::1]:8080", .path = "/p",
                                     .raw_query = "q=1", .fragment = "f"}},
      {"http://[fe80::1%25en0]:8080/", {.scheme = "http", .host = "[fe80::1%en0]:8080", .path = "/"}},
      {"http://[fe80::1%25%65n0]/", {.scheme = "http", .host = "[fe80::1%en0]", .path = "/",
                                     .string = "http://[fe80::1%25en0]/"}},
      {"http://[::ffff:127.0.0.1]/", {.scheme = "http", .host = "[::ffff:127.0.0.1]", .path = "/"}},
      {"http://*.example.com/*", {.scheme = "http", .host = "*.example.com", .path = "/*",
                                  .raw_path = "/*"}},
      {"//host/path", {.host = "host", .path = "/path"}},
      {"///triple", {.path = "///triple"}},
      {"/just/path?x", {.path = "/just/path", .raw_query = "x"}},
      {"rel/path", {.path = "rel/path"}},
      {"*", {.path = "*"}},
      {"", {}},
      {"http://a/b?", {.scheme = "http", .host = "a", .path = "/b", .force_query = true}},
      {"http://a/b?x=1?y", {.scheme = "http", .host = "a", .path = "/b", .raw_query = "x=1?y"}},
      {"http://a/b#", {.scheme = "http", .host = "a", .path = "/b", .string = "http://a/b"}},
      {"http://a/b#x#y", {.scheme = "http", .host = "a", .path = "/b", .fragment = "x#y",
                          .string = "http://a/b#x%23y"}},
      {"http://a/#frag%20x", {.scheme = "http", .host = "a", .path = "/", .fragment = "frag x"}},
      {"http://a/#it's", {.scheme = "http", .host = "a", .path = "/", .fragment = "it's"}},
      {"file:///tmp/x", {.scheme = "file", .path = "/tmp/x"}},
      {"file:/tmp/x", {.scheme = "file", .path = "/tmp/x"}},
      {"http://a/%2Fb%20c", {.scheme = "http", .host = "a", .path = "//b c", .raw_path = "/%2Fb%20c"}},
      {"http://a/b%20c", {.scheme = "http", .host = "a", .path = "/b c"}},
      {"http://a/b c", {.scheme = "http", .host = "a", .path = "/b c", .raw_path = "/b c", .string = "http://a/b%20c"}},
      {"http://user:p%40ss@host:1/", {.scheme = "http", .user = "user:p%40ss", .has_user = true,
                                      .host = "host:1", .path = "/"}},
      {"http://user@host", {.scheme = "http", .user = "user", .has_user = true, .host = "host"}},
      {"http://:@host", {.scheme = "http", .user = ":", .has_user = true, .host = "host"}},
      {"http://@host", {.scheme = "http", .has_user = true, .host = "host"}},
      {"http://a@b@host/", {.scheme = "http", .user = "a%40b", .has_user = true, .host = "host",
                            .path = "/", .string = "http://a%40b@host/"}},
      {"http://host:/", {.scheme = "http", .host = "host:", .path = "/"}},
      {"http://h\xc3\xa9.com/", {.scheme = "http", .host = "h\xc3\xa9.com", .path = "/",
                                 .string = "http://h%C3%A9.com/"}},
      {"http://h%C3%A9.com/", {.scheme = "http", .host = "h\xc3\xa9.com", .path = "/"}},
      {"a:b", {.scheme = "a", .opaque = "b"}},
      {"a+b.c-d:x", {.scheme = "a+b.c-d", .opaque = "x"}},
      {"./a:b", {.path = "./a:b"}},
  };
  for (const auto& c : cases) {
    Result<URL> r = ParseURL(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message();
    const URL& u = *r;
    const Want& w = c.want;
    EXPECT_EQ(u.scheme, w.scheme) << c.in;
    EXPECT_EQ(u.opaque, w.opaque) << c.in;
    EXPECT_EQ(u.user.present, w.has_user) << c.in;
    EXPECT_EQ(u.user.String(), w.user) << c.in;
    EXPECT_EQ(u.host, w.host) << c.in;
    EXPECT_EQ(u.path, w.path) << c.in;
    EXPECT_EQ(u.raw_path, w.raw_path) << c.in;
    EXPECT_EQ(u.force_query, w.force_query) << c.in;
    EXPECT_EQ(u.raw_query, w.raw_query) << c.in;
    EXPECT_EQ(u.fragment, w.fragment) << c.in;
    EXPECT_EQ(u.String(), w.string.empty() ? std::string(c.in) : w.string) << c.in;
  }
}

TEST(URL, UserinfoIsKeptAndRedactedOnlyOnRequest) {
  URL u = *ParseURL("https://me:s%3Acret@h/x");
  EXPECT_EQ(u.user.username, "me");
  EXPECT_EQ(u.user.password, "s:cret");
  EXPECT_TRUE(u.user.password_set);
  EXPECT_EQ(u.String(), "https://me:s%3Acret@h/x");
  EXPECT_EQ(u.Redacted(), "https://me:xxxxx@h/x");
  EXPECT_EQ(ParseURL("https://me@h/x")->Redacted(), "https://me@h/x");
}

TEST(URL, ParseErrorsFollowGo) {
  const struct {
    const char* in;
    const char* err;
  } cases[] = {
      {"http://a b.com/", "parse \"http://a b.com/\": invalid character \" \" in host name"},
      {":foo", "parse \":foo\": missing protocol scheme"},
      {"http://%zz", "parse \"http://%zz\": invalid URL escape \"%zz\""},
      {"http://a/%zz/b", "parse \"http://a/%zz/b\": invalid URL escape \"%zz\""},
      {"http://a/%2", "parse \"http://a/%2\": invalid URL escape \"%2\""},
      {"http://%41.com/", "parse \"http://%41.com/\": invalid URL escape \"%41\""},
      {"http://a/#%zz", "parse \"http://a/#%zz\": invalid URL escape \"%zz\""},
      {"a\x7f", "parse \"a\\x7f\": net/url: invalid control character in URL"},
      {"http://a/\nb", "parse \"http://a/\\nb\": net/url: invalid control character in URL"},
      {"http://a\x01/", "parse \"http://a\\x01/\": net/url: invalid control character in URL"},
      {"http://a:abc/", "parse \"http://a:abc/\": invalid port \":abc\" after host"},
      {"http://a:80x", "parse \"http://a:80x\": invalid port \":80x\" after host"},
      {"http://[::1]x/", "parse \"http://[::1]x/\": invalid port \"x\" after host"},
      {"http://[::1]:8a/", "parse \"http://[::1]:8a/\": invalid port \":8a\" after host"},
      {"http://[::1/", "parse \"http://[::1/\": missing ']' in host"},
      {"http://[1.2.3.4]/", "parse \"http://[1.2.3.4]/\": invalid IP-literal"},
      {"http://[evil.com]/",
       "parse \"http://[evil.com]/\": invalid host: ParseAddr(\"evil.com\"): unexpected character (at \"evil.com\")"},
      {"http://[fe80::1%25%0A]/", "parse \"http://[fe80::1%25%0A]/\": invalid URL escape \"%0A\""},
      {"http://us er@host/", "parse \"http://us er@host/\": net/url: invalid userinfo"},
      {"http://\xc3\xa9@host/", "parse \"http://\xc3\xa9@host/\": net/url: invalid userinfo"},
      {"http://u%zz@host/", "parse \"http://u%zz@host/\": invalid URL escape \"%zz\""},
      {"1a:b", "parse \"1a:b\": first path segment in URL cannot contain colon"},
      {"a b:c", "parse \"a b:c\": first path segment in URL cannot contain colon"},
      {"http://a<b>/", nullptr},  // '<' and '>' are allowed in a host
  };
  for (const auto& c : cases) {
    Result<URL> r = ParseURL(c.in);
    if (c.err == nullptr) {
      EXPECT_TRUE(r.ok()) << c.in;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().message(), c.err);
    const URLError* ue = As<URLError>(r.error());
    ASSERT_NE(ue, nullptr);
    EXPECT_EQ(ue->op, "parse");
  }
  // The URL named is the part before '#' unless the fragment is at fault.
  EXPECT_EQ(As<URLError>(ParseURL("http://a b/#x").error())->url, "http://a b/");
}

TEST(URL, HostnameAndPort) {
  const struct {
    const char* in;
    const char* hostname;
    const char* port;
  } cases[] = {
      {"http://example.com:8080/", "example.com", "8080"},
      {"http://example.com/", "example.com", ""},
      {"http://[::1]:8080/", "::1", "8080"},
      {"http://[::1]/", "::1", ""},
      {"http://[fe80::1%25en0]:1/", "fe80::1%en0", "1"},
      {"http://host:/", "host", ""},
      {"localhost:8080", "", ""},
  };
  for (const auto& c : cases) {
    URL u = *ParseURL(c.in);
    EXPECT_EQ(u.Hostname(), c.hostname) << c.in;
    EXPECT_EQ(u.Port(), c.port) << c.in;
  }
  EXPECT_TRUE(ParseURL("http://x")->IsAbs());
  EXPECT_FALSE(ParseURL("//x/y")->IsAbs());
}

TEST(URL, EscapedPathAndRequestURI) {
  URL u = *ParseURL("http://a/b%2Fc/d%20e?q=1");
  EXPECT_EQ(u.path, "/b/c/d e");
  EXPECT_EQ(u.EscapedPath(), "/b%2Fc/d%20e");
  EXPECT_EQ(u.RequestURI(), "/b%2Fc/d%20e?q=1");
  // A raw path that no longer matches the path is ignored.
  u.path = "/other";
  EXPECT_EQ(u.EscapedPath(), "/other");
  URL star;
  star.path = "*";
  EXPECT_EQ(star.EscapedPath(), "*");
  star.raw_path = "stale";
  EXPECT_EQ(star.EscapedPath(), "*");
  star.raw_path = "%2A";
  EXPECT_EQ(star.EscapedPath(), "%2A");
  EXPECT_EQ(ParseURL("http://a")->RequestURI(), "/");
  EXPECT_EQ(ParseURL("http://a/x?")->RequestURI(), "/x?");

  URL built;
  built.scheme = "http";
  built.host = "h";
  built.path = "a b?c";
  EXPECT_EQ(built.String(), "http://h/a%20b%3Fc");
  URL colon;
  colon.path = "a:b/c";
  EXPECT_EQ(colon.String(), "./a:b/c");
}

TEST(URL, QueryParsingAndEncoding) {
  Values v = ParseURL("http://a/?b=2&a=1&a=3&c&d=&e=x+y%20z")->Query();
  EXPECT_EQ(v.All("a"), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(v.Get("a"), "1");
  EXPECT_EQ(v.Get("b"), "2");
  EXPECT_TRUE(v.Has("c"));
  EXPECT_EQ(v.Get("c"), "");
  EXPECT_EQ(v.Get("e"), "x y z");
  EXPECT_FALSE(v.Has("zz"));
  EXPECT_TRUE(v.All("zz").empty());
  EXPECT_EQ(v.Encode(), "a=1&a=3&b=2&c=&d=&e=x+y+z");

  Result<Values> semi = ParseQuery("a=1;b=2&c=3");
  ASSERT_FALSE(semi.ok());
  EXPECT_EQ(semi.error().message(), "invalid semicolon separator in query");
  // Query keeps the pairs it could read.
  URL u;
  u.raw_query = "a=1;b=2&c=3&d=%zz&e=5";
  EXPECT_EQ(u.Query().Encode(), "c=3&e=5");
  Result<Values> bad = ParseQuery("x=%zz");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "invalid URL escape \"%zz\"");

  Values w;
  w.Add("z", "1 2");
  w.Add("a", "x&y=z");
  w.Add("a", "\xc3\xa9");
  w.Set("m", "first");
  w.Set("m", "second");
  EXPECT_EQ(w.Encode(), "a=x%26y%3Dz&a=%C3%A9&m=second&z=1+2");
  w.Del("a");
  EXPECT_EQ(w.Encode(), "m=second&z=1+2");
  EXPECT_EQ(Values().Encode(), "");
}

TEST(URL, EscapeAndUnescape) {
  EXPECT_EQ(QueryEscape("a b/c?&=+~-_.!*'()"), "a+b%2Fc%3F%26%3D%2B~-_.%21%2A%27%28%29");
  EXPECT_EQ(PathEscape("a b/c?;,:@&=+$"), "a%20b%2Fc%3F%3B%2C:@&=+$");
  EXPECT_EQ(QueryEscape(""), "");
  EXPECT_EQ(*QueryUnescape("a+b%20c%2F"), "a b c/");
  EXPECT_EQ(*PathUnescape("a+b%20c%2F"), "a+b c/");
  const struct {
    const char* in;
    const char* err;
  } bad[] = {
      {"%", "invalid URL escape \"%\""},
      {"%4", "invalid URL escape \"%4\""},
      {"x%zzy", "invalid URL escape \"%zz\""},
      {"%\xff\xff", "invalid URL escape \"%\\xff\\xff\""},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(QueryUnescape(c.in).error().message(), c.err) << c.in;
    EXPECT_EQ(PathUnescape(c.in).error().message(), c.err) << c.in;
  }
  for (const char* s : {"", "a b", "\x01\xff/?#&=%", "\xe2\x98\xba"}) {
    EXPECT_EQ(*QueryUnescape(QueryEscape(s)), s);
    EXPECT_EQ(*PathUnescape(PathEscape(s)), s);
  }
}

TEST(URL, ResolveReference) {
  // RFC 3986 section 5.4 examples.
  const URL base = *ParseURL("http://a/b/c/d;p?q");
  const struct {
    const char* ref;
    const char* want;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"http://x/./y/../z", "http://x/z"},
  };
  for (const auto& c : cases) {
    Result<URL> ref = ParseURL(c.ref);
    ASSERT_TRUE(ref.ok()) << c.ref;
    EXPECT_EQ(base.ResolveReference(*ref).String(), c.want) << c.ref;
  }
  EXPECT_EQ(ParseURL("mailto:x")->ResolveReference(*ParseURL("#f")).String(), "mailto:x#f");
}

}  // namespace
}  // namespace talvor::base
