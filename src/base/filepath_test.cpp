/*
 * Table-driven tests of the lexical path functions, checking each result against its expected
 * string. Abs is tested twice. The second test changes the working directory and $PWD through a
 * symlink, then restores both. The Match table marks patterns that must fail with kErrBadPattern
 * whatever the name.
 */
#include "base/filepath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace talvor::base::filepath {
namespace {

TEST(Filepath, Clean) {
  // "a/../../b" gives "../b": the first ".." cancels "a" and the second stays. "/../a" gives "/a"
  // because the root cannot go up. "..a/.b" shows that names merely starting with dots are kept.
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"abc", "abc"},
      {"abc/", "abc"},
      {"a/b/c/", "a/b/c"},
      {"//a//b/./c/..", "/a/b"},
      {"a/../../b/", "../b"},
      {"a/./b", "a/b"},
      {"a/b/..", "a"},
      {"a/..", "."},
      {"/..", "/"},
      {"/../a", "/a"},
      {"../..", "../.."},
      {"../../a/..", "../.."},
      {"a/../..", ".."},
      {"..a/.b", "..a/.b"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"abc/./../def", "def"},
      {"./abc/def/./", "abc/def"},
  };
  // Streaming the input adds it to any failure message, to tell the cases apart.
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in), c.want) << c.in;
}

TEST(Filepath, JoinKeepsAbsoluteElementsUnderTheBase) {
  // An absolute second element stays under the first. Cleaning then resolves "..", so "/out"
  // joined with "../x" gives "/x".
  EXPECT_EQ(Join("/out", "/abs"), "/out/abs");
  EXPECT_EQ(Join("/out", "../x"), "/x");
  EXPECT_EQ(Join("a", ""), "a");
  EXPECT_EQ(Join("", "b"), "b");
  // All-empty input gives "" rather than ".", unlike Clean.
  EXPECT_EQ(Join("", ""), "");
  EXPECT_EQ(Join("", "/"), "/");
  EXPECT_EQ(Join("a/", "b/", "c//"), "a/b/c");
  EXPECT_EQ(Join({"a", "", "b", "", "c"}), "a/b/c");
  EXPECT_EQ(Join({}), "");
  EXPECT_EQ(Join({"", ""}), "");
  // At the root, extra ".." elements vanish: "/a/../.." is "/", then "b" is added.
  EXPECT_EQ(Join({"/", "a", "..", "..", "b"}), "/b");
}

TEST(Filepath, ExtBaseDirSplit) {
  EXPECT_EQ(Ext(".wav"), ".wav");
  EXPECT_EQ(Ext("a/b.tar.gz"), ".gz");
  EXPECT_EQ(Ext("a.b/c"), "");
  // A trailing dot is itself the extension.
  EXPECT_EQ(Ext("a."), ".");
  EXPECT_EQ(Ext(""), "");

  EXPECT_EQ(Base(""), ".");
  EXPECT_EQ(Base("/"), "/");
  EXPECT_EQ(Base("///"), "/");
  EXPECT_EQ(Base("a/b/"), "b");
  EXPECT_EQ(Base("a//b//"), "b");
  EXPECT_EQ(Base("abc"), "abc");

  EXPECT_EQ(Dir(""), ".");
  EXPECT_EQ(Dir("a"), ".");
  EXPECT_EQ(Dir("/a"), "/");
  EXPECT_EQ(Dir("a/b/"), "a/b");
  EXPECT_EQ(Dir("a//b/c"), "a/b");
  // Dir cleans what it keeps: "/a/../b/" becomes "/b".
  EXPECT_EQ(Dir("/a/../b/c"), "/b");

  EXPECT_EQ(Split("a/b"), std::make_pair(std::string("a/"), std::string("b")));
  // A trailing slash leaves the file part empty, and dir + file still equals the input.
  EXPECT_EQ(Split("a/b/"), std::make_pair(std::string("a/b/"), std::string("")));
  EXPECT_EQ(Split("b"), std::make_pair(std::string(""), std::string("b")));
  EXPECT_EQ(Split("/"), std::make_pair(std::string("/"), std::string("")));

  EXPECT_TRUE(IsAbs("/a"));
  EXPECT_FALSE(IsAbs("a/b"));
  EXPECT_FALSE(IsAbs(""));
}

