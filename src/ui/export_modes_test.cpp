/*
 * Tests the export of built-in modes: the scalar quoting table, the exact lines for one mode, the
 * block header, and the full export with and without a configuration manager. ExportTest runs the
 * main queue on its own thread so notifications are delivered and can be awaited. It also records
 * starts through a fake runner so opens of the config path can be counted. The cases cover an
 * enveloped config, fallback settings, blocks the manager rejects, plain files with and without
 * modes, and read and open failures.
 */
#include "ui/export_modes.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "config/manager_test_fixture.h"
#include "testing/fake_runner.h"
#include "testing/files.h"
#include "testing/log_capture.h"
#include "testing/recording_notifier.h"
#include "ui/test_support.h"
#include "ui/tray.h"

namespace talvor::ui {
namespace {

TEST(YamlScalar, Table) {
  struct Case {
    std::string in, want;
  };
  // A comma forces quoting, and the quoting then writes the tab as \t; a tab on its own is not in
  // the set of characters that trigger quotes.
  const Case cases[] = {
      {"standard", "standard"},
      {"ES → EN", "ES → EN"},
      {"Résumé Notes", "Résumé Notes"},
      {"Note: draft", "\"Note: draft\""},
      {"it's", "\"it's\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"tab\there", "tab\there"},  // no special character: written unchanged
      {"a,b\tc", "\"a,b\\tc\""},
      {"#1 naïve", "\"#1 naïve\""},
      {"50%", "\"50%\""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(yamlScalar(c.in), c.want);
  }
}

TEST(ModeYAML, Lines) {
  mode::Mode bare;
  bare.id = "plain";
  bare.name = "Plain: text";
  // An empty language, false translate and empty prompt emit no lines at all; only the colon in
  // the name forces quotes.
  EXPECT_EQ(modeYAML(bare), "  - id: plain\n    name: \"Plain: text\"\n\n");

  mode::Mode full;
  full.id = "notes";
  full.name = "Notes";
  full.language = "de";
  full.translate = true;
  // Both trailing newlines are trimmed, and the empty middle line comes out as the six-space
  // indent alone.
  full.prompt = "First line.\n\nThird line.\n\n";
  EXPECT_EQ(modeYAML(full),
            "  - id: notes\n"
            "    name: Notes\n"
            "    language: de\n"
            "    translate: true\n"
            "    prompt: |\n"
            "      First line.\n"
            "      \n"
            "      Third line.\n"
            "\n");
}

TEST(BuildModesYAMLBlock, HeaderAndEveryBuiltinMode) {
  const std::string block = buildModesYAMLBlock();
  EXPECT_TRUE(base::HasPrefix(block, "\n# Built-in modes — exported for customization.\nmodes:\n  - id: "));
  // Every mode starts with "\n  - id: ", so counting that string gives the number of built-in
  // modes.
  EXPECT_EQ(base::Count(block, "\n  - id: "), static_cast<std::ptrdiff_t>(mode::BuiltinModes().size()));
  EXPECT_TRUE(base::HasSuffix(block, "\n\n"));
}

bool Logged(const testing::LogCapture& logs, std::string_view prefix) {
  for (const std::string& line : logs.lines()) {
    if (base::HasPrefix(line, prefix)) return true;
  }
  return false;
}

class ExportTest : public config::testfixture::ManagerFixture {
 protected:
  // The loop thread drains the queue until the destructor stops it and joins, so no test leaves
  // the thread running.
  ExportTest() : loop([this] { queue.Run(); }) { runner.AddExecutable("xdg-open", "/usr/bin/xdg-open"); }
  ~ExportTest() override {
    queue.Stop();
    loop.join();
  }
  ExportModesOptions Options(config::Manager* m) {
    ExportModesOptions o;
    o.manager = m;
    o.notifier = &notifier;
    o.queue = &queue;
    o.runner = &runner;
    return o;
  }
  // Waits for at least n deliveries, then returns every body received so far; a later call
  // therefore includes earlier bodies, which Bodies(2)[1] relies on.
  std::vector<std::string> Bodies(std::size_t n) {
    EXPECT_TRUE(notifier.WaitFor(n));
    std::vector<std::string> out;
    for (const auto& d : notifier.deliveries()) {
      EXPECT_EQ(d.title, "Talvor");
      out.push_back(d.body);
    }
    return out;
  }
  std::size_t Opens() {
    std::size_t n = 0;
    // A call counts only if it was started and its last argument is the config path.
    for (const auto& c : runner.calls()) n += c.started && c.argv.back() == path_;
    return n;
  }

  base::MainQueue queue;
  std::thread loop;
  testing::RecordingNotifier notifier;
  testing::FakeRunner runner;
};

TEST_F(ExportTest, EnvelopedConfigGetsTheBuiltinModes) {
  WriteConfig("model: small\n");
  auto m = Load();
  ASSERT_TRUE(m);
  ASSERT_TRUE(IsEnvelope(path_));
  ASSERT_FALSE(m->HasCustomModes());
  std::mutex mu;
  bool modes_changed = false;
  // Records whether any change event reported changed modes; the flag is read back under the same
  // mutex.
  m->OnChange([&](const config::ChangeEvent& e) {
    std::lock_guard lock(mu);
    modes_changed |= e.modes_changed;
  });
  testing::LogCapture logs;

  ASSERT_FALSE(exportBuiltinModes(path_, Options(m.get())));
  EXPECT_TRUE(IsEnvelope(path_)) << "still sealed";
  // The appended block follows the existing document inside the envelope, beginning with its
  // leading empty line.
  EXPECT_TRUE(base::HasPrefix(ReadSealed(path_), "model: small\n\n# Built-in modes"));
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(modes_changed);
  }
  EXPECT_EQ(Bodies(1), std::vector<std::string>{"Built-in modes exported to config.yaml"});
  EXPECT_TRUE(Logged(logs, "export modes: built-in modes appended to config.yaml"));
  EXPECT_EQ(Opens(), 1u);

  // A fresh load reads the file as written.
  m.reset();
  auto again = Load();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->HasCustomModes());
  std::vector<mode::Mode> want = mode::BuiltinModes();
  for (mode::Mode& w : want) {
    // Expected prompts keep a single trailing newline, which is what the literal block scalar
    // reads back as.
    if (!w.prompt.empty()) w.prompt = std::string(base::TrimRight(w.prompt, "\n")) + "\n";
    if (w.language.empty()) w.language = "global";  // how the manager reads a mode without one
  }
  const std::vector<mode::Mode> got = again->LocalModes();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(got[i].id, want[i].id);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].language, want[i].language);
    EXPECT_EQ(got[i].translate, want[i].translate);
    EXPECT_EQ(got[i].prompt, want[i].prompt);
    EXPECT_EQ(got[i].vocabulary, want[i].vocabulary);
    EXPECT_EQ(got[i].apps, want[i].apps);
    EXPECT_EQ(got[i].is_private, want[i].is_private);
    EXPECT_EQ(got[i], want[i]);
  }

  // A second export finds the modes and only opens the file.
  const std::string before = testing::ReadAll(path_);
  ASSERT_FALSE(exportBuiltinModes(path_, Options(again.get())));
  EXPECT_EQ(testing::ReadAll(path_), before);
  EXPECT_EQ(Bodies(2)[1], "Modes are already configured in config.yaml — opening file");
  EXPECT_EQ(Opens(), 2u);
}

