#pragma once

// Go's strings package on std::string_view, with Go's results for every edge case. Offsets are
// byte offsets; "not found" is -1. Invalid UTF-8 reads as U+FFFD of width 1 wherever runes are
// looked at. Views returned point into the argument.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace talvor::base {

// A non-owning reference to a predicate on runes: a function such as IsSpace or any callable
// (lambda) that outlives the call it is passed to.
class RunePredicate {
 public:
  RunePredicate(bool (*fn)(Rune)) : call_(&CallFunction) { target_.fn = fn; }  // NOLINT

  template <class F,
            class = std::enable_if_t<
                !std::is_function_v<std::remove_reference_t<F>> &&
                !std::is_same_v<std::decay_t<F>, bool (*)(Rune)> &&
                !std::is_same_v<std::decay_t<F>, RunePredicate> &&
                std::is_invocable_r_v<bool, std::remove_reference_t<F>&, Rune>>>
  RunePredicate(F&& f)  // NOLINT
      : call_(&CallObject<std::remove_reference_t<F>>) {
    target_.obj = const_cast<void*>(static_cast<const void*>(std::addressof(f)));
  }

  bool operator()(Rune r) const { return call_(target_, r); }

 private:
  union Target {
    void* obj;
    bool (*fn)(Rune);
  };
  static bool CallFunction(Target t, Rune r) { return t.fn(r); }
  template <class F>
  static bool CallObject(Target t, Rune r) {
    return (*static_cast<F*>(t.obj))(r);
  }

  Target target_;
  bool (*call_)(Target, Rune);
};

// --- searching ---

bool Contains(std::string_view s, std::string_view substr);
// Matches r as a rune of s; U+FFFD also matches each invalid byte.
bool ContainsRune(std::string_view s, Rune r);
// Whether any rune of chars is in s (U+FFFD and invalid bytes match each other).
bool ContainsAny(std::string_view s, std::string_view chars);
bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);

// Number of non-overlapping instances of substr; for an empty substr, 1 + the rune count.
std::ptrdiff_t Count(std::string_view s, std::string_view substr);

std::ptrdiff_t Index(std::string_view s, std::string_view substr);
std::ptrdiff_t IndexByte(std::string_view s, char c);
std::ptrdiff_t IndexRune(std::string_view s, Rune r);
std::ptrdiff_t IndexAny(std::string_view s, std::string_view chars);
std::ptrdiff_t IndexFunc(std::string_view s, RunePredicate f);
std::ptrdiff_t LastIndex(std::string_view s, std::string_view substr);
std::ptrdiff_t LastIndexFunc(std::string_view s, RunePredicate f);

// s split around the first sep: {before, after, found}; not found gives {s, "", false}.
struct CutResult {
  std::string_view before;
  std::string_view after;
  bool found;
};
CutResult Cut(std::string_view s, std::string_view sep);

// --- splitting and joining ---

// Substrings between the separators. An empty sep splits after each UTF-8 sequence (an invalid
// byte is a piece of its own). Split("", ",") is {""}; Split("", "") is {}.
std::vector<std::string_view> Split(std::string_view s, std::string_view sep);
// At most n pieces, the last holding the rest; n < 0 means all, n == 0 gives {}.
std::vector<std::string_view> SplitN(std::string_view s, std::string_view sep, std::ptrdiff_t n);

// Pieces of s between runs of IsSpace runes; none for blank input.
std::vector<std::string_view> Fields(std::string_view s);
std::vector<std::string_view> FieldsFunc(std::string_view s, RunePredicate f);

std::string Join(std::initializer_list<std::string_view> elems, std::string_view sep);
std::string Join(const std::vector<std::string_view>& elems, std::string_view sep);
std::string Join(const std::vector<std::string>& elems, std::string_view sep);

// --- trimming ---

std::string_view TrimSpace(std::string_view s);
// TrimSpace as an owned string, for values that outlive their source.
std::string Trimmed(std::string_view s);
// TrimSpace, then ToLower: how a choice typed by hand is compared with the known ones.
std::string TrimmedLower(std::string_view s);
// Trim runes contained in cutset (a set of runes, not a prefix).
std::string_view Trim(std::string_view s, std::string_view cutset);
std::string_view TrimLeft(std::string_view s, std::string_view cutset);
std::string_view TrimRight(std::string_view s, std::string_view cutset);
std::string_view TrimFunc(std::string_view s, RunePredicate f);
std::string_view TrimLeftFunc(std::string_view s, RunePredicate f);
std::string_view TrimRightFunc(std::string_view s, RunePredicate f);
std::string_view TrimPrefix(std::string_view s, std::string_view prefix);
std::string_view TrimSuffix(std::string_view s, std::string_view suffix);

// --- case ---

// Per-rune simple mapping. Input that needs no change comes back unchanged; otherwise each
// invalid byte becomes U+FFFD, as strings.Map does.
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
// Equal under simple Unicode case folding ("Straße" is not "STRASSE"; 'k' is the Kelvin sign).
bool EqualFold(std::string_view s, std::string_view t);

// --- building ---

// s with the first n non-overlapping instances of old replaced (n < 0: all). An empty old
// matches at the start and after each rune.
std::string Replace(std::string_view s, std::string_view old_part, std::string_view new_part,
                    std::ptrdiff_t n);
std::string ReplaceAll(std::string_view s, std::string_view old_part, std::string_view new_part);
// count copies of s; a result too large to allocate throws std::length_error like any
// allocation failure.
std::string Repeat(std::string_view s, std::size_t count);

}  // namespace talvor::base
