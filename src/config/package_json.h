#pragma once

// JSON pieces shared by the package files and community-assets.json: the strict reading of a
// document that must hold one object, and the list and mode forms both package kinds write.

#include <functional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "base/json_reader.h"
#include "config/web_mode.h"
#include "mode/mode.h"

namespace talvor::config {

// Decodes the first JSON value of `bytes` with `read` (which reads the value strictly and
// returns the reader's Finish) and makes sure nothing but white space follows. Failures of the
// first value and malformed text after it give "<invalid_prefix>: <cause>"; a second value
// gives `second_value` as it is.
base::Error DecodeSingleObject(std::string_view bytes, std::string_view invalid_prefix,
                               std::string_view second_value,
                               const std::function<base::Error(const base::json::Value&)>& read);
// The same for a caller that looked at the first value already: `first` is DecodeFirst(bytes).
base::Error DecodeSingleObject(std::string_view bytes,
                               const base::Result<base::json::FirstValue>& first,
                               std::string_view invalid_prefix, std::string_view second_value,
                               const std::function<base::Error(const base::json::Value&)>& read);

// Lists of replacements and bindings; null for an empty list.
base::json::Value ReplacementsJSON(const std::vector<mode::Replacement>& list);
base::json::Value AppBindingsJSON(const std::vector<mode::AppBinding>& list);

// A package's mode with every key, empty lists as null; `with_private` off for export files.
base::json::Value PackageWebModeJSON(const WebMode& m, bool with_private);

// The mode keys; "private" is accepted (and read) wherever a package's mode is.
void ReadPackageWebMode(base::json::ObjectReader& r, WebMode& m);

void ReadReplacements(base::json::ObjectReader& r, std::vector<mode::Replacement>& out);
void ReadAppBindings(base::json::ObjectReader& r, std::string_view key,
                     std::vector<mode::AppBinding>& out);

}  // namespace talvor::config