TEST_F(ExportTest, OnFallbackSettingsTheFileIsUntouched) {
  ASSERT_FALSE(store::EnsurePrivateDir(dir_));
  // This is invalid YAML that Load still accepts as fallback settings, and the export must refuse
  // to touch it.
  testing::WriteAll(path_, "model: [unclosed\n");
  auto m = Load();
  ASSERT_TRUE(m);
  const std::string before = testing::ReadAll(path_);
  ASSERT_FALSE(before.empty());

  ExportModesOptions opts = Options(m.get());
  auto tray_model = std::make_unique<MenuModel>(queue);
  auto tray = std::make_unique<Tray>(*tray_model);
  testing::LogCapture logs;
  auto show = tray->AddExportModesItem(path_, opts);
  const ItemId id = tray_model->Find("Export Built-in Modes");
  EXPECT_EQ(tray_model->Item(id).tooltip, "Append built-in modes to config.yaml for editing");
  // The click runs the listener; the failure reaches the notifier as the refusal text passed
  // through notify::CutBody, with no open and no change to the file.
  ASSERT_TRUE(testsupport::ClickItem(*tray_model, id));
  const auto bodies = Bodies(1);
  EXPECT_EQ(bodies[0], notify::CutBody("Failed to export modes: " + std::string(config::kFallbackRefusal)));
  EXPECT_TRUE(Logged(logs, "export modes: config.yaml is invalid"));
  EXPECT_EQ(testing::ReadAll(path_), before) << "byte-identical";
  EXPECT_EQ(Opens(), 0u);
  // The toggle returned by AddExportModesItem sets the model item's visibility both ways.
  show(false);
  EXPECT_FALSE(tray_model->Item(id).visible);
  show(true);
  EXPECT_TRUE(tray_model->Item(id).visible);
  tray.reset();
}

