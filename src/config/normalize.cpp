/*
 * Normalises and checks the mode and watched-folder lists of the settings. The Normalize functions
 * copy each entry, trim its texts and give it an id through one IDAssigner per call, so ids are
 * unique within a list; app bindings and export formats are normalised along the way. The Validate
 * functions expect these normalised lists and return the first inconsistency as an error quoting
 * the entries involved.
 */
#include "config/normalize.h"

#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/strings.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "config/identifier.h"
#include "config/runtime.h"
#include "mode/url_pattern.h"

namespace talvor::config {
namespace {

using base::Quote;

// These are the only export formats validation accepts; NormalizeExportFormats keeps any value, so
// an unknown one such as "mp4" is first refused in ValidateNormalizedWatchFolderRaws.
constexpr std::string_view kExportFormats[] = {"srt", "vtt", "json", "md"};

// The id scheme shared by modes and watched folders: the first entry with a base id keeps it,
// the k-th repeat gets "<base>-<k>"; a candidate another entry already holds is an error.
class IDAssigner {
 public:
  // Only a view of the kind is kept, so its text must outlive the assigner; the callers here pass
  // string literals.
  explicit IDAssigner(std::string_view kind) : kind_(kind) {}

  // The count per base id picks the candidate, and owners_ records who holds each id. With ids
  // "a", "a-2", "a": the first "a" keeps "a", "a-2" keeps itself, and the second "a" tries "a-2",
  // which is already owned, so the call fails.
  base::Result<std::string> Assign(const std::string& base_id, const std::string& name) {
    int& count = counts_[base_id];
    std::string candidate = count > 0 ? fmt::format("{}-{}", base_id, count + 1) : base_id;
    ++count;
    // emplace leaves an existing owner in place, so it->second names the earlier entry in the
    // error.
    auto [it, fresh] = owners_.emplace(candidate, name);
    if (!fresh) {
      return base::Errorf("duplicate {} id {} for {} and {}", kind_, Quote(candidate),
                          Quote(it->second), Quote(name));
    }
    return candidate;
  }

 private:
  std::string_view kind_;  // "mode" or "watch folder"
  std::map<std::string, int, std::less<>> counts_;
  std::map<std::string, std::string, std::less<>> owners_;
};

std::string BaseID(std::string_view id, std::string_view name, std::string_view fallback,
                   std::size_t position) {
  std::string out(base::TrimSpace(id));
  if (out.empty()) out = ModeIDFromName(name);
  if (out.empty()) out = fmt::format("{}-{}", fallback, position);
  return out;
}

bool IsSeparator(base::Rune r) { return base::IsSpace(r) || base::IsPunct(r) || base::IsSymbol(r); }

}  // namespace

// Works on the lower-cased text and copies each kept rune's bytes unchanged, so multi-byte UTF-8
// survives. A separator adds "-" only after a kept character, which collapses runs and skips
// leading separators; runes of neither kind, such as combining marks, vanish without a dash.
std::string ModeIDFromName(std::string_view name) {
  const std::string lowered = base::ToLower(base::TrimSpace(name));
  std::string out;
  out.reserve(lowered.size());
  std::size_t offset = 0, width = 0;
  base::Rune r = 0;
  base::RuneIterator it(lowered);
  while (it.Next(offset, r, width)) {
    if (base::IsLetter(r) || base::IsDigit(r)) {
      out.append(lowered, offset, width);
    } else if (IsSeparator(r)) {
      if (!out.empty() && out.back() != '-') out.push_back('-');
    }
  }
  // Only a trailing "-" can remain at this point: "  PR -- Description! " gives "pr-description-"
  // and then "pr-description".
  return std::string(base::Trim(out, "-"));
}

// Mode names themselves are not trimmed here; only an id derived from a name is, through
// ModeIDFromName.
base::Result<std::vector<ModeRaw>> NormalizeModeRaws(const std::vector<ModeRaw>& modes) {
  std::vector<ModeRaw> out;
  out.reserve(modes.size());
  IDAssigner ids("mode");
  for (std::size_t i = 0; i < modes.size(); ++i) {
    ModeRaw m = modes[i];
    TALVOR_ASSIGN_OR_RETURN(m.id, ids.Assign(BaseID(m.id, m.name, "mode", i + 1), m.name));
    auto apps = NormalizeAppBindings(m.apps);
    if (!apps.ok()) return base::Errorf("mode {} apps: {}", Quote(m.name), apps.error());
    m.apps = std::move(apps).value();
    out.push_back(std::move(m));
  }
  return out;
}

base::Result<std::vector<WatchFolderRaw>> NormalizeWatchFolderRaws(
    const std::vector<WatchFolderRaw>& folders) {
  std::vector<WatchFolderRaw> out;
  out.reserve(folders.size());
  IDAssigner ids("watch folder");
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const WatchFolderRaw& in = folders[i];
    WatchFolderRaw f = in;
    // Trimming comes before id assignment, so name-derived ids and the names in error messages use
    // the trimmed texts.
    f.name = base::TrimSpace(in.name);
    f.path = base::TrimSpace(in.path);
    f.mode_ref = base::TrimSpace(in.mode_ref);
    f.model_override = base::TrimSpace(in.model_override);
    f.output_dir = base::TrimSpace(in.output_dir);
    f.export_formats = NormalizeExportFormats(in.export_formats);
    TALVOR_ASSIGN_OR_RETURN(f.id, ids.Assign(BaseID(f.id, f.name, "watch-folder", i + 1), f.name));
    out.push_back(std::move(f));
  }
  return out;
}

