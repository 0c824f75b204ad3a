#include "config/model_line.h"

#include <vector>

#include "base/strings.h"
#include "config/yaml_emit.h"

namespace talvor::config {
namespace {

bool IsDocumentStart(std::string_view line) {
  if (!base::HasPrefix(line, "---")) return false;
  line.remove_prefix(3);
  return base::TrimSpace(line).empty() || line.front() == ' ' || line.front() == '\t';
}

// The line a new key goes before: after the document-start marker when one opens the
// document, since a key above it would make a document of its own and hide every other setting.
std::size_t InsertionLine(const std::vector<std::string_view>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view trimmed = base::TrimSpace(lines[i]);
    if (trimmed.empty() || base::HasPrefix(trimmed, "#") || base::HasPrefix(lines[i], "%")) {
      continue;
    }
    return IsDocumentStart(lines[i]) ? i + 1 : 0;
  }
  return 0;
}

// The id as a YAML scalar that reads back as the same text: catalog ids stay plain, while an id
// that a reader would take as structure, a comment or another type is quoted, so it cannot break
// the file.
std::string ModelValue(std::string_view id) {
  std::string value = EmitYaml(YamlNode::Text(id));
  if (base::HasSuffix(value, "\n")) value.pop_back();
  return value;
}

}  // namespace

std::string SetModelLine(std::string_view yaml, std::string_view model_id) {
  const std::string line = "model: " + ModelValue(model_id);
  std::vector<std::string_view> lines = base::Split(yaml, "\n");
  for (std::string_view& l : lines) {
    if (base::HasPrefix(l, "model:")) {
      l = line;
      return base::Join(lines, "\n");
    }
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(InsertionLine(lines)), line);
  return base::Join(lines, "\n");
}

}  // namespace talvor::config
