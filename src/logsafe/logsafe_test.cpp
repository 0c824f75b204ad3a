/*
 * Pins the log-safe formats: label and path hashes with their trimming, cleaning and extension
 * rules, identifiers, and the text of HTTP status errors. It also checks how Error and
 * ErrorSummary pick the first safe message in a chain, or fall back to the error's text or its
 * kind.
 */
#include "logsafe/logsafe.h"

#include <gtest/gtest.h>

#include "base/oserror.h"

namespace talvor::logsafe {
namespace {

// Expected hashes are `printf '%s' TEXT | sha256sum | cut -c1-12`.
TEST(Label, HashesTheTrimmedTextWithItsByteLength) {
  EXPECT_EQ(Label("hello"), "label:2cf24dba5fb0 len:5");
  // Surrounding white space changes neither the hash nor the length.
  EXPECT_EQ(Label(" \t hello\n"), "label:2cf24dba5fb0 len:5");
  EXPECT_EQ(Label(""), "empty");
  EXPECT_EQ(Label(" \u00a0\u3000 "), "empty");  // Unicode white space is trimmed too
  // "label:" plus 12 hex digits is 18 characters, so what follows is the length part. é takes two
  // bytes in UTF-8, giving 3.
  EXPECT_EQ(Label("h\u00e9").substr(18), " len:3");
}

// Cleaning removes doubled slashes, "./", "x/.." and a trailing slash, so those paths share the
// hash of the plain form. Only the shown extension is lower-cased, so ".BIN" shows ext:.bin under
// a different hash.
TEST(Path, HashesTheCleanedPathAndShowsTheLowerCasedExtension) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"/Users/me/Models/ggml-base.bin", "path:6f6d30e1da5f ext:.bin"},
      {"  /Users/me//Models/./ggml-base.bin ", "path:6f6d30e1da5f ext:.bin"},
      {"/Users/me/Models/ggml-base.BIN", "path:756b3fbace9a ext:.bin"},
      {"/Users/me/x/../Models/ggml-base.bin", "path:6f6d30e1da5f ext:.bin"},
      {"/Users/me/notes", "path:aef7c0a21036"},
      {"/Users/me/notes/", "path:aef7c0a21036"},  // same hash, no extension after the "/"
      {"/a/b.d/file", "path:eccf5ee88334"},       // a dot in a folder name is no extension
      {"", "empty"},
      {"   ", "empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(Path(c.path), c.want) << c.path;
}

TEST(ID, IsTheTrimmedIdentifier) {
  EXPECT_EQ(ID("  mode-email "), "mode-email");
  EXPECT_EQ(ID(" "), "empty");
  EXPECT_EQ(IntID(-42), "-42");
}

TEST(HTTPStatusError, TextAndLogTextAreTheSame) {
  // A blank provider falls back to "http" in both the text and the log text.
  base::Error err = NewHTTPStatusError("  ", 429);
  EXPECT_EQ(err.message(), "http: API error status 429");
  const HTTPStatusError* status = base::As<HTTPStatusError>(err);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->SafeLogMessage(), "http: API error status 429");
  EXPECT_EQ(NewHTTPStatusError(" openai ", 500).message(), "openai: API error status 500");
}

TEST(Error, UsesTheFirstSafeMessageAlongTheChain) {
  base::Error status = NewHTTPStatusError("", 429);
  // The wrap text holds user words, yet both functions report only the status error's safe text,
  // found two causes deep.
  base::Error wrapped = base::Wrap(base::Wrap(status, "llm: request for 'my secret text'"), "x");
  EXPECT_EQ(Error(wrapped), "http: API error status 429");
  EXPECT_EQ(ErrorSummary(wrapped), "http: API error status 429");

  // The outer node carries its own SafeError and has a cause with another; the outer one is taken.
  base::Error outer_safe = base::Error::Typed("inner detail", SafeError{"outer safe"},
                                              NewSafeError("deep detail", "inner safe"));
  EXPECT_EQ(Error(outer_safe), "outer safe");
  EXPECT_EQ(Error(base::Wrap(NewSafeError("detail", "safe"), "ctx")), "safe");
}

TEST(Error, FallsBackToTheTextOrNothing) {
  EXPECT_EQ(Error(base::NewError("disk full")), "disk full");
  EXPECT_EQ(Error(base::Error()), "");
  EXPECT_EQ(ErrorSummary(base::Error()), "");
}

TEST(ErrorSummary, NamesTheKindAndNeverTheText) {
  struct Case {
    base::Error err;
    const char* want;
  } cases[] = {
      {base::NewError("secret words"), "error_type:base.Error"},
      {base::Wrap(base::NewError("secret words"), "config: read"), "error_type:base.wrapError"},
      {base::PathError("open", "/Users/me/secret.txt", 2), "error_type:base.SysError"},
  };
  // Each kind is named without its text, and the second check makes sure no case leaks the word
  // "secret".
  for (const Case& c : cases) {
    std::string summary = ErrorSummary(c.err);
    EXPECT_EQ(summary, c.want);
    EXPECT_EQ(summary.find("secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace talvor::logsafe