TEST(Filepath, Rel) {
  // Elements are compared whole, so "ab/cd" and "ab/cde" differ at "cd" and give "../cde". A base
  // of "." returns the target as it is. Any base that still holds ".." where it diverges from the
  // target fails.
  const struct {
    const char* base;
    const char* targ;
    const char* want;  // nullptr: an error
  } cases[] = {
      {"a/b", "a/b", "."},
      {"a/b/.", "a/b", "."},
      {"./a/b", "a/b", "."},
      {"ab/cd", "ab/cde", "../cde"},
      {"ab/cd", "ab/c", "../c"},
      {"a/b", "a/b/c/d", "c/d"},
      {"a/b", "a/b/../c", "../c"},
      {"a/b/../c", "a/b", "../b"},
      {"a/b/c", "a/c/d", "../../c/d"},
      {"a/b", "c/d", "../../c/d"},
      {"a/b/c/d/", "a/b/", "../.."},
      {"../../a/b", "../../a/b/c/d", "c/d"},
      {"/a/b", "/a/b/c/d", "c/d"},
      {"/a/b/c", "/a/c/d", "../../c/d"},
      {"/a/b/c/d", "/a/b", "../.."},
      {"/../../a/b", "/../../a/b/c/d", "c/d"},
      {"/", "/a", "a"},
      {".", "a/b", "a/b"},
      {".", "..", ".."},
      {"..", ".", nullptr},
      {"..", "a", nullptr},
      {"../..", "..", nullptr},
      {"a", "/a", nullptr},
      {"/a", "a", nullptr},
  };
  for (const auto& c : cases) {
    Result<std::string> got = Rel(c.base, c.targ);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.ok()) << c.base << " " << c.targ;
    } else {
      // ASSERT ends the test before a failed result is dereferenced.
      ASSERT_TRUE(got.ok()) << c.base << " " << c.targ << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.base << " " << c.targ;
    }
  }
  // The text names the arguments as given, not cleaned.
  EXPECT_EQ(Rel("/a/./b", "c//d").error().message(), "Rel: can't make c//d relative to /a/./b");
  // Base "../x" fails against "y" because its ".." is where they differ.
  EXPECT_EQ(Rel("../x", "y").error().message(), "Rel: can't make y relative to ../x");
}

TEST(Filepath, AbsJoinsTheWorkingDirectory) {
  const std::string cwd = std::filesystem::current_path().string();
  Result<std::string> abs = Abs("x/../y/");
  ASSERT_TRUE(abs.ok()) << abs.error().message();
  // "x/../y/" cleans to "y" before it is joined to the working directory.
  EXPECT_EQ(*abs, Join(cwd, "y"));
  EXPECT_EQ(*Abs("/a/../b"), "/b");
}

TEST(Filepath, AbsPrefersPWDWhenItNamesTheWorkingDirectory) {
  // The process id keeps concurrent runs of this test from sharing a directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("filepath_abs_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "real");
  // The link gives a second spelling of the same directory, with the same device and inode.
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  const std::filesystem::path old = std::filesystem::current_path();
  const char* old_pwd = std::getenv("PWD");
  // The value is copied because setenv may invalidate the pointer getenv returned.
  const std::string saved_pwd = old_pwd ? old_pwd : "";

  // Entering through the link with $PWD spelled the same way makes Getwd return $PWD, so "link"
  // survives in the result.
  std::filesystem::current_path(dir / "link");
  ::setenv("PWD", (dir / "link").c_str(), 1);
  EXPECT_EQ(*Abs("f"), (dir / "link" / "f").string());
  // A stale $PWD is ignored.
  ::setenv("PWD", dir.c_str(), 1);
  // Here $PWD names another directory, so Abs falls back to getcwd, which reports the resolved
  // path. canonical also resolves any links in the temporary directory itself.
  EXPECT_EQ(*Abs("f"), (std::filesystem::canonical(dir) / "real" / "f").string());

  // Restores the working directory and $PWD so that later tests run where they started.
  std::filesystem::current_path(old);
  if (old_pwd) ::setenv("PWD", saved_pwd.c_str(), 1); else ::unsetenv("PWD");
  std::filesystem::remove_all(dir);
}

