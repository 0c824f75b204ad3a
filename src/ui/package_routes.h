/*
 * Declares the route handlers for portable settings, rule packages and mode packages. All share
 * one signature: the settings server whose config manager they use, the request, and the response
 * they write JSON or an error into.
 */
#pragma once

// Portable settings (export, preview, apply), rule packages and mode packages: export to a
// chosen file, preview, install, enable or disable, activation overrides and removal.

#include "localapi/http_types.h"

namespace talvor::ui {

// A forward declaration is enough, since handlers take the server only by reference.
class SettingsServer;

// Export writes the current settings to a file the user picks. Preview takes pasted export text,
// and apply merges only the sections the request selects.
void handleSaveConfigExport(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handlePreviewConfigImport(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleApplyConfigImport(SettingsServer& s, localapi::Request& r, localapi::Response& w);

// Toggle and delete take the package id from the `id` path parameter.
void handleSaveRulePackageExport(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handlePreviewRulePackageImport(SettingsServer& s, localapi::Request& r,
                                    localapi::Response& w);
void handleInstallRulePackage(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleToggleRulePackage(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleDeleteRulePackage(SettingsServer& s, localapi::Request& r, localapi::Response& w);

// Besides export, preview, install, toggle and delete, the activation handlers replace a package's
// override app list, or clear it to reset it.
void handleSaveModePackageExport(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handlePreviewModePackageImport(SettingsServer& s, localapi::Request& r,
                                    localapi::Response& w);
void handleInstallModePackage(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleToggleModePackage(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleUpdateModePackageActivation(SettingsServer& s, localapi::Request& r,
                                       localapi::Response& w);
void handleResetModePackageActivation(SettingsServer& s, localapi::Request& r,
                                      localapi::Response& w);
void handleDeleteModePackage(SettingsServer& s, localapi::Request& r, localapi::Response& w);

}  // namespace talvor::ui
