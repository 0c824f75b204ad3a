#pragma once

// A dictation mode: the language to recognise, whether to translate, the clean-up instruction,
// extra vocabulary, replacements and the applications in which it switches on by itself.

#include <string>
#include <string_view>
#include <vector>

namespace talvor::mode {

struct Replacement {
  std::string from;
  std::string to;
  bool disabled = false;  // kept but not applied

  bool operator==(const Replacement&) const = default;
};

// An application in which a mode is chosen automatically, optionally only while the browser
// shows a page that matches url_pattern.
struct AppBinding {
  std::string bundle_id;  // compared exactly
  std::string name;       // informative
  std::string path;       // informative
  std::string url_pattern;

  // The normalised pattern is not empty.
  bool HasURLPattern() const;
  // A binding without a pattern matches every address, an empty one included.
  bool MatchesURL(std::string_view address) const;

  bool operator==(const AppBinding&) const = default;
};

struct Mode {
  std::string id;    // lookups by id compare exactly
  std::string name;  // also accepted as a reference
  // A language code, "global"/"auto"/empty (follow the global language) or "detect".
  std::string language;
  bool translate = false;
  bool is_private = false;              // hidden from MCP clients and the privacy-filtered views
  std::string prompt;                   // empty: the global clean-up prompt applies
  std::vector<std::string> vocabulary;  // when not empty, replaces the global vocabulary
  std::vector<Replacement> replacements;
  std::vector<AppBinding> apps;

  bool operator==(const Mode&) const = default;
};

// A fresh copy of the twelve built-in modes, in their fixed order.
std::vector<Mode> BuiltinModes();

}  // namespace talvor::mode
