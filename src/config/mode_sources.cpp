/*
 * Builds the runtime mode list from the user's local modes and the installed community packages,
 * and works out where the two collide. A community mode is first turned into a runtime mode, with
 * activation overrides in place of its apps. It is then checked for shadowing by local id or name
 * and for bindings that a local mode already holds. Enabled, unshadowed modes join the list with
 * those bindings removed. The same binding key drives the reverse direction, which strips
 * transferred bindings from the settings document's local modes instead. Every function works on
 * copies and returns new values.
 */
#include "config/mode_sources.h"

#include <algorithm>
#include <utility>

#include "base/quote.h"
#include "base/strings.h"
#include "config/runtime.h"

namespace talvor::config {
namespace {

using base::Quote;

// Trims before lower-casing, so " NOTES " and "Notes" both become "notes".
std::string LowerTrimmed(std::string_view s) { return base::ToLower(base::TrimSpace(s)); }

// Compares by binding key, so a community binding matches a conflict when its trimmed bundle id
// and trimmed URL pattern equal those of the local binding recorded in that conflict.
bool HasKeyOf(const std::vector<CommunityModeBindingConflict>& conflicts,
              const std::string& key) {
  return std::any_of(conflicts.begin(), conflicts.end(),
                     [&key](const CommunityModeBindingConflict& c) {
                       return CommunityModeBindingKey(c.binding) == key;
                     });
}

}  // namespace

mode::Mode WebModeToRuntimeMode(const WebMode& m) {
  return mode::Mode{.id = m.id,
                    .name = m.name,
                    .language = m.language,
                    .translate = m.translate,
                    .is_private = m.is_private,
                    .prompt = m.prompt,
                    .vocabulary = m.vocabulary,
                    .replacements = m.replacements,
                    .apps = m.apps};
}

mode::Mode CommunityModeToRuntimeMode(const CommunityModePackage& p) {
  mode::Mode m = WebModeToRuntimeMode(p.mode);
  // An empty override list means no override, and the mode's own apps are kept.
  if (!p.activation_override_apps.empty()) m.apps = p.activation_override_apps;
  return m;
}

std::vector<mode::Mode> LocalModesFromRaw(const std::vector<ModeRaw>& modes) {
  // Delegates to ParseModes; an empty list gives the built-in modes.
  return ParseModes(modes);
}

CommunityModeShadowState CommunityModeShadow(const std::vector<mode::Mode>& local_modes,
                                             const mode::Mode& community) {
  // The id check runs over every local mode before any name check, so an id match wins even when
  // an earlier local mode has the same name. Ids compare exactly, case included.
  for (const mode::Mode& local : local_modes) {
    if (local.id == community.id) {
      return {true, fmt::format("Local mode {} already uses mode id {}.", Quote(local.name),
                                Quote(community.id))};
    }
  }
  const std::string name = LowerTrimmed(community.name);
  // A name that trims to nothing is never shadowed by name.
  if (name.empty()) return {};
  for (const mode::Mode& local : local_modes) {
    // The first local mode with a matching name is reported, and the reason quotes that name as
    // stored, blanks included.
    if (LowerTrimmed(local.name) == name) {
      return {true,
              fmt::format("Local mode {} has the same name and takes priority.", Quote(local.name))};
    }
  }
  return {};
}

std::vector<CommunityModeBindingConflict> CommunityModeBindingConflicts(
    const std::vector<mode::Mode>& local_modes, const mode::Mode& community) {
  std::vector<CommunityModeBindingConflict> out;
  // Yields one entry per matching pair of a local and a community binding, ordered by local mode
  // and then by local binding; a community mode that lists the same binding twice produces two
  // entries.
  for (const mode::Mode& local : local_modes) {
    for (const mode::AppBinding& held : local.apps) {
      const std::string_view bundle = base::TrimSpace(held.bundle_id);
      const std::string_view pattern = base::TrimSpace(held.url_pattern);
      for (const mode::AppBinding& claimed : community.apps) {
        // Bundle ids are compared after trimming, but case is kept, so "COM.APP" does not match
        // "com.app".
        if (base::TrimSpace(claimed.bundle_id) != bundle) continue;
        const std::string_view claimed_pattern = base::TrimSpace(claimed.url_pattern);
        std::string_view kind;
        // A URL pattern on only one side is not a conflict here.
        if (pattern.empty() && claimed_pattern.empty()) {
          kind = kConflictKindApp;
        } else if (!pattern.empty() && pattern == claimed_pattern) {
          kind = kConflictKindURL;
        } else {
          continue;
        }
        // The local binding is stored untrimmed, as the local mode holds it; its key still matches
        // the community binding because the key is built from trimmed parts.
        out.push_back(CommunityModeBindingConflict{.local_mode_id = local.id,
                                                   .local_mode_name = local.name,
                                                   .conflict_kind = std::string(kind),
                                                   .binding = held});
      }
    }
  }
  return out;
}

std::vector<CommunityModeBindingConflict> ResolveCommunityModeBindingConflicts(
    const std::vector<mode::Mode>& local_modes, const CommunityModePackage& p) {
  // Goes through the runtime form, so the activation overrides, when set, are checked instead of
  // the mode's own apps.
  return CommunityModeBindingConflicts(local_modes, CommunityModeToRuntimeMode(p));
}

std::vector<mode::AppBinding> CommunityModeEffectiveBindings(
    const std::vector<mode::Mode>& local_modes, const mode::Mode& community) {
  const std::vector<CommunityModeBindingConflict> conflicts =
      CommunityModeBindingConflicts(local_modes, community);
  if (conflicts.empty()) return community.apps;
  std::vector<mode::AppBinding> out;
  // Drops each community binding whose key matches a conflict. For an "app" conflict the key ends
  // in "::", because both patterns are empty.
  for (const mode::AppBinding& b : community.apps) {
    if (!ShouldRemoveTransferredBinding(b, conflicts)) out.push_back(b);
  }
  return out;
}

std::string CommunityModeBindingKey(const mode::AppBinding& binding) {
  std::string key(base::TrimSpace(binding.bundle_id));
  key += "::";
  key += base::TrimSpace(binding.url_pattern);
  return key;
}

bool ShouldRemoveTransferredBinding(const mode::AppBinding& binding,
                                    const std::vector<CommunityModeBindingConflict>& conflicts) {
  return HasKeyOf(conflicts, CommunityModeBindingKey(binding));
}

std::vector<mode::Mode> EffectiveModesFromSources(
    const std::vector<mode::Mode>& local_modes,
    const std::vector<CommunityModePackage>& packages) {
  std::vector<mode::Mode> out = local_modes;
  for (const CommunityModePackage& p : packages) {
    if (!p.enabled) continue;
    mode::Mode community = CommunityModeToRuntimeMode(p);
    // Shadowing and conflicts are judged against the local modes only. Community modes are not
    // compared with one another here, and a shadowed or disabled package is left out without an
    // error.
    if (CommunityModeShadow(local_modes, community).shadowed) continue;
    community.apps = CommunityModeEffectiveBindings(local_modes, community);
    out.push_back(std::move(community));
  }
  return out;
}

std::vector<CommunityModePackageState> CommunityModePackageStates(
    const std::vector<mode::Mode>& local_modes,
    const std::vector<CommunityModePackage>& packages) {
  std::vector<CommunityModePackageState> out;
  out.reserve(packages.size());
  for (const CommunityModePackage& p : packages) {
    // Disabled packages get a state too, and conflicts are listed even for a mode that is
    // shadowed.
    const mode::Mode community = CommunityModeToRuntimeMode(p);
    CommunityModeShadowState shadow = CommunityModeShadow(local_modes, community);
    out.push_back(CommunityModePackageState{
        .package = p,
        .shadowed = shadow.shadowed,
        .shadow_reason = std::move(shadow.reason),
        .binding_conflicts = CommunityModeBindingConflicts(local_modes, community)});
  }
  return out;
}

base::Result<std::vector<WebMode>> RemoveTransferredBindingsFromModes(
    const std::vector<WebMode>& modes, const std::vector<CommunityModeBindingConflict>& conflicts) {
  // Works on a copy. On any failure the caller's modes stay as they were, even when earlier groups
  // were already edited in the copy, because the copy is discarded with the error.
  std::vector<WebMode> out = modes;
  if (conflicts.empty()) return out;
  // Groups by trimmed local mode id, in the order the ids first appear.
  std::vector<std::pair<std::string, std::vector<CommunityModeBindingConflict>>> groups;
  for (const CommunityModeBindingConflict& c : conflicts) {
    // Grouping by trimmed id means that conflicts naming "notes" and " notes " edit the same mode
    // in one pass.
    std::string id(base::TrimSpace(c.local_mode_id));
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&id](const auto& g) { return g.first == id; });
    if (it == groups.end()) {
      groups.emplace_back(std::move(id), std::vector<CommunityModeBindingConflict>{c});
    } else {
      it->second.push_back(c);
    }
  }
  // Not structured bindings: lambdas below capture these, which older compilers refuse.
  for (const auto& entry : groups) {
    const std::string& id = entry.first;
    const std::vector<CommunityModeBindingConflict>& group = entry.second;
    if (id.empty()) {
      return base::NewError("cannot transfer activation bindings from a local mode without an id");
    }
    // Only the first mode whose trimmed id equals the group's id is edited; any later mode with
    // the same id is left alone.
    auto target = std::find_if(out.begin(), out.end(), [&id](const WebMode& m) {
      return base::TrimSpace(m.id) == id;
    });
    if (target == out.end()) {
      return base::Errorf(
          "local mode {} could not be updated while transferring activation bindings", Quote(id));
    }
    // Removes every binding of the mode whose key matches a conflict in this group, repeats of the
    // same binding included.
    std::erase_if(target->apps, [&group](const mode::AppBinding& b) {
      return ShouldRemoveTransferredBinding(b, group);
    });
  }
  return out;
}

base::Result<WebConfig> RemoveTransferredCommunityModeBindings(
    const WebConfig& doc, const std::vector<CommunityModeBindingConflict>& conflicts) {
  // With no conflicts, the document is returned as given.
  if (conflicts.empty()) return doc;
  WebConfig out = doc;
  // A failure is returned before out, so no partly edited document comes back to the caller.
  TALVOR_ASSIGN_OR_RETURN(out.modes, RemoveTransferredBindingsFromModes(doc.modes, conflicts));
  return out;
}

}  // namespace talvor::config
