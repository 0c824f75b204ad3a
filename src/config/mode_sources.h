#pragma once

// The effective mode list: the user's own modes (the local modes) followed by the mode of each
// enabled community package that no local mode hides. Local modes take priority: a community
// mode whose id or name a local mode uses is shadowed, and a binding a local mode holds is
// taken away from the community mode unless the user transfers it at installation.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/mode_packages.h"
#include "config/settings.h"
#include "config/web_config.h"
#include "config/web_mode.h"
#include "mode/mode.h"

namespace talvor::config {

// Every field copied; the language as it stands.
mode::Mode WebModeToRuntimeMode(const WebMode& m);

// The package's mode, with the activation overrides as its apps when there are any.
mode::Mode CommunityModeToRuntimeMode(const CommunityModePackage& p);

// The configured modes, or the built-in modes when there are none.
std::vector<mode::Mode> LocalModesFromRaw(const std::vector<ModeRaw>& modes);

struct CommunityModeShadowState {
  bool shadowed = false;
  std::string reason{};
};

// Shadowed by a local mode with the same id, else by the first one with the same trimmed,
// lower-cased name.
CommunityModeShadowState CommunityModeShadow(const std::vector<mode::Mode>& local_modes,
                                             const mode::Mode& community);

// Each local binding (in local order) whose trimmed bundle id a community binding shares: "app"
// when neither has a URL pattern, "url" when both have the same trimmed one.
std::vector<CommunityModeBindingConflict> CommunityModeBindingConflicts(
    const std::vector<mode::Mode>& local_modes, const mode::Mode& community);

// The conflicts of the package's mode; the package itself is not changed.
std::vector<CommunityModeBindingConflict> ResolveCommunityModeBindingConflicts(
    const std::vector<mode::Mode>& local_modes, const CommunityModePackage& p);

// The community mode's bindings less those a local mode holds.
std::vector<mode::AppBinding> CommunityModeEffectiveBindings(
    const std::vector<mode::Mode>& local_modes, const mode::Mode& community);

// The trimmed bundle id, "::" and the trimmed URL pattern.
std::string CommunityModeBindingKey(const mode::AppBinding& binding);

bool ShouldRemoveTransferredBinding(const mode::AppBinding& binding,
                                    const std::vector<CommunityModeBindingConflict>& conflicts);

// The local modes, then every enabled, unshadowed community mode with its effective bindings.
std::vector<mode::Mode> EffectiveModesFromSources(
    const std::vector<mode::Mode>& local_modes,
    const std::vector<CommunityModePackage>& packages);

// Each installed package with its shadowing and binding conflicts against the local modes.
std::vector<CommunityModePackageState> CommunityModePackageStates(
    const std::vector<mode::Mode>& local_modes,
    const std::vector<CommunityModePackage>& packages);

// The settings page's modes with the conflicting bindings removed from the local modes named by
// the conflicts, so the community mode can have them. Fails, changing nothing, when a conflict
// names a mode without an id or one that is not in the list.
base::Result<std::vector<WebMode>> RemoveTransferredBindingsFromModes(
    const std::vector<WebMode>& modes, const std::vector<CommunityModeBindingConflict>& conflicts);

// The settings page's document with the transferred bindings removed from its modes; on a
// failure no document, and the given one is untouched.
base::Result<WebConfig> RemoveTransferredCommunityModeBindings(
    const WebConfig& doc, const std::vector<CommunityModeBindingConflict>& conflicts);

}  // namespace talvor::config
