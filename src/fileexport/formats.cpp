/*
 * Parses user-given format lists. Each entry may hold several comma-separated names, and
 * ForEachPiece walks their trimmed, lower-cased, non-empty pieces in order. NormalizeFormats uses
 * it to validate and deduplicate, and SupportsLLMCleanup uses it to look for json or md.
 */
#include <algorithm>

#include "base/quote.h"
#include "base/strings.h"
#include "fileexport/fileexport.h"

namespace talvor::fileexport {
namespace {

constexpr std::string_view kFormats[] = {"srt", "vtt", "json", "md"};

// When fn returns false, the walk stops over all entries, not just the current one.
template <class Fn>
void ForEachPiece(const std::vector<std::string>& formats, Fn&& fn) {
  for (const std::string& entry : formats) {
    size_t start = 0;
    for (;;) {
      const size_t comma = entry.find(',', start);
      std::string_view piece =
          std::string_view(entry).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      std::string lower = base::ToLower(base::TrimSpace(piece));
      if (!lower.empty() && !fn(lower)) return;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
}

}  // namespace

base::Result<std::vector<std::string>> NormalizeFormats(const std::vector<std::string>& formats) {
  std::vector<std::string> out;
  base::Error err;
  ForEachPiece(formats, [&](const std::string& piece) {
    if (std::find(std::begin(kFormats), std::end(kFormats), piece) == std::end(kFormats)) {
      err = base::Errorf("unsupported export format {}", base::Quote(piece));
      return false;
    }
    // Each name is kept once; only the four names in kFormats pass, so the list stays tiny.
    if (std::find(out.begin(), out.end(), piece) == out.end()) out.push_back(piece);
    return true;
  });
  // The first unsupported piece ends the walk, so its name is the one reported.
  if (err) return err;
  std::sort(out.begin(), out.end());
  return out;
}

bool SupportsLLMCleanup(const std::vector<std::string>& formats) {
  bool found = false;
  ForEachPiece(formats, [&](const std::string& piece) {
    found = piece == "json" || piece == "md";
    return !found;
  });
  return found;
}

}  // namespace talvor::fileexport
