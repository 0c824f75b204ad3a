/*
 * Appends a prepared modes block to the primary config file, but only when the file has no
 * top-level modes key yet. CheckModes first decodes the combined text over DefaultsTemplate,
 * normalises and validates its modes, and requires them to match the expected list one by one.
 * Only then is the file written atomically and ReloadNow called. The result is false when modes
 * already exist and true after a write.
 */
#include "base/strings.h"
#include "config/envelope.h"
#include "config/manager.h"
#include "config/normalize.h"
#include "config/settings_yaml.h"

namespace talvor::config {

namespace {

// Whether the YAML text has a top-level modes key (an indented one does not count).
bool HasTopLevelModes(std::string_view text) {
  // A top-level key starts the text or follows a line feed; an indented "modes:" has spaces after
  // the line feed and does not match.
  return base::HasPrefix(text, "modes:") || base::Contains(text, "\nmodes:");
}

// Prompts are compared without trailing line feeds, so a final newline added on reading does not
// count as a difference.
std::string_view NoTrailingLineFeeds(std::string_view s) { return base::TrimRight(s, "\n"); }

// The appended document must load and give exactly the expected modes.
base::Error CheckModes(std::string_view text, const std::vector<mode::Mode>& want) {
  Raw cfg = DefaultsTemplate();
  TALVOR_RETURN_IF_ERROR(DecodeSettingsYAML(text, cfg));
  TALVOR_ASSIGN_OR_RETURN(std::vector<ModeRaw> modes, NormalizeModeRaws(cfg.modes));
  TALVOR_RETURN_IF_ERROR(ValidateNormalizedModeRaws(modes));
  if (modes.size() != want.size()) {
    return base::Errorf("config: the block gives {} modes, not {}", modes.size(), want.size());
  }
  for (std::size_t i = 0; i < modes.size(); ++i) {
    const ModeRaw& got = modes[i];
    const mode::Mode& w = want[i];
    if (got.id != w.id || got.name != w.name || got.language != w.language || got.translate != w.translate ||
        NoTrailingLineFeeds(got.prompt) != NoTrailingLineFeeds(w.prompt)) {
      return base::Errorf("config: mode {} of the block does not read back as written", i + 1);
    }
  }
  return {};
}

}  // namespace

base::Result<bool> Manager::AppendModesBlock(std::string_view block, const std::vector<mode::Mode>& expected) {
  TALVOR_RETURN_IF_ERROR(EnsurePrimaryConfigActive());
  base::Result<SecureFileContent> file = ReadSecureFile(path_, creds_.get(), kConfigKeyAccount, kConfigFileKind);
  if (!file.ok()) return base::Errorf("read config: {}", file.error());
  // False, not an error, so the caller can tell an existing modes key from a failure.
  if (HasTopLevelModes(file->content)) return false;
  std::string text = file->content;
  text += block;
  // Checked before the write, so a block that would not read back as expected never reaches the
  // file.
  if (base::Error err = CheckModes(text, expected)) return base::Errorf("write modes block: {}", err);
  if (base::Error err =
          WriteSecureFile(path_, creds_.get(), kConfigKeyAccount, kConfigFileKind, text, /*atomic=*/true)) {
    return base::Errorf("write modes block: {}", err);
  }
  // Reloads so cfg_ holds the new modes as soon as this returns.
  ReloadNow();
  return true;
}

}  // namespace talvor::config
