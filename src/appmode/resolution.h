#pragma once

// The answer of the mode resolution: which mode was chosen, how, and the mode that will really
// be used.

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "mode/mode.h"

namespace talvor::appmode {

// The frontmost application as the controller sees it.
struct App {
  std::string bundle_id;
  std::string name;
  std::string path;  // the application bundle's location
  bool browser_supported = false;
  std::string browser_url;
  std::string page_title;
  std::string browser_error;
  bool browser_permission_required = false;

  bool operator==(const App&) const = default;
};

// How the source mode was chosen: "auto" (an application binding), "manual" (the hand choice)
// or "override" (a hand choice made for the current application).
inline constexpr std::string_view kSourceAuto = "auto";
inline constexpr std::string_view kSourceManual = "manual";
inline constexpr std::string_view kSourceOverride = "override";

struct Resolution {
  App current_app;
  std::string source_kind;
  mode::Mode source_mode;               // chosen before the compatibility check, as listed
  mode::Mode effective_mode;            // the mode to use, its language resolved
  mode::Mode manual_mode;               // the hand choice, as listed
  bool compatibility_adjusted = false;  // effective_mode replaced an incompatible source mode
  // Both true exactly when an override exists for the current application.
  bool persistence_available = false;
  bool override_active = false;

  // "<mode> — Auto (<app>)", "<mode> — Override (<app>)", "<mode> — Override" or "<mode>";
  // the app is named by its name, else its bundle id.
  std::string DisplayLabel() const;

  // The eight keys in order; each mode as {"id", "name", "language", "translate", "prompt",
  // "vocabulary", "apps"} with null for an empty list (private flag and replacements are not
  // written).
  base::json::Value ToJSON() const;
  base::Result<std::string> MarshalJSON() const;
};

base::json::Value ToJSON(const App& app);

// Reads an App as the native side writes it: unknown keys are ignored, "" and "[]" give an
// empty App, a value of the wrong type is Go's "json: cannot unmarshal ..." error.
base::Result<App> AppFromJSON(std::string_view text);
base::Result<App> AppFromJSONValue(const base::json::Value& value);

}  // namespace talvor::appmode
