/*
 * Exercises the package and portable settings routes end to end through the RoutesTest fixture. A
 * fake save dialog is primed with the path or error it will answer, Call sends a request, and
 * results are checked in the response, on disk and in the manager. Each package test runs export,
 * preview, install, toggle and removal in order against the same stored state. Other tests cover
 * dialog outcomes, a platform with no dialog program, and a failed install that must leave
 * bindings in place. The last test covers bodies refused for size, unknown keys or wrong types.
 */
#include "ui/package_routes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/portable.h"
#include "testing/fake_runner.h"
#include "testing/files.h"
#include "testing/source_path.h"
#include "ui/routes_fixture.h"

namespace talvor::ui {
namespace {

using routetest::RoutesTest;
using talvor::testing::ModeOf;
using talvor::testing::ReadAll;

class PackageRoutesTest : public RoutesTest {
 protected:
  void SetUp() override {
    RoutesTest::SetUp();
    // A writable place for exports. A path under a missing subdirectory of it is used later to
    // force a write failure.
    out_dir_ = manager_->Dir() + "/exports";
    std::filesystem::create_directories(out_dir_);
  }
  std::string Body(const base::json::Value& v) { return base::json::Marshal(v).value(); }
  // The transfer key is added only when true, so by default the body holds `content` alone.
  std::string ContentBody(const std::string& content, bool transfer = false) {
    base::json::Value v = base::json::Value::object();
    v["content"] = content;
    if (transfer) v["transfer_conflicting_bindings"] = true;
    return Body(v);
  }
  // Saves through the export route into out_dir_ and returns the file's text.
  std::string ExportTo(const std::string& route, const std::string& body,
                       const std::string& name) {
    const std::string path = out_dir_ + "/" + name;
    // The fake dialog must be primed before Call, since the route consults it during the request;
    // the route then answers with the chosen path.
    dialog_.Answer(path);
    auto got = Call("POST", route, body);
    EXPECT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(JSONOf(got), base::json::Value::parse(R"({"path":")" + path + R"("})"));
    return ReadAll(path);
  }
  // Bundle ids bound to the local mode with this id, in order. The result is empty when the mode
  // is absent or has no apps.
  std::vector<std::string> LocalModeApps(std::string_view mode_id) {
    std::vector<std::string> out;
    for (const mode::Mode& m : manager_->LocalModes()) {
      if (m.id != mode_id) continue;
      for (const mode::AppBinding& a : m.apps) out.push_back(a.bundle_id);
    }
    return out;
  }
  // A local mode bound to an application, and a mode package export whose mode wants it too.
  std::string BoundModeAndItsPackageFile() {
    WriteSettings([](config::WebConfig& c) {
      mode::AppBinding zoom;
      zoom.bundle_id = "com.zoom";
      c.modes.push_back({.id = "notes", .name = "Notes", .apps = {zoom}});
    });
    // The package's mode binds the same bundle id as the local mode "notes", so installing it
    // produces a binding conflict.
    base::json::Value req = base::json::Value::parse(
        R"({"id":"meet","name":"Meet","author":"","description":"","version":"1.0.0",
            "mode":{"name":"Meeting","apps":[{"bundle_id":"com.zoom"}]}})");
    return ExportTo("/mode-packages/export/save", Body(req), "meet.json");
  }

  std::string out_dir_;
};

TEST_F(PackageRoutesTest, SettingsExportGoesToTheChosenFile) {
  Start();
  // The body is arbitrary text, which shows that the settings export route does not read it.
  const std::string text = ExportTo("/config/export/save", "whatever the page sends", "s.json");
  EXPECT_EQ(ModeOf(out_dir_ + "/s.json"), 0644);
  const auto doc = base::json::Value::parse(text);
  EXPECT_EQ(doc["exported_at"], "2025-10-09T08:53:20Z");
  EXPECT_EQ(doc["app"]["name"], "Talvor");
  ASSERT_EQ(dialog_.calls().size(), 1u);
  EXPECT_EQ(dialog_.calls()[0].default_name, "talvor-settings-export.json");
  EXPECT_EQ(dialog_.calls()[0].prompt, "Save Talvor settings export");

  // A canceled dialog is not an error: the route answers 200 with an empty path and canceled true,
  // even when the cancel error is wrapped.
  dialog_.Answer(base::Error(errSaveDialogCanceled));
  auto canceled = Call("POST", "/config/export/save");
  EXPECT_EQ(canceled.status, 200);
  EXPECT_EQ(canceled.body, "{\"path\":\"\",\"canceled\":true}\n");

  dialog_.Answer(base::Wrap(errSaveDialogCanceled, "zenity"));
  EXPECT_EQ(Call("POST", "/config/export/save").body, "{\"path\":\"\",\"canceled\":true}\n");

  // Any other dialog error answers 400 with its own text.
  dialog_.Answer(base::NewError("save dialog failed: no display"));
  auto failed = Call("POST", "/config/export/save");
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.body, "save dialog failed: no display\n");

