#pragma once

// The fixed table of the transcription languages the user interface offers.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvor::languages {

struct Definition {
  std::string code;  // handed to the recogniser; "auto" asks it to detect the language
  std::string display_name;
  std::string group;  // heading under which the settings page lists it
  bool featured = false;
  std::vector<std::string> search_aliases;  // extra words the language search accepts
};

// A copy of the table in its order.
std::vector<Definition> Definitions();

// The language with this code, trimmed and lower-cased first. Aliases are not keys.
std::optional<Definition> Lookup(std::string_view code);

// The display name of a known code; an unknown, non-blank code comes back exactly as given;
// a blank one gives "Auto-detect".
std::string DisplayName(std::string_view code);

}  // namespace talvor::languages
