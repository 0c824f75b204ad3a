#pragma once

// Collections and collection rules: listing, creating, changing and deleting collections,
// their items, relations and semantic profile, the collections export file, and the rules.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "localapi/http_types.h"

namespace talvor::ui {

class SettingsServer;

void handleListCollections(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleCreateCollection(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleReviewInbox(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleSaveCollectionsExport(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleUpdateCollection(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleDeleteCollection(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleGetCollectionItems(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleAddCollectionItems(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleRemoveCollectionItems(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleGetCollectionSummary(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleGenerateCollectionSummary(SettingsServer& s, localapi::Request& r,
                                     localapi::Response& w);
void handleGetRelatedCollections(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleGetCollectionSemanticProfile(SettingsServer& s, localapi::Request& r,
                                        localapi::Response& w);
void handleListCollectionRules(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleCreateCollectionRule(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleUpdateCollectionRule(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleDeleteCollectionRule(SettingsServer& s, localapi::Request& r, localapi::Response& w);

// Inbox review sizes: the default and the most one review looks at.
inline constexpr int kDefaultInboxReviewItems = 10;
inline constexpr int kMaxInboxReviewItems = 25;
// Entries a generated collection summary reads.
inline constexpr int kCollectionSummaryEntries = 50;

inline constexpr std::string_view kRuleDetailsInvalid =
    "Rule details are not valid. Choose a rule type and fill in its fields.";

// Trimmed and lower-cased, character by character: a-z, digits, "-" and "_" kept, every other
// character one "-"; hyphens at both ends removed; "collection" when nothing is left.
std::string safeExportFilenamePart(std::string_view text);
// The rule settings as compact JSON with sorted keys: absent, null or a blank text give "{}"; an
// object, or a text holding one, is written back; anything else fails.
base::Result<std::string> normalizeCollectionRuleConfig(const base::json::Value* value);
// A rule error as a sentence for the user.
std::string collectionRuleErrorMessage(const base::Error& err);

struct CollectionsExport {
  base::json::Value document;
  std::string default_name;
};
// The export document of a scope ("all", or "collection" with an id) and its file name.
base::Result<CollectionsExport> buildCollectionsExport(const SettingsServer& s,
                                                       std::string_view scope,
                                                       std::string_view collection_id);

}  // namespace talvor::ui