  // A chosen path in a missing directory fails to open, so the route answers 500 with the write
  // prefix. The listing then shows that no stray file appeared beside s.json.
  dialog_.Answer(out_dir_ + "/missing/s.json");
  auto unwritable = Call("POST", "/config/export/save");
  EXPECT_EQ(unwritable.status, 500);
  EXPECT_EQ(unwritable.body.rfind("write export failed: open " + out_dir_ + "/missing/s.json", 0),
            0u)
      << unwritable.body;
  EXPECT_EQ(talvor::testing::ListDir(out_dir_), (std::vector<std::string>{"s.json"}));
}

TEST_F(PackageRoutesTest, WithoutADialogSavingIsNotSupported) {
  Start();
  // Restarts the server with dialogs backed by a runner that has no programs, so saving reports
  // that it is unsupported.
  server_->Stop();
  // The system's dialogs on a machine with no dialog program.
  talvor::testing::FakeRunner bare;
  SystemDialogs none(bare);
  options_.desktop.dialogs = &none;
  auto s = StartSettingsServer(*manager_, nullptr, std::nullopt, options_);
  ASSERT_TRUE(s.ok());
  server_ = std::move(s).value();
  ASSERT_FALSE(server_->OpenWindow());
  settings_token_ = window_.token();
  auto got = Call("POST", "/config/export/save");
  EXPECT_EQ(got.status, 400);
  EXPECT_EQ(got.body, "save dialog failed: not supported on this platform\n");
  server_->Stop();
  server_.reset();
}

TEST_F(PackageRoutesTest, SettingsImportPreviewAndApply) {
  WriteSettings([](config::WebConfig& c) { c.llm_backend = "openai"; c.prompt = "Imported."; });
  Start();
  // The export is taken while the llm backend is set, then local settings are changed, so the
  // preview and apply steps have something to differ on.
  const std::string file = ExportTo("/config/export/save", "", "s.json");
  WriteSettings([](config::WebConfig& c) { c.llm_backend = "none"; c.prompt = "Local."; });

  auto preview = Call("POST", "/config/import/preview", ContentBody(file));
  ASSERT_EQ(preview.status, 200) << preview.body;
  const auto p = JSONOf(preview);
  EXPECT_EQ(p["config"]["llm_backend"], "openai");

  // A JSON array is not an export, so the preview answers 400.
  auto bad = Call("POST", "/config/import/preview", ContentBody("[1]"));
  EXPECT_EQ(bad.status, 400);

  const std::string before = ReadAll(config_path_);
  base::json::Value apply = base::json::Value::object();
  apply["config"] = p["config"];
  apply["sections"] = base::json::Value::array();
  // An empty section list is refused, and the config file stays the same byte for byte.
  auto none = Call("POST", "/config/import/apply", Body(apply));
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.body, "at least one import section must be selected\n");
  EXPECT_EQ(ReadAll(config_path_), before);

  // Applying only the llm section switches the backend and makes the credential followup required.
  apply["sections"] = base::json::Value::parse(R"(["llm"])");
  auto applied = Call("POST", "/config/import/apply", Body(apply));
  ASSERT_EQ(applied.status, 200) << applied.body;
  const auto a = JSONOf(applied);
  EXPECT_EQ(a["config"]["llm_backend"], "openai");
  EXPECT_EQ(manager_->LLMBackend(), "openai");
  EXPECT_EQ(a["credential_followup"]["required"], true);
  // The key does not travel with the file: the page is sent to the LLM view to enter it.
  EXPECT_EQ(a["navigate_to_section"], "llm");
  EXPECT_EQ(a["banner_message"], std::string(config::kPortableKeychainFollowup));

  // With the backend reset and only general applied, no followup is needed, so neither navigation
  // key is sent.
  apply["sections"] = base::json::Value::parse(R"(["general"])");
  WriteSettings([](config::WebConfig& c) { c.llm_backend = "none"; });
  const auto general = JSONOf(Call("POST", "/config/import/apply", Body(apply)));
  EXPECT_EQ(general["credential_followup"]["required"], false);
  EXPECT_FALSE(general.contains("navigate_to_section"));
  EXPECT_FALSE(general.contains("banner_message"));
}

