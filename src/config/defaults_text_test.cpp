/*
 * Tests the first-run document and how it is written. The text must equal a golden file in
 * testdata beside this source, must decode back to the template, and its commented-out examples
 * must decode once uncommented. WriteDefaults must leave an owner-only envelope that
 * ReadSecureFile opens to the same text. It must also leave no partial file when the write is cut
 * short, and must fail when the parent path is a file.
 */
#include "config/defaults_text.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/filepath.h"
#include "base/strings.h"
#include "config/credentials.h"
#include "config/envelope.h"
#include "config/settings.h"
#include "config/settings_yaml.h"
#include "testing/files.h"
#include "testing/source_path.h"
#include "testing/temp_home.h"

namespace talvor::config {
namespace {

// The golden file is resolved relative to this source file through SourceDirOf(__FILE__).
std::string Golden() {
  return testing::ReadAll(base::filepath::Join(testing::SourceDirOf(__FILE__), "testdata",
                                       "default_config.yaml"));
}

TEST(DefaultConfigDocumentTest, MatchesTheGoldenFileByteForByte) {
  const std::string golden = Golden();
  // An empty golden string means the file was not read, and stopping here avoids a confusing
  // mismatch in the checks below.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(DefaultConfigDocument(), golden);
  // Size and newline count are pinned, so an edit to the text without a golden update, or a lost
  // trailing newline, fails with a clear number.
  EXPECT_EQ(DefaultConfigDocument().size(), 5580u);
  EXPECT_EQ(base::Count(DefaultConfigDocument(), "\n"), 136);
  EXPECT_TRUE(base::HasSuffix(DefaultConfigDocument(), "\n"));
  EXPECT_TRUE(base::Contains(DefaultConfigDocument(), "\xE2\x80\x94"));  // em dash
  EXPECT_TRUE(base::Contains(DefaultConfigDocument(), "\xE2\x86\x92"));  // arrow
  EXPECT_TRUE(base::HasPrefix(DefaultConfigDocument(), "# Talvor configuration\n"));
}

TEST(DefaultConfigDocumentTest, LoadsBackToTheTemplate) {
  Raw loaded = DefaultsTemplate();
  // DecodeSettingsYAML returns an error that tests false on success; decoding onto the template
  // and then applying defaults on both sides must give equal records.
  ASSERT_FALSE(DecodeSettingsYAML(DefaultConfigDocument(), loaded));
  ApplyDefaults(loaded);
  Raw want = DefaultsTemplate();
  ApplyDefaults(want);
  EXPECT_EQ(loaded, want);

  // Also onto an empty record: every active value is written out, none comes from the template.
  Raw bare;
  // Decoding onto an empty record shows which values the text itself sets: max_history_entries and
  // smart_paste are commented out, so they stay at 0 and nullopt.
  ASSERT_FALSE(DecodeSettingsYAML(DefaultConfigDocument(), bare));
  EXPECT_EQ(bare.model, "small");
  EXPECT_EQ(bare.models_dir, "~/.config/talvor/models");
  EXPECT_EQ(bare.max_history_entries, 0);  // commented out in the document
  EXPECT_EQ(bare.sound_enabled, true);
  EXPECT_EQ(bare.smart_paste, std::nullopt);
  EXPECT_EQ(bare.ollama.host, "http://127.0.0.1:11434");
  EXPECT_EQ(bare.grok.base_url, kXAIBaseURL);
  EXPECT_EQ(bare.hotkeys, DefaultsTemplate().hotkeys);
}

// The commented-out examples are meant to be uncommented: they must be valid settings.
TEST(DefaultConfigDocumentTest, CommentedExamplesDecode) {
  std::string examples;
  bool in_block = false;
  // Collects the lines of each commented-out block; a block opens at its header line and ends at
  // the first line not starting with "# ", such as the blank line before hotkeys: or the empty
  // string after the final newline.
  for (std::string_view line : base::Split(DefaultConfigDocument(), "\n")) {
    // The header check runs before the end check, and the header itself starts with "# ", so the
    // header is kept and becomes the top-level key.
    if (line == "# custom_llm_providers:" || line == "# modes:") in_block = true;
    if (in_block && !base::HasPrefix(line, "# ")) in_block = false;
    if (in_block) {
      // Drops the two-character "# " prefix but keeps the indentation after it, which is why the
      // examples must be indented as real YAML.
      examples.append(line.substr(2));
      examples.push_back('\n');
    }
  }
  Raw cfg = DefaultsTemplate();
  base::Error err = DecodeSettingsYAML(examples, cfg);
  ASSERT_FALSE(err) << err.message();
  ApplyDefaults(cfg);
  // One provider and five modes are expected, matching the example entries; modes[1] checks that
  // the UTF-8 arrow survives decoding.
  ASSERT_EQ(cfg.custom_llm_providers.size(), 1u);
  EXPECT_EQ(cfg.custom_llm_providers[0].protocol, "openai_compatible");
  ASSERT_EQ(cfg.modes.size(), 5u);
  EXPECT_EQ(cfg.modes[1].name, "ES \xE2\x86\x92 EN");
  EXPECT_TRUE(cfg.modes[1].translate);
  EXPECT_EQ(cfg.modes[2].language, "detect");
  EXPECT_FALSE(cfg.modes[2].prompt.empty());
  EXPECT_EQ(cfg.modes[4].vocabulary.size(), 3u);
}

TEST(WriteDefaultsTest, WritesAPrivateEnvelopeThatOpensToTheDocument) {
  const std::string path = base::filepath::Join(testing::TempHome(), "config.yaml");
  // No store is passed, so the default store is used; the file must then be owner-only, parse as
  // an envelope, and open back to the exact document with plain false.
  ASSERT_FALSE(WriteDefaults(path));

  EXPECT_EQ(testing::ModeOf(path), 0600u);
  EXPECT_TRUE(ParseEncryptedLocalFileEnvelope(testing::ReadAll(path)).has_value());

  auto read = ReadSecureFile(path, NewCredentialStore().get(), kConfigKeyAccount, kConfigFileKind);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_FALSE(read->plain);
  EXPECT_EQ(read->content, DefaultConfigDocument());
}

// A first run cut short leaves no config file at all, rather than half of one that the next
// start would take for a broken file of the user's.
TEST(WriteDefaultsTest, AWriteThatFailsHalfWayLeavesNoConfigFile) {
  const std::string dir = base::filepath::Join(testing::TempHome(), "data");
  base::Error err;
  {
    // FileSizeLimit holds only within this scope, so the directory listing below runs without it;
    // an envelope wrapping a 5580-byte document cannot fit in 64 bytes.
    testing::FileSizeLimit limit(64);
    err = WriteDefaults(base::filepath::Join(dir, "config.yaml"));
  }
  ASSERT_TRUE(err);
  EXPECT_TRUE(base::HasSuffix(err.message(), ": file too large")) << err.message();
  // Any entry whose name starts with config.yaml fails the test, so a leftover sibling file with
  // that prefix also counts as a half-written file.
  for (const std::string& name : testing::ListDir(dir)) {
    EXPECT_FALSE(base::HasPrefix(name, "config.yaml")) << name;
  }
}

TEST(WriteDefaultsTest, UnwritableDirectoryIsAnError) {
  const std::string blocker = base::filepath::Join(testing::TempHome(), "blocker");
  // A regular file where the directory should be makes any write below it fail, so WriteDefaults
  // must return an error, which tests true.
  testing::WriteAll(blocker, "a file, not a directory");
  EXPECT_TRUE(WriteDefaults(base::filepath::Join(blocker, "config.yaml")));
}

}  // namespace
}  // namespace talvor::config
