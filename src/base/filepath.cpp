/*
 * Lexical handling of '/'-separated paths, built around Clean. Join, Dir, Abs and Rel all pass
 * their results through Clean, and only Abs reads the system, through Getwd. Match cuts the
 * pattern into star-led chunks with ScanChunk and tests each chunk with MatchChunk. When a chunk
 * fails after a star, Match retries it at every later byte the star could cover. Whenever matching
 * stops early, the rest of the pattern is still parsed, so syntax errors surface as
 * kErrBadPattern.
 */
#include "base/filepath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/oserror.h"
#include "base/utf8.h"

namespace talvor::base::filepath {

const Error kErrBadPattern = NewError("syntax error in pattern");

namespace {

bool IsSep(char c) { return c == kSeparator; }

// os.Getwd: $PWD when it names the working directory (keeps the user's symlinked spelling),
// otherwise getcwd.
Result<std::string> Getwd() {
  const char* pwd = std::getenv("PWD");
  if (pwd != nullptr && pwd[0] == '/') {
    struct stat dot {};
    // A failing stat of "." is returned as an error rather than falling back to getcwd.
    if (::stat(".", &dot) != 0) return PathError("stat", ".", errno);
    struct stat d {};
    // Same device and inode means $PWD is the working directory, even when it is spelled through a
    // symlink.
    if (::stat(pwd, &d) == 0 && d.st_dev == dot.st_dev && d.st_ino == dot.st_ino) {
      return std::string(pwd);
    }
  }
  std::string buf(256, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      // getcwd writes a terminating zero, so trimming to strlen drops the unused tail of the
      // buffer.
      buf.resize(std::strlen(buf.c_str()));
      return buf;
    }
    if (errno != ERANGE) return Error::New("getwd: " + ErrnoText(errno));
    // ERANGE means the buffer was too small, so the buffer doubles (256, 512, ...) until the path
    // fits.
    buf.resize(buf.size() * 2);
  }
}

// Skips leading empty elements only. A later empty element still adds a separator, which Clean
// collapses: {"a", "", "b"} gives "a//b", then "a/b".
std::string JoinNonEmpty(const std::string_view* elems, std::size_t n) {
  std::size_t first = 0;
  while (first < n && elems[first].empty()) ++first;
  // All empty gives "" rather than Clean's ".".
  if (first == n) return {};
  std::string joined;
  std::size_t total = 0;
  for (std::size_t i = first; i < n; ++i) total += elems[i].size() + 1;
  joined.reserve(total);
  for (std::size_t i = first; i < n; ++i) {
    if (i > first) joined.push_back(kSeparator);
    joined.append(elems[i]);
  }
  return Clean(joined);
}

}  // namespace

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = IsSep(path[0]);
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n);
  // r reads path; dotdot is where ".." may no longer back up past.
  std::size_t r = 0;
  std::size_t dotdot = 0;
  if (rooted) {
    out.push_back(kSeparator);
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (IsSep(path[r])) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || IsSep(path[r + 1]))) {
      // A lone "." element is dropped.
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || IsSep(path[r + 2]))) {
      r += 2;
      // Back up to the previous separator, or to dotdot: "a/b" becomes "a", and "/a" with dotdot 1
      // becomes "/".
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && !IsSep(out[w])) --w;
        out.resize(w);
      } else if (!rooted) {
        // A relative path with nothing to cancel keeps the "..", and dotdot moves past it so later
        // ".." elements stack: "a/../../b" goes "a", then "", then "..", then "../b". At the root,
        // ".." is simply dropped.
        if (!out.empty()) out.push_back(kSeparator);
        out.append("..");
        dotdot = out.size();
      }
    } else {
      // Adds a separator before each new element unless out is empty or just "/".
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back(kSeparator);
      for (; r < n && !IsSep(path[r]); ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) out.push_back('.');
  return out;
}

std::string Join(std::initializer_list<std::string_view> elems) {
  return JoinNonEmpty(elems.begin(), elems.size());
}

std::string Join(std::string_view a, std::string_view b) {
  const std::string_view elems[] = {a, b};
  return JoinNonEmpty(elems, 2);
}

std::string Join(std::string_view a, std::string_view b, std::string_view c) {
  const std::string_view elems[] = {a, b, c};
  return JoinNonEmpty(elems, 3);
}

std::string Ext(std::string_view path) {
  // Scans backward and stops at a separator, so a dot in a directory name does not count: "a.b/c"
  // has no extension.
  for (std::size_t i = path.size(); i > 0 && !IsSep(path[i - 1]); --i) {
    if (path[i - 1] == '.') return std::string(path.substr(i - 1));
  }
  return {};
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && IsSep(path.back())) path.remove_suffix(1);
  const std::size_t slash = path.rfind(kSeparator);
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (path.empty()) return std::string(1, kSeparator);
  return std::string(path);
}