TEST_F(PackageRoutesTest, ARulePackageFromExportToRemoval) {
  WriteSettings([](config::WebConfig& c) { c.vocabulary = {"Kubernetes", "gRPC"}; });
  Start();
  // The vocabulary set before the export has to end up in the package file.
  const std::string file = ExportTo(
      "/rule-packages/export/save",
      R"({"id":"dev-words","name":"Dev words","author":"me","description":"","version":"1.0.0"})",
      "dev.json");
  ASSERT_EQ(dialog_.calls().size(), 1u);
  // The default file name comes from the package id, not from the name typed into the dialog.
  EXPECT_EQ(dialog_.calls()[0].default_name, "dev-words.json");
  EXPECT_EQ(dialog_.calls()[0].prompt, "Save Talvor rule package");
  EXPECT_EQ(base::json::Value::parse(file)["package"]["vocabulary"],
            base::json::Value::parse(R"(["Kubernetes","gRPC"])"));

  // Refused by the manager before any dialog opens.
  auto refused = Call("POST", "/rule-packages/export/save", R"({"id":"x"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "rule package name is required\n");
  EXPECT_EQ(dialog_.calls().size(), 1u);

  // The exported file previews as a fresh install, since nothing is installed yet.
  auto preview = Call("POST", "/rule-packages/import/preview", ContentBody(file));
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(JSONOf(preview)["action"], "install");

  base::json::Value install = base::json::Value::object();
  // Install takes the package object straight from the exported file.
  install["package"] = base::json::Value::parse(file)["package"];
  auto installed = Call("POST", "/rule-packages/install", Body(install));
  ASSERT_EQ(installed.status, 200) << installed.body;
  const auto list = JSONOf(installed)["rule_packages"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], "dev-words");
  EXPECT_EQ(list[0]["enabled"], true);

  auto off = Call("POST", "/rule-packages/dev-words/toggle", R"({"enabled":false})");
  ASSERT_EQ(off.status, 200) << off.body;
  EXPECT_EQ(JSONOf(off)["rule_packages"][0]["enabled"], false);
  EXPECT_FALSE(manager_->RulePackages()[0].enabled);

  // An unknown id answers 400 with the transform's message.
  auto missing = Call("DELETE", "/rule-packages/other");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "rule package \"other\" not found\n");

  auto removed = Call("DELETE", "/rule-packages/dev-words");
  ASSERT_EQ(removed.status, 200) << removed.body;
  // Once the last package is removed, the list marshals as null.
  EXPECT_EQ(removed.body, "{\"rule_packages\":null}\n");
}

