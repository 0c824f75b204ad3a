#include "base/unicode.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/shared_library.h"

namespace talvor::base {
namespace detail {
namespace {

// ICU is opened on the first rune beyond ASCII rather than linked: mapping and relocating it
// (and its data library) at every start costs commands that never look at such a rune.
// ICU's headers rename every entry point after its version (u_charType is u_charType_72), so
// the names below expand to the versioned symbols the library exports.
// clang-format off
#define TALVOR_ICU_FUNCTIONS(X)                                                                  \
  X(u_charType) X(u_tolower) X(u_toupper) X(u_totitle) X(u_foldCase) X(uscript_getScript)        \
  X(uset_openEmpty) X(uset_applyIntPropertyValue) X(uset_addAll) X(uset_close)                   \
  X(uset_getItemCount) X(uset_getItem)
// clang-format on

struct IcuLibrary {
#define TALVOR_ICU_POINTER(name) decltype(&::name) name = nullptr;
  TALVOR_ICU_FUNCTIONS(TALVOR_ICU_POINTER)
#undef TALVOR_ICU_POINTER
};

#define TALVOR_ICU_NAME_OF(name) #name
#define TALVOR_ICU_NAME(name) TALVOR_ICU_NAME_OF(name)

// Without the tables no answer would be right, so the process ends as the loader would have
// ended it had the library been linked: the reason on stderr, status 127.
[[noreturn]] void IcuUnavailable(const Error& err) {
  std::fprintf(stderr, "%s\n", err.message().c_str());
  std::fflush(stderr);
  std::_Exit(127);
}

const IcuLibrary& Icu() {
  static const IcuLibrary* const lib = [] {
    auto loaded = LoadTable<IcuLibrary>(
        "unicode", {"libicuuc.so." U_ICU_VERSION_SHORT}, [](SharedLibraries& libs, IcuLibrary& t) {
#define TALVOR_ICU_BIND(name) libs.Bind(TALVOR_ICU_NAME(name), t.name);
          TALVOR_ICU_FUNCTIONS(TALVOR_ICU_BIND)
#undef TALVOR_ICU_BIND
        });
    if (!loaded.ok()) IcuUnavailable(loaded.error());
    return *loaded;
  }();
  return *lib;
}

#undef TALVOR_ICU_NAME
#undef TALVOR_ICU_NAME_OF
#undef TALVOR_ICU_FUNCTIONS

// Category mask of r; 0 (nothing) beyond U+10FFFF, where ICU's answer is not defined.
std::uint32_t Categories(Rune r) {
  if (r > kMaxRune) return 0;
  return U_MASK(Icu().u_charType(static_cast<UChar32>(r)));
}

bool InCategories(Rune r, std::uint32_t mask) { return (Categories(r) & mask) != 0; }

constexpr std::uint32_t kPrintMask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK |
                                     U_GC_S_MASK;

// Every rune whose simple case folding orbit has two or more members, with the next member of
// its orbit (ascending, wrapping). Built once from ICU's simple case folding.
class FoldOrbits {
 public:
  FoldOrbits() {
    // Candidates: every code point that folds to something else or takes part in a case
    // mapping; the fold targets are among them.
    const IcuLibrary& icu = Icu();
    UErrorCode status = U_ZERO_ERROR;
    USet* set = icu.uset_openEmpty();
    USet* more = icu.uset_openEmpty();
    icu.uset_applyIntPropertyValue(set, UCHAR_CHANGES_WHEN_CASEFOLDED, 1, &status);
    icu.uset_applyIntPropertyValue(more, UCHAR_CASE_SENSITIVE, 1, &status);
    icu.uset_addAll(set, more);
    icu.uset_close(more);

    std::vector<std::pair<Rune, Rune>> folds;  // (folded, rune) for rune != folded
    if (U_SUCCESS(status)) {
      const std::int32_t ranges = icu.uset_getItemCount(set);
      for (std::int32_t i = 0; i < ranges; ++i) {
        UChar32 start = 0;
        UChar32 end = 0;
        UErrorCode item_status = U_ZERO_ERROR;
        // Items with a string length are strings, not ranges; the set holds none here.
        if (icu.uset_getItem(set, i, &start, &end, nullptr, 0, &item_status) != 0) continue;
        for (UChar32 c = start; c <= end; ++c) {
          const UChar32 f = icu.u_foldCase(c, U_FOLD_CASE_DEFAULT);
          if (f != c) folds.emplace_back(static_cast<Rune>(f), static_cast<Rune>(c));
        }
      }
    }
    icu.uset_close(set);

    std::sort(folds.begin(), folds.end());
    std::vector<Rune> orbit;
    for (std::size_t i = 0; i < folds.size();) {
      const Rune key = folds[i].first;
      orbit.assign(1, key);
      for (; i < folds.size() && folds[i].first == key; ++i) orbit.push_back(folds[i].second);
      std::sort(orbit.begin(), orbit.end());
      for (std::size_t j = 0; j < orbit.size(); ++j) {
        next_.emplace_back(orbit[j], orbit[(j + 1) % orbit.size()]);
      }
    }
    std::sort(next_.begin(), next_.end());
  }

