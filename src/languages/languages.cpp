/*
 * Holds a fixed table of language definitions and looks entries up by code. Each entry has a code,
 * a display name, a group, a flag that is true for exactly the "Top Languages" rows, and a list of
 * alias words. Lookups trim and lower-case the code before matching. Only codes are indexed, so an
 * alias such as "deutsch" finds nothing.
 */
#include "languages/languages.h"

#include <unordered_map>

#include "base/strings.h"

namespace talvor::languages {
namespace {

const std::vector<Definition>& Table() {
  static const std::vector<Definition> table = {
      {"auto", "Auto-detect", "Top Languages", true, {"automatic", "detect"}},
      {"en", "English", "Top Languages", true, {}},
      {"es", "Spanish", "Top Languages", true, {"espanol", "castilian"}},
      {"fr", "French", "Top Languages", true, {"francais"}},
      {"de", "German", "Top Languages", true, {"deutsch"}},
      {"pt", "Portuguese", "Top Languages", true, {}},
      {"it", "Italian", "Top Languages", true, {}},
      {"ja", "Japanese", "Top Languages", true, {}},
      {"ko", "Korean", "Top Languages", true, {}},
      {"zh", "Chinese", "Top Languages", true, {"mandarin"}},
      {"ar", "Arabic", "Top Languages", true, {}},
      {"ru", "Russian", "Top Languages", true, {}},
      {"nl", "Dutch", "Europe", false, {}},
      {"sv", "Swedish", "Europe", false, {}},
      {"pl", "Polish", "Europe", false, {}},
      {"tr", "Turkish", "Europe", false, {}},
      {"da", "Danish", "Europe", false, {}},
      {"hi", "Hindi", "Asia", false, {}},
      {"vi", "Vietnamese", "Asia", false, {}},
      {"th", "Thai", "Asia", false, {}},
      {"id", "Indonesian", "Asia", false, {}},
      {"ca", "Catalan", "Technical / Regional", false, {}},
      {"he", "Hebrew", "Technical / Regional", false, {}},
      {"uk", "Ukrainian", "Technical / Regional", false, {}},
  };
  return table;
}

const Definition* Find(std::string_view code) {
  // Built on the first call and never freed. Its keys are views of the static table's strings,
  // which live as long as the program, so the views stay valid.
  static const auto* index = [] {
    auto* m = new std::unordered_map<std::string_view, const Definition*>();
    for (const Definition& d : Table()) m->emplace(d.code, &d);
    return m;
  }();
  // Worked example: " FR " becomes "fr" and finds French; a code not in the table gives null.
  auto it = index->find(base::ToLower(base::TrimSpace(code)));
  return it == index->end() ? nullptr : it->second;
}

}  // namespace

// Returns a copy, so callers cannot change the table.
std::vector<Definition> Definitions() { return Table(); }

std::optional<Definition> Lookup(std::string_view code) {
  const Definition* d = Find(code);
  if (d == nullptr) return std::nullopt;
  return *d;
}

std::string DisplayName(std::string_view code) {
  if (const Definition* d = Find(code)) return d->display_name;
  // A known code gives its name and a blank one gives "Auto-detect". Anything else is echoed
  // untrimmed, so "xx " stays "xx ".
  if (base::TrimSpace(code).empty()) return "Auto-detect";
  return std::string(code);
}

}  // namespace talvor::languages
