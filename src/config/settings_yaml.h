#pragma once

// Reading config.yaml onto a settings record.

#include <string_view>

#include "base/error.h"
#include "config/settings.h"

namespace talvor::config {

// Decodes the YAML text onto cfg, which holds the values that absent keys keep (the defaults
// template, or an empty record). Keys the schema does not know are ignored.
//
// - A null value (`key:` or `key: ~`) keeps the value already there for texts, numbers,
//   booleans and records, and clears lists and optional booleans. `""` clears a text.
// - Any scalar decodes into a text as written (`language: no` gives "no").
// - Booleans are true/false and the older yes/no/on/off forms; integers are plain numbers (a
//   quoted "120" is a text and is refused for an integer key).
// - A key given twice in one mapping, a type mismatch or malformed YAML is an error; the
//   mismatches are all reported, each with its line and key. Only the first document is read.
//
// On error cfg may be partly decoded; callers decode onto a copy they throw away.
base::Error DecodeSettingsYAML(std::string_view text, Raw& cfg);

}  // namespace talvor::config