TEST(Filepath, Match) {
  // In a case with bad set, the match field is unused and the error is expected. "[-x]" has a bare
  // '-', "[]a]" an empty class and "x*[" an unclosed class, and each is reported even when the
  // name already fails.
  const struct {
    const char* pattern;
    const char* name;
    bool match;
    bool bad;
  } cases[] = {
      {"abc", "abc", true, false},
      {"*", "abc", true, false},
      {"*c", "abc", true, false},
      {"a*", "a", true, false},
      {"a*", "abc", true, false},
      {"a*", "ab/c", false, false},
      {"a*/b", "abc/b", true, false},
      {"a*/b", "a/c/b", false, false},
      {"a*b*c*d*e*/f", "axbxcxdxe/f", true, false},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/f", true, false},
      {"a*b*c*d*e*/f", "axbxcxdxe/xxx/f", false, false},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/fff", false, false},
      {"a*b?c*x", "abxbbxdbxebxczzx", true, false},
      {"a*b?c*x", "abxbbxdbxebxczzy", false, false},
      {"ab[c]", "abc", true, false},
      {"ab[b-d]", "abc", true, false},
      {"ab[e-g]", "abc", false, false},
      {"ab[^c]", "abc", false, false},
      {"ab[^b-d]", "abc", false, false},
      {"ab[^e-g]", "abc", true, false},
      {"a\\*b", "a*b", true, false},
      {"a\\*b", "ab", false, false},
      {"a?b", "a\xe2\x98\xba" "b", true, false},  // ? takes a whole rune
      {"a[^a]b", "a\xe2\x98\xba" "b", true, false},
      {"a???b", "a\xe2\x98\xba" "b", false, false},
      {"a[^a][^a][^a]b", "a\xe2\x98\xba" "b", false, false},
      {"[a-\xce\xb6]*", "\xce\xb1", true, false},  // [a-zeta] holds alpha
      {"*[a-\xce\xb6]", "A", false, false},
      {"a?b", "a/b", false, false},
      {"a*b", "a/b", false, false},
      {"[\\]a]", "]", true, false},
      {"[\\-]", "-", true, false},
      {"[x\\-]", "x", true, false},
      {"[x\\-]", "-", true, false},
      {"[x\\-]", "z", false, false},
      {"[\\-x]", "x", true, false},
      {"[\\-x]", "a", false, false},
      {"*x", "xxx", true, false},
      {"[", "a", false, true},
      {"a[", "a", false, true},
      {"a[", "x", false, true},
      {"a/b[", "x", false, true},
      {"[-x]", "x", false, true},
      {"[]a]", "]", false, true},
      {"[-]", "-", false, true},
      {"[x-]", "x", false, true},
      {"[a-b-c]", "a", false, true},
      {"[^", "a", false, true},
      {"[^bc", "a", false, true},
      {"\\", "a", false, true},
      {"a\\", "a", false, true},
      {"[\\", "x", false, true},
      {"[a-\\", "x", false, true},
      // The whole pattern is checked even when the name fails early.
      {"x*[", "abc", false, true},
      {"a*[", "abc", false, true},
      {"*[", "", false, true},
      {"a[]", "a", false, true},
  };
  for (const auto& c : cases) {
    Result<bool> got = Match(c.pattern, c.name);
    if (c.bad) {
      // ASSERT keeps error() from being read on a successful result.
      ASSERT_FALSE(got.ok()) << c.pattern << " " << c.name;
      EXPECT_TRUE(Is(got.error(), kErrBadPattern));
      EXPECT_EQ(got.error().message(), "syntax error in pattern");
    } else {
      ASSERT_TRUE(got.ok()) << c.pattern << " " << c.name;
      EXPECT_EQ(*got, c.match) << c.pattern << " " << c.name;
    }
  }
}

}  // namespace
}  // namespace talvor::base::filepath