TEST_F(ExportTest, ABlockThatDoesNotLoadAsTheModesIsNotWritten) {
  WriteConfig("model: small\n");
  auto m = Load();
  ASSERT_TRUE(m);
  const std::string before = testing::ReadAll(path_);
  // The three blocks are one mode that differs from the built-ins, an unclosed flow list and an
  // unclosed quote; each must fail the load check and leave the file identical.
  for (std::string block : {std::string("\nmodes:\n  - id: only-one\n    name: One\n"), std::string("\nmodes: [\n"),
                            std::string("\nmodes:\n  - id: a\n    name: \"Unclosed\n")}) {
    SCOPED_TRACE(block);
    base::Result<bool> got = m->AppendModesBlock(block, mode::BuiltinModes());
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(base::HasPrefix(got.error().message(), "write modes block: ")) << got.error().message();
    EXPECT_EQ(testing::ReadAll(path_), before);
  }
  EXPECT_FALSE(m->HasCustomModes());
}

TEST_F(ExportTest, PlainFileWithModesIsLeftAndOpened) {
  ASSERT_FALSE(store::EnsurePrivateDir(dir_));
  testing::WriteAll(path_, "modes:\n  - id: mine\n    name: Mine\n");
  ASSERT_FALSE(exportBuiltinModes(path_, Options(nullptr)));
  EXPECT_EQ(testing::ReadAll(path_), "modes:\n  - id: mine\n    name: Mine\n");
  EXPECT_EQ(Bodies(1)[0], "Modes are already configured in config.yaml — opening file");
  EXPECT_EQ(Opens(), 1u);
}

TEST_F(ExportTest, PlainFileGetsTheBlockAndAnOpenForEditingActionIsUsed) {
  ASSERT_FALSE(store::EnsurePrivateDir(dir_));
  testing::WriteAll(path_, "model: small\nhud:\n  modes: x\n");  // an indented key does not count
  ExportModesOptions opts = Options(nullptr);
  int edits = 0;
  opts.open_for_editing = [&] {
    ++edits;
    return base::Error();
  };
  // With no manager the plain path appends the block and calls the edit action once, so the runner
  // never starts an open.
  ASSERT_FALSE(exportBuiltinModes(path_, opts));
  EXPECT_EQ(testing::ReadAll(path_), "model: small\nhud:\n  modes: x\n" + buildModesYAMLBlock());
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(Opens(), 0u);
}

TEST_F(ExportTest, Failures) {
  // Missing file: not created.
  base::Error err = exportBuiltinModes(path_ + ".missing", Options(nullptr));
  ASSERT_TRUE(err);
  EXPECT_TRUE(base::HasPrefix(err.message(), "read config: ")) << err.message();

  // The open fails after the block was written: the block stays, the failure is returned.
  ASSERT_FALSE(store::EnsurePrivateDir(dir_));
  testing::WriteAll(path_, "model: small\n");
  // Every start fails from here on, so the open after the successful write fails.
  runner.SetStartError(base::Error::New("no opener"));
  err = exportBuiltinModes(path_, Options(nullptr));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "open file: no opener");
  EXPECT_TRUE(base::Contains(testing::ReadAll(path_), "\nmodes:\n"));
}

}  // namespace
}  // namespace talvor::ui
