#pragma once

// The one edit of config.yaml made on its text rather than through the settings document: the
// top-level model line, so that the rest of a hand-edited file stays as it is.

#include <string>
#include <string_view>

namespace talvor::config {

// The text with its first unindented "model:" line replaced by "model: <id>" (the whole line,
// comment included; an id that would not read back as itself is quoted). Nested provider
// "model:" keys are indented and never touched. Without such a line, one is added at the top,
// after a leading "---" when the document has one.
std::string SetModelLine(std::string_view yaml, std::string_view model_id);

}  // namespace talvor::config
