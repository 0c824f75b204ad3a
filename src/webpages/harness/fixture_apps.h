#pragma once

// Application bundles in the harness's HOME for the settings page's application pickers.

#include <string>

#include "base/result.h"

namespace talvor::webharness {

// <home>/Applications gets Notes.app (com.example.notes) and Browser.app (org.example.browser),
// each with an icon drawn here in a colour of its own (Notes: a red disc, Browser: a blue one,
// on transparent ground), and Mail.app (com.example.mail) without an icon. Returns the root.
base::Result<std::string> WriteFixtureApps(const std::string& home);

}  // namespace talvor::webharness
