#pragma once

// Lexical paths as Go's path/filepath handles them on Unix: nothing here touches the file
// system except Abs, which reads the working directory. Kept in a namespace of its own, as in
// Go, so that Join, Split, Base and Match do not clash with the string helpers.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/result.h"

namespace talvor::base::filepath {

inline constexpr char kSeparator = '/';

// The shortest path equivalent to `path` by purely lexical processing: repeated slashes become
// one, "." elements go, ".." elements remove the element before them (and vanish at the root),
// no trailing slash except for "/". An empty result is ".".
std::string Clean(std::string_view path);

// Joins the non-empty elements with "/" and cleans the result; all-empty gives "". Unlike
// std::filesystem's operator/, an absolute element does not replace what precedes it:
// Join("/out", "/abs") is "/out/abs".
std::string Join(std::initializer_list<std::string_view> elems);
std::string Join(std::string_view a, std::string_view b);
std::string Join(std::string_view a, std::string_view b, std::string_view c);

// The extension: the suffix from the last "." in the final element, or "". Ext(".wav") is
// ".wav"; Ext("a.b/c") is "".
std::string Ext(std::string_view path);

// The last element, trailing slashes removed. "" gives ".", a path of slashes gives "/".
std::string Base(std::string_view path);

// Everything but the last element, cleaned. "" and "a" give ".", "/a" gives "/".
std::string Dir(std::string_view path);

// Splits after the last "/": dir ends in "/" unless empty; dir + file == path.
std::pair<std::string, std::string> Split(std::string_view path);

bool IsAbs(std::string_view path);

// The cleaned absolute form of `path`, joined onto the working directory when relative.
Result<std::string> Abs(std::string_view path);

// A relative path that Join(base, rel) makes lexically equal to target. Fails with
// "Rel: can't make <target> relative to <base>" when one is absolute and the other is not, or
// when base has ".." elements that target does not share.
Result<std::string> Rel(std::string_view base, std::string_view target);

// Returned by Match for a malformed pattern.
extern const Error kErrBadPattern;  // "syntax error in pattern"

// Shell file-name pattern matching (Go's filepath.Match, the same as path.Match on Unix):
//   '*' any run of non-'/' bytes, '?' one non-'/' character, '[' [ '^' ] { lo [ '-' hi ] } ']'
//   a character class (non-empty), '\\' escapes the next character.
// The whole pattern is checked, so a malformed pattern fails even when the name does not match;
// Match(pattern, "") therefore validates a pattern.
// Mind the Result<bool>: `if (Match(p, n))` tests for an error, not for a match; test *result.
Result<bool> Match(std::string_view pattern, std::string_view name);

}  // namespace talvor::base::filepath
