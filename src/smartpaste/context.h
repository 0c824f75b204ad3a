#pragma once

// What the focused text field shows around the caret, read just before a paste.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvor::smartpaste {

struct PasteContext {
  std::string Before;               // up to 8 composed characters before the caret or selection
  std::string After;                // up to 4 composed characters after the selection's end
  std::int64_t SelectionLength = 0;  // UTF-16 code units; never below 0
  bool Supported = false;           // the field exposed both a selection and its text

  friend bool operator==(const PasteContext&, const PasteContext&) = default;
};

// The platform's reader of the focused text element: a JSON object with "before", "after",
// "selection_length" and "supported", or none. No accessibility interface exists on Linux, so
// the system reader there always gives none.
class FocusReader {
 public:
  virtual ~FocusReader() = default;
  virtual std::optional<std::string> FocusedTextContextJSON() = 0;
};

FocusReader& SystemFocusReader();

// No text from the reader gives the unsupported context.
PasteContext ReadContext(FocusReader& reader = SystemFocusReader());

// As Go's json.Unmarshal into the record; empty, undecodable or unsupported → the empty context.
PasteContext decodeContextJSON(std::string_view text);

}  // namespace talvor::smartpaste
