#include "mode/url_pattern.h"

#include <gtest/gtest.h>

#include "base/filepath.h"
#include "mode/mode.h"

namespace talvor::mode {
namespace {

TEST(NormalizeURL, Forms) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"  \t ", ""},
      {"  HTTPS://WWW.Example.com/Path/  ", "www.example.com/path"},
      {"https://example.com/", "example.com"},
      {"example.com", "example.com"},
      // Default ports go, others stay.
      {"http://example.com:80/a/", "example.com/a"},
      {"https://example.com:443", "example.com"},
      {"http://example.com:443", "example.com:443"},
      {"example.com:8080/x", "example.com:8080/x"},
      {"ftp://example.com:80/", "example.com:80"},
      {"localhost:8080", "localhost:8080"},
      // Scheme, user information, query and fragment are dropped; "?" ends the path.
      {"https://user:pw@example.com/a?q=1#frag", "example.com/a"},
      {"example.com/a?b", "example.com/a"},
      // The decoded path, "//" collapsed and cleaned lexically.
      {"example.com/a//b/./c/../d/", "example.com/a/b/d"},
      {"https://example.com/%7Efoo", "example.com/~foo"},
      {"https://example.com/.", "example.com"},
      // IPv6 brackets are removed.
      {"https://[::1]:8080/x", "::1:8080/x"},
      {"[::1]", "::1"},
      // A scheme-relative address is parsed as it is.
      {"//example.com/a", "example.com/a"},
      // Wildcards are allowed in a host.
      {"*.example.com/*", "*.example.com/*"},
      {"*", "*"},
      // No host, or no valid URL: the trimmed text without surrounding slashes.
      {"/docs/", "docs"},
      {"/ docs\t/", "docs"},
      {"/\t/\t", ""},
      {"about:blank", "about:blank"},
      {"file:///Users/Me/doc?.txt", "file:///users/me/doc?.txt"},
      {"http://exa mple.com/", "http://exa mple.com"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeURLPattern(c.in), c.want) << '"' << c.in << '"';
    EXPECT_EQ(NormalizeURLMatchValue(c.in), c.want) << '"' << c.in << '"';
  }
}

TEST(AppBinding, HasURLPattern) {
  EXPECT_FALSE((AppBinding{"com.browser", "", "", ""}).HasURLPattern());
  EXPECT_FALSE((AppBinding{"com.browser", "", "", " / "}).HasURLPattern());
  EXPECT_FALSE((AppBinding{"com.browser", "", "", "/\t/\t"}).HasURLPattern());
  EXPECT_TRUE((AppBinding{"com.browser", "", "", "example.com"}).HasURLPattern());
}

TEST(AppBinding, MatchesURL) {
  struct Case {
    const char* pattern;
    const char* address;
    bool want;
  } cases[] = {
      // No pattern matches everything; a pattern never matches an empty address.
      {"", "", true},
      {"", "https://anything.example/x", true},
      {"/\t/\t", "/\t/\t", true},  // no pattern once normalised
      {"example.com", "", false},
      {"example.com", "   ", false},
      // Exact and descendant matches after normalisation.
      {"example.com", "HTTP://EXAMPLE.COM:80/", true},
      {"example.com/docs", "https://example.com/docs", true},
      {"example.com/docs", "https://example.com/docs/intro?x=1#y", true},
      {"https://example.com/docs/", "example.com/docs", true},
      {"example.com/docs", "https://example.com/docsearch", false},  // longer last element
      {"example.com/docs", "https://example.com/", false},
      {"example.com", "https://example.community", false},
      {"example.com", "https://mail.example.com", false},
      // Ports.
      {"example.com", "https://example.com:8443/", false},
      {"example.com:8443", "https://example.com:8443/x", true},
      {"example.com:443", "https://example.com/", true},
      // "www." either way.
      {"example.com", "https://www.example.com/a", true},
      {"www.example.com", "https://example.com", true},
      {"www.example.com/a", "https://example.com/a/b", true},
      // IPv6.
      {"[::1]:8080", "http://[::1]:8080/app", true},
      {"[::1]", "http://[::1]:8080/", false},
      // "*" spans "/" and matches the whole text; no descendant rule for wildcards.
      {"example.com/*/edit", "https://example.com/a/b/edit", true},
      {"example.com/*/edit", "https://example.com/a/b/edit/more", false},
      {"*.example.com", "https://mail.example.com", true},
      {"*.example.com", "https://mail.example.com/inbox", false},
      {"*.example.com/*", "https://mail.example.com/inbox", true},
      {"*", "https://example.org/x", true},
      {"example.com/*", "https://www.example.com/a", true},
      {"www.example.com/*", "https://example.com/a", true},
      {"*example.com", "https://example.org", false},
      // "?" is exactly one character (a rune) in host-less patterns.
      {"about:blan?", "about:blank", true},
      {"about:blan?", "about:blan\u00e9", true},
      {"about:blan?", "about:blanks", false},
      {"about:blan?", "about:blan", false},
      {"file:///users/me/doc?.txt", "file:///Users/me/doc1.txt", true},
      // Brackets and backslashes are literal in matching.
      {"about:[ab]*", "about:a", false},
      {"about:[ab]*", "about:[ab]x", true},
  };
  for (const auto& c : cases) {
    AppBinding b{"com.browser", "", "", c.pattern};
    EXPECT_EQ(b.MatchesURL(c.address), c.want)
        << '"' << c.pattern << "\" vs \"" << c.address << '"';
  }
}

TEST(ValidateURLPattern, GlobSyntaxOnlyForWildcards) {
  EXPECT_TRUE(ValidateURLPattern("").ok());
  EXPECT_TRUE(ValidateURLPattern("example.com/[").ok());  // no wildcard: anything goes
  EXPECT_TRUE(ValidateURLPattern("example.com/*").ok());
  EXPECT_TRUE(ValidateURLPattern("*.example.com/[a-z]*").ok());

  base::Error err = ValidateURLPattern("example.com/*[");
  ASSERT_FALSE(err.ok());
  EXPECT_TRUE(base::Is(err, base::filepath::kErrBadPattern));
  EXPECT_EQ(err.message(), "syntax error in pattern");
  EXPECT_FALSE(ValidateURLPattern("about:x?[").ok());
}

}  // namespace
}  // namespace talvor::mode