  Rune Next(Rune r) const {
    auto it = std::lower_bound(next_.begin(), next_.end(), std::pair<Rune, Rune>(r, 0));
    if (it != next_.end() && it->first == r) return it->second;
    return r;
  }

 private:
  std::vector<std::pair<Rune, Rune>> next_;
};

const FoldOrbits& Orbits() {
  static const FoldOrbits orbits;
  return orbits;
}

}  // namespace

bool IsLetterSlow(Rune r) { return InCategories(r, U_GC_L_MASK); }
bool IsDigitSlow(Rune r) { return InCategories(r, U_GC_ND_MASK); }
bool IsNumberSlow(Rune r) { return InCategories(r, U_GC_N_MASK); }
bool IsPunctSlow(Rune r) { return InCategories(r, U_GC_P_MASK); }
bool IsSymbolSlow(Rune r) { return InCategories(r, U_GC_S_MASK); }
bool IsMarkSlow(Rune r) { return InCategories(r, U_GC_M_MASK); }
bool IsUpperSlow(Rune r) { return InCategories(r, U_GC_LU_MASK); }
bool IsLowerSlow(Rune r) { return InCategories(r, U_GC_LL_MASK); }
bool IsTitleSlow(Rune r) { return InCategories(r, U_GC_LT_MASK); }
bool IsGraphicSlow(Rune r) { return InCategories(r, kPrintMask | U_GC_ZS_MASK); }
bool IsPrintSlow(Rune r) { return InCategories(r, kPrintMask); }

bool IsSpaceSlow(Rune r) {
  switch (r) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

Rune ToLowerSlow(Rune r) {
  return r > kMaxRune ? r : static_cast<Rune>(Icu().u_tolower(static_cast<UChar32>(r)));
}

Rune ToUpperSlow(Rune r) {
  return r > kMaxRune ? r : static_cast<Rune>(Icu().u_toupper(static_cast<UChar32>(r)));
}

Rune ToTitleSlow(Rune r) {
  return r > kMaxRune ? r : static_cast<Rune>(Icu().u_totitle(static_cast<UChar32>(r)));
}

Rune SimpleFoldSlow(Rune r) {
  if (r > kMaxRune) return r;
  return Orbits().Next(r);
}

Rune FoldRuneSlow(Rune r) {
  if (r > kMaxRune) return r;
  return static_cast<Rune>(Icu().u_foldCase(static_cast<UChar32>(r), U_FOLD_CASE_DEFAULT));
}

namespace {
bool InScript(Rune r, UScriptCode script) {
  if (r > kMaxRune) return false;
  UErrorCode status = U_ZERO_ERROR;
  return Icu().uscript_getScript(static_cast<UChar32>(r), &status) == script && U_SUCCESS(status);
}
}  // namespace

bool IsLatinScriptSlow(Rune r) { return InScript(r, USCRIPT_LATIN); }
bool IsArabicScriptSlow(Rune r) { return InScript(r, USCRIPT_ARABIC); }

}  // namespace detail
}  // namespace talvor::base
