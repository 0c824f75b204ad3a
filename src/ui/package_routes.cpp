/*
 * Serves the settings page's routes for moving settings, rule packages and mode packages in and
 * out of the app. Each handler decodes a strict JSON body through SettingsServer::decodeJSON, then
 * calls a config function to build, preview or change data. It answers with JSON, or with a plain
 * error text and a status code. Exports build their bytes before SaveExportToChosenFile opens a
 * save dialog, so a refused manifest never shows a dialog. Package list changes go through
 * ChangeRulePackages or ChangeModePackages. These run a list transform inside the manager's
 * update, so a transform refusal answers 400 and a storage failure answers 500.
 */
#include "ui/package_routes.h"

#include "base/strings.h"
#include "config/manager.h"
#include "config/mode_packages.h"
#include "config/package_json.h"
#include "config/portable.h"
#include "config/rule_packages.h"
#include "mode/json.h"
#include "ui/export_save.h"
#include "ui/route_json.h"
#include "ui/settings_server.h"

namespace talvor::ui {
namespace {

using base::json::ObjectReader;
using base::json::Value;

// Decoded body of the preview routes: the pasted file text and, for mode packages only, whether
// app bindings that conflict should move to the package.
struct ContentBody {
  std::string content;
  bool transfer = false;
};

// Builds a decode target that reads `content`, and reads `transfer_conflicting_bindings` only when
// with_transfer is set. A key that is not read is refused as unknown, as the tests show, so rule
// and config previews reject the transfer key. The lambda keeps a reference to body, so body must
// outlive the decode call.
localapi::JSONTarget ContentTarget(std::string_view type_name, ContentBody& body,
                                   bool with_transfer) {
  return {type_name, [&body, with_transfer](ObjectReader& r) {
            r.Field("content", body.content);
            if (with_transfer) r.Field("transfer_conflicting_bindings", body.transfer);
          }};
}

// Manifest identity fields that the rule package and mode package export requests share.
struct Identity {
  std::string id, name, author, description, version;
};

void ReadIdentity(ObjectReader& r, Identity& out) {
  r.Field("id", out.id);
  r.Field("name", out.name);
  r.Field("author", out.author);
  r.Field("description", out.description);
  r.Field("version", out.version);
}

// Decodes a body that holds only `enabled`. When it returns false, decodeJSON has already written
// the error answer, so callers just return.
bool ReadEnabled(const SettingsServer& s, localapi::Response& w, const localapi::Request& r,
                 std::string_view type_name, bool& enabled) {
  return s.decodeJSON(w, r, {type_name, [&enabled](ObjectReader& o) {
                               o.Field("enabled", enabled);
                             }});
}

// Default file name offered by the save dialog. For example, id "dev-words" gives
// "dev-words.json", while an empty or all-space id gives fallback plus ".json". A non-empty id is
// used untrimmed.
std::string ExportFileName(std::string_view id, std::string_view fallback) {
  return std::string(base::TrimSpace(id).empty() ? fallback : id) + ".json";
}

// Stores a change of the rule package list: the change's own refusal answers 400, a failure to
// store 500, success the list read again.
void ChangeRulePackages(SettingsServer& s, localapi::Response& w,
                        const config::Manager::RulePackagesChange& change) {
  // Holds the transform's own error, so the status can tell a refused change apart from a failed
  // store; UpdateRulePackages reports both through err.
  base::Error refused;
  base::Error err = s.cfg().UpdateRulePackages(
      [&](const std::vector<config::RulePackage>& list)
          -> base::Result<std::vector<config::RulePackage>> {
        auto next = change(list);
        if (!next.ok()) refused = next.error();
        return next;
      });
  // If the transform refused, the client asked for a bad change (400); otherwise err came from
  // storing the list (500). Both answers carry err's text.
  if (err) return localapi::WriteError(w, refused ? 400 : 500, err.message());
  Value v = Value::object();
  // The list is read again after the store. An empty list becomes null, as in the test where
  // removing the last package answers {"rule_packages":null}.
  v["rule_packages"] = RecordListOrNull(s.cfg().RulePackages());
  localapi::WriteJSON(w, v);
}

// Common answer shape for mode package changes: a config document plus the community package
// states read again from the manager; the caller chooses which config to send.
void WriteModePackages(SettingsServer& s, localapi::Response& w, Value config) {
  Value v = Value::object();
  v["config"] = std::move(config);
  v["mode_packages"] = RecordListOrNull(s.cfg().CommunityModePackageStates());
  localapi::WriteJSON(w, v);
}

void ChangeModePackages(SettingsServer& s, localapi::Response& w,
                        const config::Manager::ModePackagesChange& change) {
  // Same split as in ChangeRulePackages: `refused` is set only by the transform, so a refusal
  // answers 400 and any other update error answers 500.
  base::Error refused;
  base::Error err = s.cfg().UpdateModePackages(
      [&](const std::vector<config::CommunityModePackage>& list)
          -> base::Result<std::vector<config::CommunityModePackage>> {
        auto next = change(list);
        if (!next.ok()) refused = next.error();
        return next;
      });
  if (err) return localapi::WriteError(w, refused ? 400 : 500, err.message());
  // A plain list change sends EmptyWebConfigJSON rather than the stored config; the test compares
  // it with a golden empty settings document.
  WriteModePackages(s, w, EmptyWebConfigJSON());
}

}  // namespace

// The request is never read, so any body is accepted. The export is stamped with the server's
// clock, and a serialization failure answers 500 before any dialog opens.
void handleSaveConfigExport(SettingsServer& s, localapi::Request&, localapi::Response& w) {
  const config::PortableExport exp = config::BuildPortableExport(s.cfg().WebConfig(), s.currentTime());
  auto bytes = exp.JSON();
  if (!bytes.ok()) {
    return localapi::WriteError(w, 500, "build export failed: " + bytes.error().message());
  }
  // Cancellation, dialog failure and write failure answers all come from SaveExportToChosenFile,
  // as the tests exercise with this route.
  SaveExportToChosenFile(s, w, *bytes,
                         {"talvor-settings-export.json", "Save Talvor settings export",
                          "write export failed: "});
}

// Parses pasted export text with PortablePreview. Any parse or check failure is treated as the
// client's error (400), for example when the content is a JSON array.
void handlePreviewConfigImport(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  ContentBody body;
  if (!s.decodeJSON(w, r, ContentTarget("ui.configImportPreviewRequest", body, false))) return;
  auto preview = s.cfg().PortablePreview(body.content);
  if (!preview.ok()) return localapi::WriteError(w, 400, preview.error().message());
  localapi::WriteJSON(w, config::ToJSON(*preview));
}

void handleApplyConfigImport(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  config::WebConfig imported;
  std::vector<std::string> sections;
  if (!s.decodeJSON(w, r, {"ui.configImportApplyRequest", [&](ObjectReader& o) {
                             // The import arrives as a full config.WebConfig object under
                             // `config`, so one field of the wrong type fails the whole decode.
                             ObjectReader c = o.Object("config", "config.WebConfig");
                             config::ReadWebConfig(c, imported);
                             o.Field("sections", sections);
                           }})) {
    return;
  }
  config::Manager& cfg = s.cfg();
  // Only the listed sections are taken from the import. An empty list is refused here with 400
  // before anything is written, and the test checks the file stays unchanged.
  auto merged = config::ApplyPortableSections(cfg.WebConfig(), imported, sections);
  if (!merged.ok()) return localapi::WriteError(w, 400, merged.error().message());
  if (base::Error err = cfg.WriteWebConfig(*merged)) {
    return localapi::WriteError(w, 500, err.message());
  }
  // The config is read back after the write, so both the answer and the credential followup
  // reflect what was actually stored.
  const config::WebConfig now = cfg.WebConfig();
  const config::PortableCredentialFollowup followup = cfg.PortableCredentialFollowup(now);
  Value v = Value::object();
  v["config"] = config::ToJSON(now);
  v["credential_followup"] = config::ToJSON(followup);
  if (followup.required) {
    // The page opens its LLM view and says why.
    v["navigate_to_section"] = "llm";
    // banner_message is added only when the followup carries text; an empty message leaves the key
    // out.
    if (!followup.message.empty()) v["banner_message"] = followup.message;
  }
  localapi::WriteJSON(w, v);
}

// Exports the stored vocabulary and replacements as a rule package, under the identity fields the
// request gives.
void handleSaveRulePackageExport(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  Identity id;
  if (!s.decodeJSON(w, r, {"ui.rulePackageExportRequest",
                           [&id](ObjectReader& o) { ReadIdentity(o, id); }})) {
    return;
  }
  const config::WebConfig doc = s.cfg().WebConfig();
  const config::RulePackageManifest manifest{.id = id.id,
                                             .name = id.name,
                                             .author = id.author,
                                             .description = id.description,
                                             .version = id.version,
                                             .vocabulary = doc.vocabulary,
                                             .replacements = doc.replacements};
  // The manifest is checked here. A refusal, such as a missing name, answers 400 and returns
  // before any dialog, so the dialog is never called.
  auto built = config::BuildRulePackageExport(manifest, s.currentTime());
  if (!built.ok()) return localapi::WriteError(w, 400, built.error().message());
  auto bytes = built->JSON();
  if (!bytes.ok()) {
    return localapi::WriteError(w, 500,
                                "build rule package export failed: " + bytes.error().message());
  }
  // The default name uses the id the built package carries, not the raw request field.
  const std::string name = ExportFileName(built->package.id, "talvor-rule-package");
  SaveExportToChosenFile(s, w, *bytes,
                         {name, "Save Talvor rule package", "write rule package export failed: "});
}

void handlePreviewRulePackageImport(SettingsServer& s, localapi::Request& r,
                                    localapi::Response& w) {
  ContentBody body;
  if (!s.decodeJSON(w, r, ContentTarget("ui.rulePackageImportPreviewRequest", body, false))) {
    return;
  }
  // The preview checks the pasted package against the installed list. Its result names an action,
  // which is "install" when nothing matches.
  auto preview = config::PreviewRulePackageImport(body.content, s.cfg().RulePackages());
  if (!preview.ok()) return localapi::WriteError(w, 400, preview.error().message());
  localapi::WriteJSON(w, config::ToJSON(*preview));
}

void handleInstallRulePackage(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  config::RulePackage pkg;
  // The package object comes back as the page got it from preview, and only its manifest is passed
  // to InstallRulePackage, through ManifestOf.
  if (!s.decodeJSON(w, r, {"ui.rulePackageInstallRequest", [&pkg](ObjectReader& o) {
                             ObjectReader p = o.Object("package", "config.RulePackage");
                             config::ReadRulePackage(p, pkg);
                           }})) {
    return;
  }
  // The transform runs inside UpdateRulePackages, so it sees the list as it is at store time, not
  // as it was when the preview ran.
  ChangeRulePackages(s, w, [&pkg](const std::vector<config::RulePackage>& list) {
    return config::InstallRulePackage(list, config::ManifestOf(pkg), true);
  });
}

void handleToggleRulePackage(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  bool enabled = false;
  if (!ReadEnabled(s, w, r, "ui.rulePackageToggleRequest", enabled)) return;
  // The body is decoded before the id is read, so a bad body answers 400 whatever the id is.
  const std::string id = r.Param("id");
  ChangeRulePackages(s, w, [&](const std::vector<config::RulePackage>& list) {
    return config::SetRulePackageEnabled(list, id, enabled);
  });
}

// Deleting an unknown id is refused by DeleteRulePackage, so it answers 400 with that message, as
// the test shows for "other".
void handleDeleteRulePackage(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  const std::string id = r.Param("id");
  ChangeRulePackages(s, w, [&id](const std::vector<config::RulePackage>& list) {
    return config::DeleteRulePackage(list, id);
  });
}

// Exports a mode taken from the request body, not from the stored config, wrapped in a community
// mode package manifest.
void handleSaveModePackageExport(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  Identity id;
  config::WebMode mode;
  if (!s.decodeJSON(w, r, {"ui.modePackageExportRequest", [&](ObjectReader& o) {
                             ReadIdentity(o, id);
                             ObjectReader m = o.Object("mode", "config.WebMode");
                             config::ReadPackageWebMode(m, mode);
                           }})) {
    return;
  }
  const config::CommunityModeManifest manifest{.id = id.id,
                                               .name = id.name,
                                               .author = id.author,
                                               .description = id.description,
                                               .version = id.version,
                                               .mode = mode};
  // The clock comes first and the manifest second, the reverse of BuildRulePackageExport; a
  // manifest refusal answers 400 before any dialog.
  auto built = config::BuildCommunityModeExport(s.currentTime(), manifest);
  if (!built.ok()) return localapi::WriteError(w, 400, built.error().message());
  auto bytes = built->JSON();
  if (!bytes.ok()) {
    return localapi::WriteError(w, 500,
                                "build mode package export failed: " + bytes.error().message());
  }
  // As with rule packages, the default name uses the built package's id, or the fallback when that
  // id is blank.
  const std::string name = ExportFileName(built->package.id, "talvor-mode-package");
  SaveExportToChosenFile(s, w, *bytes,
                         {name, "Save Talvor mode package", "write mode package export failed: "});
}

void handlePreviewModePackageImport(SettingsServer& s, localapi::Request& r,
                                    localapi::Response& w) {
  ContentBody body;
  if (!s.decodeJSON(w, r, ContentTarget("ui.modePackageImportPreviewRequest", body, true))) {
    return;
  }
  // The preview sees the installed packages, the local modes and the transfer choice, so it can
  // check binding conflicts against the local modes.
  auto preview = config::PreviewCommunityModeImportWithOptions(
      body.content, s.cfg().ModePackages(), s.cfg().LocalModes(), body.transfer);
  if (!preview.ok()) return localapi::WriteError(w, 400, preview.error().message());
  localapi::WriteJSON(w, config::ToJSON(*preview));
}

void handleInstallModePackage(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  config::CommunityModePackage pkg;
  bool transfer = false;
  if (!s.decodeJSON(w, r, {"ui.modePackageInstallRequest", [&](ObjectReader& o) {
                             // The package object is decoded whole, so an unknown key inside it,
                             // such as "surprise" in the tests, refuses the request.
                             ObjectReader p = o.Object("package", "config.CommunityModePackage");
                             config::ReadCommunityModePackage(p, pkg);
                             o.Field("transfer_conflicting_bindings", transfer);
                           }})) {
    return;
  }
  config::Manager& cfg = s.cfg();
  // A package the list refuses is the request's fault; the manager checks again under its lock.
  if (auto checked = config::InstallCommunityModePackage(cfg.ModePackages(), pkg); !checked.ok()) {
    return localapi::WriteError(w, 400, checked.error().message());
  }
  // Bindings move and the package is stored together, or neither happens.
  if (base::Error err = cfg.InstallModePackage(pkg, transfer)) {
    return localapi::WriteError(w, 500, err.message());
  }
  // Sends the stored config rather than an empty one, since a transfer moves app bindings out of
  // local modes; the test checks that the local binding is gone.
  WriteModePackages(s, w, config::ToJSON(cfg.WebConfig()));
}

void handleToggleModePackage(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  bool enabled = false;
  // An unknown `id` is left to SetCommunityModePackageEnabled; its refusal answers 400 through
  // ChangeModePackages.
  if (!ReadEnabled(s, w, r, "ui.modePackageToggleRequest", enabled)) return;
  const std::string id = r.Param("id");
  ChangeModePackages(s, w, [&](const std::vector<config::CommunityModePackage>& list) {
    return config::SetCommunityModePackageEnabled(list, id, enabled);
  });
}

void handleUpdateModePackageActivation(SettingsServer& s, localapi::Request& r,
                                       localapi::Response& w) {
  std::vector<mode::AppBinding> apps;
  if (!s.decodeJSON(w, r, {"ui.modePackageActivationRequest", [&apps](ObjectReader& o) {
                             // Each element of `apps` is read as a config.AppBinding record; the
                             // list replaces the package's whole override.
                             o.Records("apps", "config.AppBinding", apps,
                                       [](ObjectReader& item, mode::AppBinding& b) {
                                         mode::ReadAppBinding(item, b);
                                       });
                           }})) {
    return;
  }
  const std::string id = r.Param("id");
  ChangeModePackages(s, w, [&](const std::vector<config::CommunityModePackage>& list) {
    return config::SetCommunityModePackageActivationOverride(list, id, apps);
  });
}

void handleResetModePackageActivation(SettingsServer& s, localapi::Request& r,
                                      localapi::Response& w) {
  const std::string id = r.Param("id");
  ChangeModePackages(s, w, [&id](const std::vector<config::CommunityModePackage>& list) {
    // A reset stores an empty override list through the same transform that the update route uses.
    return config::SetCommunityModePackageActivationOverride(list, id, {});
  });
}

void handleDeleteModePackage(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  const std::string id = r.Param("id");
  // An unknown id is refused by the transform and answers 400, as the test shows for "nope".
  ChangeModePackages(s, w, [&id](const std::vector<config::CommunityModePackage>& list) {
    return config::DeleteCommunityModePackage(list, id);
  });
}

}  // namespace talvor::ui
