#pragma once

// Replacement rules: whole-word, case-blind, first rule in list order wins, each layer scanning
// its input once. The same rules give the same text everywhere (dictations, files, exports).

#include <string>
#include <string_view>
#include <vector>

#include "mode/mode.h"

namespace talvor::processing {

using Replacement = mode::Replacement;

// The global layer on the text, then the mode layer on what the global layer left.
std::string ApplyReplacements(std::string_view text, const std::vector<Replacement>& global_rules,
                              const std::vector<Replacement>& mode_rules);

// ApplyReplacements with only the enabled rules of both lists; what export segments go through
// so that they read as the transcript does.
std::string ApplyConfiguredReplacements(std::string_view text,
                                        const std::vector<Replacement>& global_rules,
                                        const std::vector<mode::Replacement>& mode_rules);

// One layer: a rule applies where its From (untrimmed) equals the next characters under simple
// case folding and neither neighbour is a letter or digit. Disabled rules and rules whose From
// is blank never apply. Replaced text is not scanned again.
std::string applyLayer(std::string_view text, const std::vector<Replacement>& rules);

// The enabled rules, in order.
std::vector<Replacement> enabledReplacements(const std::vector<Replacement>& rules);

// The enabled rules of a mode, as configuration rules, in order.
std::vector<Replacement> activeModeReplacements(const mode::Mode& m);

}  // namespace talvor::processing
