/*
 * Builds a dictation's vocabulary and replacement lists. It concatenates the enabled packages'
 * entries in package order and then the global entries, so a later source overrides an earlier
 * one. Both dedupe passes walk the combined list from the end and keep the first key they meet
 * there, which is the last occurrence. They then reverse the kept entries so list order is
 * restored.
 */
#include "config/merge.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "base/strings.h"
#include "config/runtime.h"

namespace talvor::config {

std::vector<std::string> EffectiveVocabularyFromPackages(const std::vector<RulePackage>& packages,
                                                         const std::vector<std::string>& global) {
  // Only a truly empty package list takes the first-wins path; a non-empty list whose packages are
  // all disabled still goes through the last-wins merge below.
  if (packages.empty()) return NormalizedVocabulary(global);
  std::vector<std::string> all;
  for (const RulePackage& p : packages) {
    if (p.enabled) all.insert(all.end(), p.vocabulary.begin(), p.vocabulary.end());
  }
  all.insert(all.end(), global.begin(), global.end());
  return NormalizedVocabularyLastWins(all);
}

std::vector<std::string> NormalizedVocabularyLastWins(const std::vector<std::string>& words) {
  // Seeding with the lower-cased product name drops every spelling of it from the input, and the
  // canonical form is put first below.
  std::set<std::string, std::less<>> seen{base::ToLower(kProductName)};
  std::vector<std::string_view> kept;  // last to first
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    const std::string_view word = base::TrimSpace(*it);
    // Keys are trimmed and lower-cased, but the kept view is only trimmed. For example
    // {"Foo","bar"," FOO "} keeps FOO then bar, giving [product name, bar, FOO].
    if (word.empty() || !seen.insert(base::ToLower(word)).second) continue;
    // These are views into `words`, which the caller keeps alive until the copies are made below.
    kept.push_back(word);
  }
  std::vector<std::string> out;
  out.reserve(kept.size() + 1);
  out.emplace_back(kProductName);
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) out.emplace_back(*it);
  return out;
}

std::vector<mode::Replacement> EffectiveReplacementsFromPackages(
    const std::vector<RulePackage>& packages, const std::vector<mode::Replacement>& global) {
  std::vector<mode::Replacement> all;
  // Disabled rules are filtered before dedupe, so a disabled rule never shadows an enabled rule
  // with the same key.
  auto add_active = [&all](const std::vector<mode::Replacement>& list) {
    std::copy_if(list.begin(), list.end(), std::back_inserter(all),
                 [](const mode::Replacement& r) { return !r.disabled; });
  };
  for (const RulePackage& p : packages) {
    if (p.enabled) add_active(p.replacements);
  }
  add_active(global);
  if (all.empty()) return all;
  return DedupeReplacementConflicts(all);
}

std::vector<mode::Replacement> DedupeReplacementConflicts(
    const std::vector<mode::Replacement>& replacements) {
  std::set<std::string, std::less<>> seen;
  std::vector<const mode::Replacement*> kept;  // last to first
  for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
    // Only the key is trimmed and lower-cased; the copied entry keeps `from` as written, so " Foo
    // " and "foo" collide and the later one is output unchanged.
    std::string key = base::ToLower(base::TrimSpace(it->from));
    if (key.empty() || !seen.insert(std::move(key)).second) continue;
    kept.push_back(&*it);
  }
  std::vector<mode::Replacement> out;
  out.reserve(kept.size());
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) out.push_back(**it);
  return out;
}

}  // namespace talvor::config