// Pieces keep their first-seen order: {"SRT, vtt", "srt"} gives "srt", "vtt".
std::vector<std::string> NormalizeExportFormats(const std::vector<std::string>& formats) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const std::string& entry : formats) {
    for (std::string_view piece : base::Split(entry, ",")) {
      std::string format = base::ToLower(base::TrimSpace(piece));
      if (format.empty() || seen.contains(format)) continue;
      seen.insert(format);
      out.push_back(std::move(format));
    }
  }
  return out;
}

// Each binding is keyed by the pair (bundle id, normalised pattern), so one application may have a
// binding without a pattern and others with different patterns. Bundle ids are compared exactly,
// so ids that differ only in case are different bindings.
base::Result<std::vector<mode::AppBinding>> NormalizeAppBindings(
    const std::vector<mode::AppBinding>& apps) {
  std::vector<mode::AppBinding> out;
  out.reserve(apps.size());
  std::set<std::pair<std::string, std::string>> seen;
  for (const mode::AppBinding& in : apps) {
    mode::AppBinding a{.bundle_id = std::string(base::TrimSpace(in.bundle_id)),
                       .name = std::string(base::TrimSpace(in.name)),
                       .path = std::string(base::TrimSpace(in.path)),
                       .url_pattern = mode::NormalizeURLPattern(in.url_pattern)};
    if (a.bundle_id.empty()) return base::NewError("bundle_id is required");
    if (!a.url_pattern.empty()) {
      if (base::Error err = mode::ValidateURLPattern(a.url_pattern)) {
        return base::Errorf("invalid url_pattern {}: {}", Quote(a.url_pattern), err);
      }
    }
    // The check runs after trimming and normalising, so " b " repeats "b", and a blank pattern
    // repeats an absent one.
    if (!seen.emplace(a.bundle_id, a.url_pattern).second) {
      if (!a.url_pattern.empty()) {
        return base::Errorf("duplicate bundle_id {} with url_pattern {}", Quote(a.bundle_id),
                            Quote(a.url_pattern));
      }
      return base::Errorf("duplicate bundle_id {}", Quote(a.bundle_id));
    }
    out.push_back(std::move(a));
  }
  return out;
}

base::Error ValidateReplacements(std::string_view label,
                                 const std::vector<mode::Replacement>& replacements) {
  // Reported positions are 1-based; a from of only white space counts as blank, while an empty to
  // is allowed.
  for (std::size_t i = 0; i < replacements.size(); ++i) {
    if (base::TrimSpace(replacements[i].from).empty()) {
      return base::Errorf("{} replacement #{} has empty from value", label, i + 1);
    }
  }
  return {};
}

