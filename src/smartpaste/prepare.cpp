/*
 * Rewrites a dictated text to fit between the text before and after the caret. PrepareSmartPaste
 * runs the steps in a fixed order over one string: lower-case and drop one final mark when
 * mid-sentence, remove a trailing mark the right side repeats, then add a leading and a trailing
 * space. The character classes decide each step, and the rune helpers return nullopt on empty
 * input so a step can stop early.
 */
#include "smartpaste/prepare.h"

#include <optional>

#include "base/strings.h"
#include "base/unicode.h"

namespace talvor::smartpaste {
namespace {

using base::Rune;

std::optional<Rune> firstRune(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return base::DecodeRune(s).rune;
}

std::optional<Rune> lastRune(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return base::DecodeLastRune(s).rune;
}

std::optional<Rune> firstNonSpaceRune(std::string_view s) {
  return firstRune(base::TrimLeftFunc(s, base::IsSpace));
}

std::optional<Rune> lastNonSpaceRune(std::string_view s) {
  return lastRune(base::TrimRightFunc(s, base::IsSpace));
}

}  // namespace

bool isSentenceTerminator(Rune r) { return r == '.' || r == '?' || r == '!'; }

bool isLineBreak(Rune r) { return r == '\n' || r == '\r'; }

bool isJoinPunctuation(Rune r) {
  switch (r) {
    case '!': case ',': case '.': case ':': case ';': case '?':
      return true;
  }
  return false;
}

bool isClosingPunctuation(Rune r) {
  switch (r) {
    case '!': case '"': case '\'': case ')': case ',': case '.': case ':': case ';': case '>':
    case '?': case ']': case '}': case 0x2019: case 0x201D:
      return true;
  }
  return false;
}

bool isOpeningBoundary(Rune r) {
  switch (r) {
    case '\n': case '\r': case '"': case '\'': case '(': case '<': case '[': case '{':
    case 0x2018: case 0x201C:
      return true;
  }
  return false;
}

bool isWordish(Rune r) { return base::IsLetter(r) || base::IsDigit(r); }

// Walks back past spaces, testing line breaks first because they also count as space. "e quick "
// ends in k, so true; "Why?  " ends in ?, and empty or all-space text gives false.
bool isMidSentence(std::string_view before) {
  while (!before.empty()) {
    base::Decoded d = base::DecodeLastRune(before);
    if (isLineBreak(d.rune)) return false;
    if (!base::IsSpace(d.rune)) return !isSentenceTerminator(d.rune);
    before.remove_suffix(d.width);
  }
  return false;
}

// The first rune whose lower-case differs is replaced and the string rebuilt, since the UTF-8
// width may change; the first letter, cased or not, ends the walk. In "日本 Tokyo" the letter 日
// stops it with nothing changed.
std::string lowercaseFirstCasedRune(std::string_view text) {
  base::RuneIterator it(text);
  std::size_t at, width;
  Rune r;
  while (it.Next(at, r, width)) {
    Rune lower = base::ToLowerRune(r);
    if (lower != r) {
      std::string out(text.substr(0, at));
      base::AppendRune(out, lower);
      out.append(text.substr(at + width));
      return out;
    }
    if (base::IsLetter(r)) break;
  }
  return std::string(text);
}

std::string_view trimOneTrailingSentenceTerminator(std::string_view text) {
  // Only the last byte is tested: the three terminators are single ASCII bytes and no multi-byte
  // UTF-8 sequence ends in one, so "Really?!" loses only the !.
  if (!text.empty() && isSentenceTerminator(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

std::string_view dedupeLeadingRightPunctuation(std::string_view text, std::string_view after) {
  std::optional<Rune> p = lastNonSpaceRune(text);
  std::optional<Rune> a = firstRune(after);
  // The mark must be the very first rune after the caret, and trailing spaces go with it, so
  // "Wait, " before ", then" leaves "Wait".
  if (!p || !a || *p != *a || !isJoinPunctuation(*p)) return text;
  std::string_view trimmed = base::TrimRightFunc(text, base::IsSpace);
  trimmed.remove_suffix(base::DecodeLastRune(trimmed).width);
  return trimmed;
}

std::string applyLeadingJoin(std::string_view text, std::string_view before) {
  std::optional<Rune> b = lastRune(before);
  if (!b || base::IsSpace(*b) || isOpeningBoundary(*b)) return std::string(text);
  std::optional<Rune> f = firstNonSpaceRune(text);
  if (!f || !isWordish(*f)) return std::string(text);
  if (!isWordish(*b) && !isClosingPunctuation(*b)) return std::string(text);
  std::string out = " ";
  out.append(text);
  return out;
}

std::string applyTrailingJoin(std::string_view text, std::string_view after) {
  std::optional<Rune> l = lastNonSpaceRune(text);
  std::optional<Rune> a = firstRune(after);
  if (!l || !a || base::IsSpace(*a) || isClosingPunctuation(*a)) return std::string(text);
  std::string out(text);
  if (isWordish(*l) && isWordish(*a)) out.push_back(' ');
  return out;
}

std::string PrepareSmartPaste(std::string_view text, const PasteContext& ctx) {
  if (!ctx.Supported || text.empty()) return std::string(text);
  std::string out(text);
  if (isMidSentence(ctx.Before)) {
    out = lowercaseFirstCasedRune(out);
    // The view helpers return prefixes of their input, so their size alone truncates out; that is
    // why each resize comes before out is reassigned.
    out.resize(trimOneTrailingSentenceTerminator(out).size());
  }
  // For "Done." after "It is." and before ". More": not mid-sentence, the repeated . goes, the .
  // before the caret earns a leading space, and the . after blocks a trailing one, giving " Done".
  out.resize(dedupeLeadingRightPunctuation(out, ctx.After).size());
  out = applyLeadingJoin(out, ctx.Before);
  return applyTrailingJoin(out, ctx.After);
}

}  // namespace talvor::smartpaste
