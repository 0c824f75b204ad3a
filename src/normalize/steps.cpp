/*
 * Implements the nine shared normaliser steps that are not about repetition and lists all twelve
 * in registry order. Most steps walk the text rune by rune or word by word and feed a Splicer,
 * which copies nothing until the first edit, so an unchanged text comes back in its own buffer.
 * Each step takes its text by value and returns the result, and SharedSteps fixes the order in
 * which they run.
 */
#include "normalize/steps.h"

#include <algorithm>
#include <array>

#include "base/strings.h"
#include "normalize/chars.h"
#include "normalize/repetition.h"
#include "normalize/scan.h"
#include "normalize/splice.h"
#include "normalize/words.h"

namespace talvor::normalize {

std::string NormalizeInternalWhitespace(std::string text) {
  return CollapseWhitespace(std::move(text));
}

// prev_lower is reset by every rune that is not lower case, so a digit or an upper-case letter in
// between ("a1B", "HTTPServer") blocks the split; Keep then Write puts the space just before the
// upper-case rune.
std::string SplitLowerUpperBoundaries(std::string text) {
  Splicer sp(text);
  bool prev_lower = false;
  for (std::size_t i = 0; i < text.size();) {
    const base::Decoded d = DecodeAt(text, i);
    if (prev_lower && base::IsUpper(d.rune)) {
      sp.Keep(i);
      sp.Write(" ");
    }
    prev_lower = base::IsLower(d.rune);
    i += d.width;
  }
  return sp.Finish(text);
}

namespace {

// The product name and the two ways recognition mishears it.
constexpr std::array<ProtectedTerm, 3> kProtectedTerms = {{
    {"talvor", "Talvor"},
    {"talvur", "Talvor"},
    {"tolvarn", "Talvor"},
}};

// Linear scan for an exact key; the first match wins, and null means the text is no key.
const ProtectedTerm* FindTerm(std::span<const ProtectedTerm> table, std::string_view lowered) {
  for (const ProtectedTerm& t : table) {
    if (t.key == lowered) return &t;
  }
  return nullptr;
}

}  // namespace

// A span over a constexpr array with static storage, so it stays valid for the life of the
// program.
std::span<const ProtectedTerm> ProtectedTerms() { return kProtectedTerms; }

std::string NormalizeProtectedTerms(std::string text, std::span<const ProtectedTerm> table) {
  // The longest key is passed to Append as a limit below; a word or pair that Append refuses is
  // never looked up.
  std::size_t max_key = 0;
  for (const ProtectedTerm& t : table) max_key = std::max(max_key, t.key.size());
  Splicer sp(text);
  WordScanner scan(text);
  WordSpan word{};
  WordSpan next{};
  bool has_word = scan.Next(word);
  while (has_word) {
    // The pair is tried first, so "tal vor" becomes one term; on a match the replacement covers
    // from the first word's start to the second word's end, dropping whatever lay between ("tal,
    // vor"), and scanning resumes after the second word.
    const bool has_next = scan.Next(next);
    if (has_next) {
      LowerBuffer pair;
      if (pair.Append(word.text, max_key) && pair.Append(next.text, max_key)) {
        if (const ProtectedTerm* t = FindTerm(table, pair.view())) {
          sp.Keep(word.start);
          sp.Write(t->replacement);
          sp.Skip(next.end);
          has_word = scan.Next(word);
          continue;
        }
      }
    }
    // With no pair match the word is tried alone, then next becomes the current word. In "TolVarn
    // tal vor" the pair "tolvarntal" is longer than any key, so "TolVarn" matches alone and "tal
    // vor" then matches as a pair.
    LowerBuffer single;
    if (single.Append(word.text, max_key)) {
      if (const ProtectedTerm* t = FindTerm(table, single.view())) {
        sp.Keep(word.start);
        sp.Write(t->replacement);
        sp.Skip(word.end);
      }
    }
    word = next;
    has_word = has_next;
  }
  return sp.Finish(text);
}

std::string NormalizeRepeatedPunctuation(std::string text) {
  Splicer sp(text);
  Rune prev = 0;
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size();) {
    const base::Decoded d = DecodeAt(text, i);
    // run counts equal runes in a row; the i > 0 test keeps a NUL at the start from joining the
    // initial prev of 0, and alternating marks like "?!?!" reset run to 1 each time.
    run = (i > 0 && d.rune == prev) ? run + 1 : 1;
    bool drop = false;
    switch (d.rune) {
      case '!':
      case ',':
      case ':':
      case ';':
      case '?':
      case kArabicQuestionMark:
        drop = run > 1;
        break;
      case '.':
        drop = run > 3;
        break;
      default:
        break;
    }
    // Only the extra rune is dropped: Keep up to its start, Skip past it.
    if (drop) {
      sp.Keep(i);
      sp.Skip(i + d.width);
    }
    prev = d.rune;
    i += d.width;
  }
  return sp.Finish(text);
}