TEST_F(PackageRoutesTest, AModePackageFromExportToRemoval) {
  Start();
  const std::string file = BoundModeAndItsPackageFile();
  EXPECT_EQ(dialog_.calls().back().default_name, "meet.json");
  EXPECT_EQ(dialog_.calls().back().prompt, "Save Talvor mode package");

  // This preview passes the transfer flag that only the mode package route reads.
  auto preview = Call("POST", "/mode-packages/import/preview", ContentBody(file, true));
  ASSERT_EQ(preview.status, 200) << preview.body;

  base::json::Value install = base::json::Value::object();
  install["package"] = base::json::Value::parse(file)["package"];
  install["transfer_conflicting_bindings"] = true;
  auto installed = Call("POST", "/mode-packages/install", Body(install));
  ASSERT_EQ(installed.status, 200) << installed.body;
  const auto after = JSONOf(installed);
  // With a transfer, the answer carries the stored config, which must match the manager's own.
  EXPECT_EQ(after["config"], base::json::Value::parse(base::json::Marshal(
                                 config::ToJSON(manager_->WebConfig())).value()));
  EXPECT_EQ(after["mode_packages"][0]["id"], "meet") << after["mode_packages"].dump();
  EXPECT_TRUE(LocalModeApps("notes").empty());  // the binding moved to the package

  // After a plain toggle, the answer's config is the empty document, which is checked against a
  // golden file.
  const std::string golden =
      ReadAll(talvor::testing::SourceDirOf(__FILE__) + "/testdata/empty-settings-document.json");
  auto toggled = Call("POST", "/mode-packages/meet/toggle", R"({"enabled":false})");
  ASSERT_EQ(toggled.status, 200) << toggled.body;
  EXPECT_EQ(base::json::Marshal(JSONOf(toggled)["config"]).value() + "\n", golden);
  EXPECT_FALSE(manager_->ModePackages()[0].enabled);

  // The activation override is first replaced with one app, then cleared by DELETE on the same
  // path.
  auto bound = Call("POST", "/mode-packages/meet/activation",
                    R"({"apps":[{"bundle_id":"com.slack"}]})");
  ASSERT_EQ(bound.status, 200) << bound.body;
  ASSERT_EQ(manager_->ModePackages()[0].activation_override_apps.size(), 1u);
  EXPECT_EQ(manager_->ModePackages()[0].activation_override_apps[0].bundle_id, "com.slack");
  auto reset = Call("DELETE", "/mode-packages/meet/activation");
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_TRUE(manager_->ModePackages()[0].activation_override_apps.empty());

  EXPECT_EQ(Call("DELETE", "/mode-packages/nope").status, 400);
  auto removed = Call("DELETE", "/mode-packages/meet");
  ASSERT_EQ(removed.status, 200) << removed.body;
  EXPECT_TRUE(JSONOf(removed)["mode_packages"].is_null());
  EXPECT_TRUE(manager_->ModePackages().empty());
}

TEST_F(PackageRoutesTest, AFailedInstallWithTransferKeepsTheBindings) {
  Start();
  const std::string file = BoundModeAndItsPackageFile();
  // The install with transfer stores community assets, so blocking that path makes it fail
  // partway.
  const std::string assets = manager_->Dir() + "/community-assets.json";
  std::filesystem::remove(assets);
  std::filesystem::create_directory(assets);  // root may write anywhere; a directory stops it
  const std::string before = ReadAll(config_path_);

  base::json::Value install = base::json::Value::object();
  install["package"] = base::json::Value::parse(file)["package"];
  install["transfer_conflicting_bindings"] = true;
  auto got = Call("POST", "/mode-packages/install", Body(install));
  EXPECT_EQ(got.status, 500) << got.body;
  EXPECT_EQ(ReadAll(config_path_), before);
  // Reloading from disk shows that the binding never moved in the stored files, not just in
  // memory.
  manager_->ReloadNow();
  EXPECT_EQ(LocalModeApps("notes"), (std::vector<std::string>{"com.zoom"}));
}

TEST_F(PackageRoutesTest, BodiesThatAreRefused) {
  Start();
  struct Case {
    std::string route, body;
    int status;
    std::string answer;
  };
  for (const Case& c : std::vector<Case>{
           {"/rule-packages/import/preview", ContentBody(std::string(1 << 20, 'a')), 413,
            "request body too large\n"},
           {"/mode-packages/import/preview", R"({"content":"","extra":1})", 400,
            "invalid JSON: json: unknown field \"extra\"\n"},
           {"/mode-packages/install", R"({"package":{"id":"x","surprise":true}})", 400,
            "invalid JSON: json: unknown field \"surprise\"\n"},
           {"/config/import/apply", R"({"config":{"model":5},"sections":["general"]})", 400,
            "invalid JSON: json: cannot unmarshal number into Go struct field "
            "WebConfig.config.model of type string\n"},
       }) {
    SCOPED_TRACE(c.route);
    auto got = Call("POST", c.route, c.body);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.body, c.answer);
  }
}

}  // namespace
}  // namespace talvor::ui
