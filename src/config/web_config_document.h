#pragma once

// config.yaml as the settings page's writer makes it: a fresh document in the program's own
// form (fixed key order, section comments, prompts as literal blocks), never an edit of the
// user's file.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/settings.h"
#include "config/web_config.h"
#include "config/yaml_emit.h"

namespace talvor::config {

// The record as the manager hands it to the page: keys never included, credential statuses
// left for the caller, every list a fresh copy. `data_dir` gives logs_dir.
WebConfig WebConfigFromSettings(const Raw& cfg, std::string_view data_dir);

// The settings the written file is to hold: the record's values (validated already), with
// models_dir, the custom provider ids and, when the record leaves logging unset, the logging
// values taken from `current` (the file as it stands, decoded without defaults).
Raw SettingsToWrite(const WebConfig& cfg, const Raw& current,
                    const std::vector<WebProviderEntry>& providers,
                    bool keep_legacy_rule_packages);

// The document of `out`, keys in schema order; empty, zero and absent optional values are left
// out except where a key must be present to keep its meaning (an empty toggle_recording
// unbinds the toggle, an empty api_key is the program's own form).
YamlNode SettingsDocument(const Raw& out);

// Head comments on the root's sections: "# General", "# LLM Cleanup", "# Hotkeys", "# Modes",
// "# Global Cleanup". A root that is not a mapping is left as it is.
void WithSectionComments(YamlNode& root);

// The commented document as text, checked to read back as the same document before anything
// is written: "config: marshal for WriteWebConfig: ..." otherwise.
base::Result<std::string> EncodeSettingsDocument(const Raw& out);

}  // namespace talvor::config