namespace {

bool TakesSpaceAfter(Rune r) {
  switch (r) {
    case '!':
    case ',':
    case '.':
    case ':':
    case ';':
    case '?':
    case kArabicComma:
    case kArabicSemicolon:
    case kArabicQuestionMark:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string NormalizePostPunctuationSpacing(std::string text) {
  Splicer sp(text);
  bool has_prev = false;
  Rune prev = 0;
  for (std::size_t i = 0; i < text.size();) {
    const base::Decoded d = DecodeAt(text, i);
    const std::size_t after = i + d.width;
    // A space goes only between a letter or digit before the mark and one after it, so ",a" at the
    // start, "(a),b", "wait...what" and a mark that ends the text are left alone.
    if (has_prev && TakesSpaceAfter(d.rune) && after < text.size() && IsLetterOrDigit(prev)) {
      const Rune next = DecodeAt(text, after).rune;
      if (IsLetterOrDigit(next)) {
        const bool digits = base::IsDigit(prev) && base::IsDigit(next);
        bool space = true;
        // Comma, colon and Arabic comma keep 1,000 and 10:30 whole, and a stop also keeps U.S.A
        // whole; the other marks take a space even between digits ("1;2").
        if (d.rune == ',' || d.rune == ':' || d.rune == kArabicComma) {
          space = !digits;
        } else if (d.rune == '.') {
          space = !digits && !(base::IsUpper(prev) && base::IsUpper(next));
        }
        if (space) {
          sp.Keep(after);
          sp.Write(" ");
        }
      }
    }
    has_prev = true;
    prev = d.rune;
    i = after;
  }
  return sp.Finish(text);
}

std::string CollapseAdjacentDuplicateWords(std::string text) {
  Splicer sp(text);
  WordScanner scan(text);
  WordSpan prev{};
  WordSpan word{};
  if (!scan.Next(prev)) return text;
  while (scan.Next(word)) {
    // The duplicate and the gap before it go together, so "No, no, we" loses ", no"; prev then
    // moves to the duplicate, so a third copy goes too, and whitespace is collapsed only when
    // something was dropped.
    if (base::EqualFold(word.text, prev.text)) {
      sp.Keep(prev.end);
      sp.Skip(word.end);
    }
    prev = word;
  }
  if (!sp.changed()) return text;
  return CollapseWhitespace(sp.Finish(text));
}

std::string PunctuateLeadingDiscourseMarker(std::string text) {
  static const WordSet kMarkers = {"ok", "okay", "well", "now", "bueno"};
  WordScanner scan(text);
  WordSpan first{};
  WordSpan second{};
  // A second word guarantees that a rune follows the marker, which keeps the DecodeAt at first.end
  // in range; the marker must be a whole word, so "nowhere" is not one.
  if (!scan.Next(first) || !scan.Next(second) || !kMarkers.ContainsLower(first.text)) return text;
  // A marker followed by other punctuation ("Okay. So") is left as it is.
  const Rune next = DecodeAt(text, first.end).rune;
  if (!base::IsSpace(next)) return text;
  text.insert(first.end, 1, ',');
  return text;
}

std::string EnsureTerminalSentencePunctuation(std::string text) {
  // The trimmed copy is made only when trimming removed something. CountWords is passed 3 and at
  // least three words are needed; the stop goes only after a letter or digit, so a final "?!",
  // quote or comma stays last.
  const std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.size() != text.size()) text = std::string(trimmed);
  if (text.empty() || !SupportsSentencePunctuation(text) || CountWords(text, 3) < 3) return text;
  const Rune last = base::DecodeLastRune(text).rune;
  if (IsLetterOrDigit(last)) text.push_back('.');
  return text;
}

std::string CapitalizeSentenceStarts(std::string text) {
  Splicer sp(text);
  bool start = true;
  Rune before_last = 0;  // the two runes last written
  Rune last = 0;
  for (std::size_t i = 0; i < text.size();) {
    const base::Decoded d = DecodeAt(text, i);
    Rune written = d.rune;
    // start survives spaces and is set by ! ? and most full stops; any other non-space rune, such
    // as a digit, quote, bracket or ¿, clears it without capitalising.
    if (start && base::IsLetter(d.rune)) {
      written = base::ToUpperRune(d.rune);
      if (written != d.rune) {
        sp.Keep(i);
        sp.Write(base::EncodeRune(written));
        sp.Skip(i + d.width);
      }
      start = false;
    } else if (d.rune == '!' || d.rune == '?') {
      start = true;
    } else if (d.rune == '.') {
      // The second stop of "U.S." starts no sentence.
      start = !(before_last == '.' && base::IsUpper(last));
    } else if (!base::IsSpace(d.rune)) {
      start = false;
    }
    // The upper-cased rune is what is remembered, so in "e.g. this" the g, already written as G,
    // makes its stop count as an abbreviation and "this" stays lower case.
    before_last = last;
    last = written;
    i += d.width;
  }
  return sp.Finish(text);
}

// Order matters where steps feed each other: step 2 splits "talVor" into "tal Vor", which step 3
// can then join into the term.
std::vector<StepPtr> SharedSteps() {
  return {
      MakeStep(NormalizeInternalWhitespace),
      MakeStep(SplitLowerUpperBoundaries),
      MakeStep([](std::string t) { return NormalizeProtectedTerms(std::move(t), ProtectedTerms()); }),
      MakeStep(NormalizeRepeatedPunctuation),
      MakeStep(NormalizePostPunctuationSpacing),
      MakeStep(CollapseAdjacentDuplicateWords),
      MakeStep(CollapseAdjacentRepeatedPhrase),
      MakeStep(CollapseNearbyRepeatedPhrase),
      MakeStep(CollapseRepeatedTrailingPhrase),
      MakeStep(PunctuateLeadingDiscourseMarker),
      MakeStep(EnsureTerminalSentencePunctuation),
      MakeStep(CapitalizeSentenceStarts),
  };
}

}  // namespace talvor::normalize
