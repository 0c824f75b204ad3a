#pragma once

// Adapts a dictated text to where it is pasted: lower-cased and without its final mark in the
// middle of a sentence, without a mark the caret's right side already has, and with a space
// where two words would otherwise run together.

#include <string>
#include <string_view>

#include "base/utf8.h"
#include "smartpaste/context.h"

namespace talvor::smartpaste {

std::string PrepareSmartPaste(std::string_view text, const PasteContext& ctx);

// The steps, in the order PrepareSmartPaste applies them.
bool isMidSentence(std::string_view before);
std::string lowercaseFirstCasedRune(std::string_view text);
std::string_view trimOneTrailingSentenceTerminator(std::string_view text);
std::string_view dedupeLeadingRightPunctuation(std::string_view text, std::string_view after);
std::string applyLeadingJoin(std::string_view text, std::string_view before);
std::string applyTrailingJoin(std::string_view text, std::string_view after);

// The character classes.
bool isSentenceTerminator(base::Rune r);
bool isLineBreak(base::Rune r);
bool isJoinPunctuation(base::Rune r);
bool isClosingPunctuation(base::Rune r);
bool isOpeningBoundary(base::Rune r);
bool isWordish(base::Rune r);

}  // namespace talvor::smartpaste
