#include "processing/replacements.h"

#include <array>
#include <cstdint>
#include <unordered_map>

#include "base/strings.h"
#include "base/utf8.h"
#include "normalize/chars.h"

namespace talvor::processing {
namespace {

using base::Rune;

struct CompiledRule {
  std::vector<Rune> folded;  // the untrimmed From, folded
  const std::string* to;
};

// The usable rules with their From folded once, indexed by the first folded rune so that a
// position only tries the rules that can start there, still in list order.
class RuleIndex {
 public:
  explicit RuleIndex(const std::vector<Replacement>& rules) {
    for (const Replacement& r : rules) {
      if (r.disabled || base::TrimSpace(r.from).empty()) continue;
      CompiledRule c{{}, &r.to};
      std::string_view from = r.from;
      for (std::size_t i = 0; i < from.size();) {
        const base::Decoded d = normalize::DecodeAt(from, i);
        c.folded.push_back(normalize::FoldRune(d.rune));
        i += d.width;
      }
      const auto index = static_cast<std::uint32_t>(rules_.size());
      const Rune first = c.folded.front();
      rules_.push_back(std::move(c));
      if (first < ascii_.size()) {
        ascii_[first].push_back(index);
      } else {
        other_[first].push_back(index);
      }
    }
  }

  bool empty() const { return rules_.empty(); }
  const CompiledRule& rule(std::uint32_t i) const { return rules_[i]; }

  const std::vector<std::uint32_t>* StartingWith(Rune folded) const {
    if (folded < ascii_.size()) {
      const auto& v = ascii_[folded];
      return v.empty() ? nullptr : &v;
    }
    const auto it = other_.find(folded);
    return it == other_.end() ? nullptr : &it->second;
  }

 private:
  std::vector<CompiledRule> rules_;
  std::array<std::vector<std::uint32_t>, 128> ascii_;
  std::unordered_map<Rune, std::vector<std::uint32_t>> other_;
};

// The text as runes, folded once, with where each rune starts and whether it is a word
// character (a letter or a digit).
struct FoldedText {
  std::vector<Rune> folded;
  std::vector<std::uint32_t> offset;  // one more than runes: the end
  std::vector<std::uint8_t> word;
  std::vector<std::uint8_t> invalid;  // an undecodable byte, written as U+FFFD

  explicit FoldedText(std::string_view text) {
    folded.reserve(text.size());
    offset.reserve(text.size() + 1);
    word.reserve(text.size());
    invalid.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
      const base::Decoded d = normalize::DecodeAt(text, i);
      folded.push_back(normalize::FoldRune(d.rune));
      offset.push_back(static_cast<std::uint32_t>(i));
      word.push_back(normalize::IsLetterOrDigit(d.rune) ? 1 : 0);
      invalid.push_back(d.rune == base::kRuneError && d.width == 1 ? 1 : 0);
      i += d.width;
    }
    offset.push_back(static_cast<std::uint32_t>(text.size()));
  }

  std::size_t size() const { return folded.size(); }
};

bool MatchesAt(const FoldedText& t, std::size_t pos, const CompiledRule& rule) {
  const std::size_t n = rule.folded.size();
  if (pos + n > t.size()) return false;
  for (std::size_t k = 1; k < n; ++k) {  // the first rune is what the index matched on
    if (t.folded[pos + k] != rule.folded[k]) return false;
  }
  if (pos + n < t.size() && t.word[pos + n]) return false;
  return true;
}

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

void AppendRuneAt(std::string& out, std::string_view text, const FoldedText& t, std::size_t i) {
  if (t.invalid[i]) {
    out.append(kReplacementChar);
  } else {
    out.append(text.substr(t.offset[i], t.offset[i + 1] - t.offset[i]));
  }
}

}  // namespace

std::string applyLayer(std::string_view text, const std::vector<Replacement>& rules) {
  if (text.empty() || rules.empty()) return std::string(text);
  const RuleIndex index(rules);
  if (index.empty()) return std::string(text);
  const FoldedText t(text);

  std::string out;
  bool changed = false;  // until the first match the output is a prefix of the text
  for (std::size_t i = 0; i < t.size();) {
    const CompiledRule* hit = nullptr;
    if (i == 0 || !t.word[i - 1]) {
      if (const auto* candidates = index.StartingWith(t.folded[i])) {
        for (const std::uint32_t c : *candidates) {
          if (MatchesAt(t, i, index.rule(c))) {
            hit = &index.rule(c);
            break;
          }
        }
      }
    }
    if (hit == nullptr) {
      if (changed) AppendRuneAt(out, text, t, i);
      ++i;
      continue;
    }
    if (!changed) {
      out.reserve(text.size() + hit->to->size());
      for (std::size_t k = 0; k < i; ++k) AppendRuneAt(out, text, t, k);
      changed = true;
    }
    out.append(*hit->to);
    i += hit->folded.size();
  }
  if (!changed) {
    // No rule applied: the text as runes, which is the text itself unless it holds invalid bytes.
    bool any_invalid = false;
    for (const std::uint8_t b : t.invalid) any_invalid |= b != 0;
    if (!any_invalid) return std::string(text);
    for (std::size_t k = 0; k < t.size(); ++k) AppendRuneAt(out, text, t, k);
  }
  return out;
}

std::vector<Replacement> enabledReplacements(const std::vector<Replacement>& rules) {
  std::vector<Replacement> out;
  out.reserve(rules.size());
  for (const Replacement& r : rules) {
    if (!r.disabled) out.push_back(r);
  }
  return out;
}

std::vector<Replacement> activeModeReplacements(const mode::Mode& m) {
  return enabledReplacements(m.replacements);
}

std::string ApplyReplacements(std::string_view text, const std::vector<Replacement>& global_rules,
                              const std::vector<Replacement>& mode_rules) {
  return applyLayer(applyLayer(text, global_rules), mode_rules);
}

std::string ApplyConfiguredReplacements(std::string_view text,
                                        const std::vector<Replacement>& global_rules,
                                        const std::vector<mode::Replacement>& mode_rules) {
  return ApplyReplacements(text, enabledReplacements(global_rules),
                           enabledReplacements(mode_rules));
}

}  // namespace talvor::processing