// Holders are recorded by mode name, not id: two modes sharing a name may bind the same
// application, while two differently named modes may not. Bindings with and without a pattern sit
// in separate maps, so a binding without a pattern in one mode does not clash with an
// address-specific one in another.
base::Error ValidateNormalizedModeRaws(const std::vector<ModeRaw>& modes) {
  std::map<std::string, std::string, std::less<>> names_by_id;
  std::map<std::string, std::string, std::less<>> holder_by_bundle;
  std::map<std::pair<std::string, std::string>, std::string> holder_by_pattern;
  for (const ModeRaw& m : modes) {
    if (base::TrimSpace(m.name).empty()) {
      return base::Errorf("mode {} has empty name", Quote(m.id));
    }
    // ModeIDFromName keeps non-ASCII letters, and the tests show an id such as "café" fails here,
    // so such a mode needs an explicit id.
    if (!IsKebabCaseSlug(m.id)) {
      return base::Errorf("mode {} has invalid id {}: expected kebab-case slug", Quote(m.name),
                          Quote(m.id));
    }
    if (auto [it, fresh] = names_by_id.emplace(m.id, m.name); !fresh) {
      return base::Errorf("duplicate mode id {} for {} and {}", Quote(m.id), Quote(it->second),
                          Quote(m.name));
    }
    TALVOR_RETURN_IF_ERROR(ValidateReplacements("mode " + m.id, m.replacements));
    for (const mode::AppBinding& app : m.apps) {
      if (!app.url_pattern.empty()) {
        if (base::Error err = mode::ValidateURLPattern(app.url_pattern)) {
          return base::Errorf("mode {} app {} has invalid url_pattern {}: {}", Quote(m.name),
                              Quote(app.bundle_id), Quote(app.url_pattern), err);
        }
        auto [it, fresh] = holder_by_pattern.try_emplace({app.bundle_id, app.url_pattern}, m.name);
        if (!fresh && it->second != m.name) {
          return base::Errorf("bundle_id {} with url_pattern {} is assigned to both {} and {}",
                              Quote(app.bundle_id), Quote(app.url_pattern), Quote(it->second),
                              Quote(m.name));
        }
        it->second = m.name;
      } else {
        auto [it, fresh] = holder_by_bundle.try_emplace(app.bundle_id, m.name);
        if (!fresh && it->second != m.name) {
          return base::Errorf("bundle_id {} is assigned to both {} and {}", Quote(app.bundle_id),
                              Quote(it->second), Quote(m.name));
        }
        it->second = m.name;
      }
    }
  }
  return {};
}

base::Error ValidateNormalizedWatchFolderRaws(const std::vector<WatchFolderRaw>& folders) {
  std::map<std::string, std::string, std::less<>> names_by_id;
  std::map<std::string, std::string, std::less<>> names_by_path;
  for (const WatchFolderRaw& f : folders) {
    if (base::TrimSpace(f.name).empty()) {
      return base::Errorf("watch folder {} has empty name", Quote(f.id));
    }
    if (!IsKebabCaseSlug(f.id)) {
      return base::Errorf("watch folder {} has invalid id {}: expected kebab-case slug",
                          Quote(f.name), Quote(f.id));
    }
    if (base::TrimSpace(f.path).empty()) {
      return base::Errorf("watch folder {} has empty path", Quote(f.name));
    }
    if (auto [it, fresh] = names_by_id.emplace(f.id, f.name); !fresh) {
      return base::Errorf("duplicate watch folder id {} for {} and {}", Quote(f.id),
                          Quote(it->second), Quote(f.name));
    }
    // Paths are compared after tilde expansion and lower-casing, so "~/Inbox" and "<home>/INBOX"
    // clash; otherwise the comparison is textual, so "/in" and "/in/" do not.
    if (auto [it, fresh] = names_by_path.emplace(base::ToLower(ExpandTilde(f.path)), f.name);
        !fresh) {
      return base::Errorf("watch folder path {} is assigned to both {} and {}", Quote(f.path),
                          Quote(it->second), Quote(f.name));
    }
    for (const std::string& format : f.export_formats) {
      bool known = false;
      for (std::string_view k : kExportFormats) known = known || format == k;
      if (!known) {
        return base::Errorf("watch folder {} has unsupported export format {}", Quote(f.name),
                            Quote(format));
      }
    }
  }
  return {};
}

}  // namespace talvor::config
