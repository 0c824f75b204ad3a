#include "chunk/words.h"

#include "base/strings.h"
#include "base/unicode.h"

namespace talvor::chunk {

bool IsTrimRune(base::Rune r) { return base::IsPunct(r) || base::IsSymbol(r); }

std::string NormalizeWord(std::string_view word) {
  return base::ToLower(base::TrimFunc(word, IsTrimRune));
}

}  // namespace talvor::chunk
