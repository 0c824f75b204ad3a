#include "base/unicode.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace talvor::base {
namespace detail {
namespace {

// Category mask of r; 0 (nothing) beyond U+10FFFF, where ICU's answer is not defined.
std::uint32_t Categories(Rune r) {
  if (r > kMaxRune) return 0;
  return U_GET_GC_MASK(static_cast<UChar32>(r));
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
    UErrorCode status = U_ZERO_ERROR;
    USet* set = uset_openEmpty();
    USet* more = uset_openEmpty();
    uset_applyIntPropertyValue(set, UCHAR_CHANGES_WHEN_CASEFOLDED, 1, &status);
    uset_applyIntPropertyValue(more, UCHAR_CASE_SENSITIVE, 1, &status);
    uset_addAll(set, more);
    uset_close(more);

    std::vector<std::pair<Rune, Rune>> folds;  // (folded, rune) for rune != folded
    if (U_SUCCESS(status)) {
      const std::int32_t ranges = uset_getItemCount(set);
      for (std::int32_t i = 0; i < ranges; ++i) {
        UChar32 start = 0;
        UChar32 end = 0;
        UErrorCode item_status = U_ZERO_ERROR;
        // Items with a string length are strings, not ranges; the set holds none here.
        if (uset_getItem(set, i, &start, &end, nullptr, 0, &item_status) != 0) continue;
        for (UChar32 c = start; c <= end; ++c) {
          const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
          if (f != c) folds.emplace_back(static_cast<Rune>(f), static_cast<Rune>(c));
        }
      }
    }
    uset_close(set);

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
  return r > kMaxRune ? r : static_cast<Rune>(u_tolower(static_cast<UChar32>(r)));
}

Rune ToUpperSlow(Rune r) {
  return r > kMaxRune ? r : static_cast<Rune>(u_toupper(static_cast<UChar32>(r)));
}

Rune ToTitleSlow(Rune r) {
  return r > kMaxRune ? r : static_cast<Rune>(u_totitle(static_cast<UChar32>(r)));
}

Rune SimpleFoldSlow(Rune r) {
  if (r > kMaxRune) return r;
  return Orbits().Next(r);
}

Rune FoldRuneSlow(Rune r) {
  if (r > kMaxRune) return r;
  return static_cast<Rune>(u_foldCase(static_cast<UChar32>(r), U_FOLD_CASE_DEFAULT));
}

namespace {
bool InScript(Rune r, UScriptCode script) {
  if (r > kMaxRune) return false;
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(r), &status) == script && U_SUCCESS(status);
}
}  // namespace

bool IsLatinScriptSlow(Rune r) { return InScript(r, USCRIPT_LATIN); }
bool IsArabicScriptSlow(Rune r) { return InScript(r, USCRIPT_ARABIC); }

}  // namespace detail
}  // namespace talvor::base
