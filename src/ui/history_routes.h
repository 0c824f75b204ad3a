#pragma once

// The history routes: listing with filters and paging, usage statistics, exports, status,
// deletes, comparison, related entries and collections, rule previews and reprocessing.

#include "localapi/http_types.h"

namespace talvor::ui {

class SettingsServer;

void handleGetHistory(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleGetHistoryUsage(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleExportHistory(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleSaveHistoryExport(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleGetHistoryStatus(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleDeleteHistory(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleDeleteHistoryEntry(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleGetHistoryComparison(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleGetRelatedHistory(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleGetSemanticRelatedHistory(SettingsServer& s, localapi::Request& r,
                                     localapi::Response& w);
void handleGetCollectionSuggestions(SettingsServer& s, localapi::Request& r,
                                    localapi::Response& w);
void handlePreviewHistoryCollectionRules(SettingsServer& s, localapi::Request& r,
                                         localapi::Response& w);
void handleApplyHistoryCollectionRules(SettingsServer& s, localapi::Request& r,
                                       localapi::Response& w);
void handleReprocessHistory(SettingsServer& s, localapi::Request& r, localapi::Response& w);

// 503 with the service's history message when it has no log; true when it has one.
bool RequireHistory(const SettingsServer& s, localapi::Response& w);

}  // namespace talvor::ui