std::string Dir(std::string_view path) {
  const std::size_t slash = path.rfind(kSeparator);
  // Keeps everything through the last slash and cleans it: "a//b/c" gives "a//b/", then "a/b".
  // With no slash, Clean("") gives ".".
  return Clean(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

std::pair<std::string, std::string> Split(std::string_view path) {
  const std::size_t slash = path.rfind(kSeparator);
  const std::size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
  return {std::string(path.substr(0, cut)), std::string(path.substr(cut))};
}

bool IsAbs(std::string_view path) { return !path.empty() && IsSep(path[0]); }

Result<std::string> Abs(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  TALVOR_ASSIGN_OR_RETURN(std::string wd, Getwd());
  return Join(wd, path);
}

Result<std::string> Rel(std::string_view basepath, std::string_view targpath) {
  std::string base = Clean(basepath);
  const std::string targ = Clean(targpath);
  if (targ == base) return std::string(".");
  // A base of "." counts as empty, so every target element lies below it.
  if (base == ".") base.clear();
  auto fail = [&] {
    std::string text = "Rel: can't make ";
    text.append(targpath).append(" relative to ").append(basepath);
    return Error::New(std::move(text));
  };
  const bool base_slashed = !base.empty() && IsSep(base[0]);
  const bool targ_slashed = !targ.empty() && IsSep(targ[0]);
  // One absolute and one relative path cannot be related lexically.
  if (base_slashed != targ_slashed) return fail();

  // Position base[b0:bi] and targ[t0:ti] at the first differing elements.
  const std::size_t bl = base.size();
  const std::size_t tl = targ.size();
  std::size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  // Each pass extends bi and ti to the ends of the next elements and compares them. Equal elements
  // step past their separators. Identical paths returned earlier.
  for (;;) {
    while (bi < bl && !IsSep(base[bi])) ++bi;
    while (ti < tl && !IsSep(targ[ti])) ++ti;
    if (std::string_view(targ).substr(t0, ti - t0) != std::string_view(base).substr(b0, bi - b0)) {
      break;
    }
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  // A ".." in base at the point of difference means the target's position from there is unknown:
  // base ".." with target "a" fails.
  if (std::string_view(base).substr(b0, bi - b0) == "..") return fail();
  if (b0 != bl) {
    // Base elements left: go up before going down.
    std::string out = "..";
    // One ".." for each base element left: base "a/b/c" against "a/c/d" leaves "b/c", giving
    // "../..", then "/c/d".
    for (std::size_t i = b0; i < bl; ++i) {
      if (IsSep(base[i])) out.append("/..");
    }
    if (t0 != tl) {
      out.push_back(kSeparator);
      out.append(targ, t0);
    }
    return out;
  }
  // Base fully matched, so the rest of the target is the answer: "a/b" to "a/b/c/d" gives "c/d".
  return targ.substr(t0);
}

namespace {

// Skips leading stars; returns whether there were any, the chunk up to the next star outside a
// class, and the rest.
struct Chunk {
  bool star;
  std::string_view chunk;
  std::string_view rest;
};

Chunk ScanChunk(std::string_view pattern) {
  bool star = false;
  while (!pattern.empty() && pattern[0] == '*') {
    pattern.remove_prefix(1);
    star = true;
  }
  bool inrange = false;
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // An escaped character is skipped, so an escaped '*' or '[' never ends the chunk or opens a
    // class.
    if (c == '\\') {
      // A trailing backslash is reported by MatchChunk.
      if (i + 1 < pattern.size()) ++i;
    } else if (c == '[') {
      inrange = true;
    } else if (c == ']') {
      inrange = false;
    } else if (c == '*' && !inrange) {
      break;
    }
  }
  return {star, pattern.substr(0, i), pattern.substr(i)};
}

// One class bound, possibly escaped. Fails on an empty bound, a bare '-' or ']', invalid UTF-8
// or a class that runs off the end.
Error GetEsc(std::string_view& chunk, Rune& r) {
  if (chunk.empty() || chunk[0] == '-' || chunk[0] == ']') return kErrBadPattern;
  if (chunk[0] == '\\') {
    chunk.remove_prefix(1);
    if (chunk.empty()) return kErrBadPattern;
  }
  const Decoded d = DecodeRune(chunk);
  r = d.rune;
  chunk.remove_prefix(d.width);
  // Something must follow each bound, at least the closing ']'. An empty rest therefore means the
  // class runs off the end. Invalid UTF-8 decodes as kRuneError with width 1.
  if ((d.rune == kRuneError && d.width == 1) || chunk.empty()) return kErrBadPattern;
  return {};
}

struct ChunkMatch {
  bool ok = false;
  std::string_view rest;
  Error err;
};

// Matches chunk against the start of s. After a mismatch the rest of the chunk is still parsed,
// so a malformed pattern is reported whatever the name.
ChunkMatch MatchChunk(std::string_view chunk, std::string_view s) {
  bool failed = false;
  while (!chunk.empty()) {
    // Running out of name marks failure, but the loop goes on to check the chunk's syntax.
    if (!failed && s.empty()) failed = true;
    switch (chunk[0]) {
      case '[': {
        // When failed, r stays 0 and no name bytes are consumed; the range tests then only parse.
        Rune r = 0;
        if (!failed) {
          const Decoded d = DecodeRune(s);
          r = d.rune;
          s.remove_prefix(d.width);
        }
        chunk.remove_prefix(1);
        bool negated = false;
        if (!chunk.empty() && chunk[0] == '^') {
          negated = true;
          chunk.remove_prefix(1);
        }
        bool match = false;
        int nrange = 0;
        for (;;) {
          // ']' closes the class only after at least one range, so "[]" and "[]a]" reach GetEsc
          // and are rejected.
          if (!chunk.empty() && chunk[0] == ']' && nrange > 0) {
            chunk.remove_prefix(1);
            break;
          }
          Rune lo = 0;
          if (Error err = GetEsc(chunk, lo)) return {false, {}, err};
          Rune hi = lo;
          // Safe to index: GetEsc returns an error whenever nothing follows the bound.
          if (chunk[0] == '-') {
            chunk.remove_prefix(1);
            if (Error err = GetEsc(chunk, hi)) return {false, {}, err};
          }
          if (lo <= r && r <= hi) match = true;
          ++nrange;
        }
        // Matching and negated alike means failure: "[^c]" against 'c' has match true and negated
        // true.
        if (match == negated) failed = true;
        break;
      }
      case '?':
        if (!failed) {
          // '?' takes one whole rune but never a separator.
          if (IsSep(s[0])) failed = true;
          s.remove_prefix(DecodeRune(s).width);
        }
        chunk.remove_prefix(1);
        break;
      case '\\':
        chunk.remove_prefix(1);
        if (chunk.empty()) return {false, {}, kErrBadPattern};
        [[fallthrough]];
      default:
        if (!failed) {
          // Literals compare single bytes, so a multi-byte character must match byte by byte.
          if (chunk[0] != s[0]) failed = true;
          s.remove_prefix(1);
        }
        chunk.remove_prefix(1);
        break;
    }
  }
  // A mismatch carries no error; only ok reports success.
  if (failed) return {};
  return {true, s, {}};
}

}  // namespace

Result<bool> Match(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    const Chunk c = ScanChunk(pattern);
    pattern = c.rest;
    if (c.star && c.chunk.empty()) {
      // A trailing star matches the rest of the name unless it has a separator.
      return name.find(kSeparator) == std::string_view::npos;
    }
    // Try the chunk at the current position; the last chunk must use up the name.
    ChunkMatch m = MatchChunk(c.chunk, name);
    // A chunk that matches is accepted unless it is the last one and name is not used up.
    if (m.ok && (m.rest.empty() || !pattern.empty())) {
      name = m.rest;
      continue;
    }
    if (m.err) return m.err;
    bool advanced = false;
    if (c.star) {
      // Let the star take i+1 bytes; it cannot take a separator.
      for (std::size_t i = 0; i < name.size() && !IsSep(name[i]); ++i) {
        ChunkMatch mi = MatchChunk(c.chunk, name.substr(i + 1));
        if (mi.ok) {
          // The last chunk must consume the name, so a later start is tried. "*x" on "xxx" tries
          // "xx", leaving "x", then "x", leaving "", which is accepted.
          if (pattern.empty() && !mi.rest.empty()) continue;
          name = mi.rest;
          advanced = true;
          break;
        }
        if (mi.err) return mi.err;
      }
    }
    if (advanced) continue;
    // No match: still report a malformed remainder of the pattern.
    while (!pattern.empty()) {
      const Chunk rest = ScanChunk(pattern);
      pattern = rest.rest;
      // Matching against an empty name only parses, reporting any error.
      if (Error err = MatchChunk(rest.chunk, {}).err) return err;
    }
    return false;
  }
  // The pattern is used up, so it matches only if the name is too.
  return name.empty();
}

}  // namespace talvor::base::filepath
