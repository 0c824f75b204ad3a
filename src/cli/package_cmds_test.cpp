// The rule-package and mode-package commands through the real binary.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json_decode.h"
#include "cli/binary_fixture.h"
#include "cli/package_cmds.h"

namespace talvor::cli {
namespace {

namespace fs = std::filesystem;
using base::filepath::Join;
using testing::RunResult;

// The exact text execRulePackage writes to the error stream after an import that updates an
// installed package.
constexpr std::string_view kUpdateHint =
    "Use `talvor rule-package preview <file>` before import if you want to inspect package contents first.\n";

using RulePackageTest = CLIBinaryTest;
using ModePackageTest = CLIBinaryTest;

// Covers surrounding spaces, an already plain word and the empty string.
TEST(TitleWordTest, TrimsAndCapitalises) {
  EXPECT_EQ(titleWord(" update "), "Update");
  EXPECT_EQ(titleWord("install"), "Install");
  EXPECT_EQ(titleWord(""), "");
}

// Walks the whole rule-package path: list while empty, export to a file and to standard output,
// preview, import twice, list, and show by name.
TEST_F(RulePackageTest, ExportPreviewImportAndUpdate) {
  RunResult none = Run({"rule-package", "list"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "No installed rule packages.\n");

  // One vocabulary entry contains escaped quotes, so the details below check that quoting escapes
  // them again.
  WriteConfig("vocabulary: [gRPC, \"say \\\"hi\\\"\"]\nreplacements:\n    - from: teh\n      to: the\n");
  const std::string file = Join(dir_, "team.json");
  RunResult exported = Run({"rule-package", "export", "--name", "Team Terms", "--out", file});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, "Exported rule package to " + file + "\n");
  const std::string text = testing::ReadAll(file);
  // The file must end with exactly one line end after the closing brace, and its permission bits
  // must be 0644.
  EXPECT_TRUE(text.ends_with("}\n") && !text.ends_with("\n\n")) << text;
  EXPECT_EQ(testing::ModeOf(file) & 0777, 0644u);
  auto doc = base::json::Parse(text);
  ASSERT_TRUE(doc.ok()) << text;
  EXPECT_EQ((*doc)["kind"], "talvor-rule-package");
  // No --id was given, so this id comes from the name "Team Terms".
  EXPECT_EQ((*doc)["package"]["id"], "team-terms");

  RunResult stdout_export = Run({"rule-package", "export", "--name", "Team Terms"});
  EXPECT_TRUE(stdout_export.out.starts_with("{\n  \"kind\": \"talvor-rule-package\",")) << stdout_export.out;
  EXPECT_TRUE(stdout_export.out.ends_with("}\n")) << stdout_export.out;

  // Without --author or --description those lines are absent, and the version line shows 1.0.0
  // although --version was not passed.
  const std::string details =
      "id: team-terms\nname: Team Terms\nversion: 1.0.0\nenabled: true\nvocabulary: 2\n  1. \"gRPC\"\n"
      "  2. \"say \\\"hi\\\"\"\nreplacements: 1\n  1. \"teh\" -> \"the\"\n";
  RunResult preview = Run({"rule-package", "preview", file});
  EXPECT_EQ(preview.status, 0) << preview.err;
  EXPECT_EQ(preview.out, "kind: talvor-rule-package\nschema_version: 1\naction: install\ninstalled: false\n" + details);

  RunResult install = Run({"rule-package", "import", file});
  EXPECT_EQ(install.status, 0) << install.err;
  EXPECT_EQ(install.out, "Install rule package team-terms (enabled).\n");
  EXPECT_EQ(install.err, "");
  // A second import of the same file reports Update and adds the preview hint on the error stream.
  RunResult update = Run({"rule-package", "import", file});
  EXPECT_EQ(update.out, "Update rule package team-terms (enabled).\n");
  EXPECT_EQ(update.err, kUpdateHint);

  EXPECT_EQ(Run({"rule-package", "list"}).out, "team-terms\tTeam Terms\tenabled\tvocabulary=2\treplacements=1\n");
  // Surrounding spaces and a different case still resolve, through the trimmed, case-insensitive
  // name match.
  RunResult shown = Run({"rule-package", "show", " team TERMS "});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, details) << "no author or description lines for a package without them";
}

// Show accepts a package's id, but enable refuses its name; disable, enable and remove are checked
// only by id.
TEST_F(RulePackageTest, EnableDisableRemoveByIdOnly) {
  const std::string file = Join(dir_, "p.json");
  ASSERT_EQ(Run({"rule-package", "export", "--name", "Team Terms", "--id", "team", "--author", "Ana", "--description",
                 "Shared words", "--version", "2.1.0", "--out", file})
                .status,
            0);
  ASSERT_EQ(Run({"rule-package", "import", file}).status, 0);
  RunResult shown = Run({"rule-package", "show", "team"});
  EXPECT_EQ(shown.out,
            "id: team\nname: Team Terms\nauthor: Ana\ndescription: Shared words\nversion: 2.1.0\nenabled: true\n"
            "vocabulary: 0\n  (none)\nreplacements: 0\n  (none)\n");

  // A name that show would resolve still fails for enable, with exit status 1.
  RunResult by_name = Run({"rule-package", "enable", "Team Terms"});
  EXPECT_EQ(by_name.status, 1);
  EXPECT_EQ(by_name.err, "error: rule package \"Team Terms\" not found\n");
  EXPECT_EQ(Run({"rule-package", "disable", "team"}).out, "Rule package team disabled.\n");
  EXPECT_EQ(Run({"rule-package", "list"}).out, "team\tTeam Terms\tdisabled\tvocabulary=0\treplacements=0\n");
  EXPECT_EQ(Run({"rule-package", "enable", "team"}).out, "Rule package team enabled.\n");
  EXPECT_EQ(Run({"rule-package", "remove", "team"}).out, "Rule package team removed.\n");
  EXPECT_EQ(Run({"rule-package", "list"}).out, "No installed rule packages.\n");
}

// Each case must exit with status 1, print nothing to standard output, and begin its error stream
// with the given prefix.
TEST_F(RulePackageTest, Errors) {
  // The file holds a JSON array, which import rejects; only the "error: " prefix is checked for
  // that case.
  testing::WriteAll(Join(dir_, "bad.json"), "[]");
  struct Case {
    std::vector<std::string> args;
    std::string err;  // a prefix
  };
  for (const Case& c : std::vector<Case>{
           {{"rule-package"}, "error: usage: talvor rule-package <list|show|preview|import|export|enable|disable|remove>\n"},
           {{"rule-package", "List"}, "error: unknown rule-package subcommand \"List\"\n"},
           {{"rule-package", "show"}, "error: usage: talvor rule-package show <id> [--config <path>]\n"},
           {{"rule-package", "disable", "a", "b"}, "error: usage: talvor rule-package disable <id> [--config <path>]\n"},
           {{"rule-package", "export", "--name", "  "}, "error: usage: talvor rule-package export --name <name> ["},
           {{"rule-package", "export", "--name", "X", "--id", "Not Kebab"}, "error: rule package id \"Not Kebab\" must be kebab-case"},
           {{"rule-package", "preview", Join(dir_, "missing.json")},
            "error: open " + Join(dir_, "missing.json") + ": no such file or directory\n"},
           {{"rule-package", "import", Join(dir_, "bad.json")}, "error: "},
           {{"rule-package", "list", "--bogus"}, "error: unknown flag: --bogus\n"},
           {{"mode-package"}, "error: usage: talvor mode-package <list|show|preview|import|export|enable|disable|remove>\n"},
           {{"mode-package", "nope"}, "error: unknown mode-package subcommand \"nope\"\n"},
       }) {
    // A family word alone gets no --config, which would be read as its action.
    RunResult r = c.args.size() == 1 ? testing::RunTalvor(c.args) : Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // No failing case leaves a package installed.
  EXPECT_EQ(Run({"rule-package", "list"}).out, "No installed rule packages.\n") << "nothing installed by a failure";
}

// The configured mode has the same name as the exported package's mode, so the installed package
// is shadowed.
TEST_F(ModePackageTest, ExportImportUpdateAndShow) {
  WriteConfig("modes:\n    - id: mail\n      name: Mail\n      prompt: \"Write an email.\"\n");
  EXPECT_EQ(Run({"mode-package", "list"}).out, "No installed mode packages.\n");
  const std::string file = Join(dir_, "mail.json");
  // "MAIL" selects the mode with id mail and name Mail.
  RunResult exported = Run({"mode-package", "export", "--mode", "MAIL", "--name", "Mail Pack", "--out", file});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, "Exported mode package to " + file + "\n");
  EXPECT_TRUE(testing::ReadAll(file).ends_with("}\n"));

  RunResult install = Run({"mode-package", "import", file});
  EXPECT_EQ(install.status, 0) << install.err;
  EXPECT_EQ(install.out, "Install mode package mail-pack (enabled).\n");
  RunResult update = Run({"mode-package", "import", file});
  EXPECT_EQ(update.out, "Update mode package mail-pack (enabled).\n");
  // Unlike the rule family, an update of a mode package prints no hint.
  EXPECT_EQ(update.err, "") << "no hint after a mode-package update";

  // The local mode of the same name hides the package's.
  EXPECT_EQ(Run({"mode-package", "list"}).out, "mail-pack\tMail Pack\tenabled/shadowed\tmode=Mail\n");
  RunResult shown = Run({"mode-package", "show", "Mail Pack"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  // A blank author still gets its line, and the installed mode's id is "community-mail-pack".
  EXPECT_TRUE(shown.out.starts_with("id: mail-pack\nname: Mail Pack\nauthor: \nversion: 1.0.0\nenabled: true\n"
                                    "mode_id: community-mail-pack\nmode_name: Mail\nshadowed: true\nshadow_reason: "))
      << shown.out;
  EXPECT_TRUE(shown.out.ends_with("language: global\ntranslate: false\nprompt: \"Write an email.\"\n"
                                  "vocabulary: 0 entries\nreplacements: 0\napp_bindings: 0\n"))
      << shown.out;
  // Lookup by id and lookup by exact name give identical output.
  EXPECT_EQ(Run({"mode-package", "show", "mail-pack"}).out, shown.out);
  // Mode-package lookup does not fold case, so a lower-cased name is not found.
  RunResult folded = Run({"mode-package", "show", "mail pack"});
  EXPECT_EQ(folded.status, 1);
  EXPECT_EQ(folded.err, "error: mode package \"mail pack\" not found\n");

  // Previewing the same file after install reports an update of an installed, shadowed package,
  // with both reason lines present.
  RunResult preview = Run({"mode-package", "preview", file});
  EXPECT_TRUE(preview.out.starts_with("kind: talvor-mode-package\nschema_version: 1\naction: update\ninstalled: true\n"
                                      "shadowed: true\nreason: "))
      << preview.out;
  EXPECT_TRUE(Has(preview.out, "\nshadow_reason: ")) << preview.out;

  // Disabling keeps the package shadowed; removing it empties the list.
  EXPECT_EQ(Run({"mode-package", "disable", "mail-pack"}).out, "Mode package mail-pack disabled.\n");
  EXPECT_EQ(Run({"mode-package", "list"}).out, "mail-pack\tMail Pack\tdisabled/shadowed\tmode=Mail\n");
  EXPECT_EQ(Run({"mode-package", "remove", "mail-pack"}).out, "Mode package mail-pack removed.\n");
  EXPECT_EQ(Run({"mode-package", "list"}).out, "No installed mode packages.\n");
}

// Without --mode, export fails with its usage line before the configuration at the given path is
// loaded or created.
TEST_F(ModePackageTest, ExportChecksItsFlagsBeforeLoadingTheConfiguration) {
  const std::string fresh = Join(testing::TempHome(), "fresh");
  RunResult r = testing::RunTalvor({"mode-package", "export", "--name", "X", "--config", Join(fresh, "config.yaml")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "error: usage: talvor mode-package export --mode <name|id> --name <name> [--id <id> --author <name> "
            "--description <text> --version <semver> --out <path> --config <path>]\n");
  EXPECT_FALSE(fs::exists(Join(fresh, "config.yaml")));

  // Only the modes written in config.yaml are offered, not the built-in ones.
  RunResult builtin = Run({"mode-package", "export", "--mode", "standard", "--name", "X"});
  EXPECT_EQ(builtin.status, 1);
  EXPECT_EQ(builtin.err, "error: mode \"standard\" not found\n");
}

}  // namespace
}  // namespace talvor::cli
