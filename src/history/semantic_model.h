#pragma once

// The local semantic vector model: normalised terms of a text, 96 signed hashed slots for the
// terms and their neighbouring pairs, scaled to unit length; plus the stored JSON forms.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "history/entry.h"

namespace talvor::history {

inline constexpr std::string_view kSemanticModelID = "local-hash-v1";
inline constexpr std::string_view kSemanticProvider = "talvor-local";
inline constexpr int kSemanticDimensions = 96;

// Every term of the text in order (repeats kept).
std::vector<std::string> SemanticAllTerms(std::string_view text);
// The term of one word; empty when the word is dropped.
std::string NormalizeSemanticTerm(std::string_view word);
// The unit vector of the text's terms and neighbouring pairs; all zeros without terms.
std::vector<double> SemanticVector(std::string_view text);
// Adds sign x weight to the feature's hashed slot.
void AddSemanticFeature(std::vector<double>& vector, std::string_view feature, double weight);
// Terms by count (highest first), ties in byte order; at most n.
std::vector<std::string> RankedTerms(const std::map<std::string, int>& counts, int n);
std::vector<std::string> SemanticTopTerms(std::string_view text, int n);
// SHA-256 of the entry's searchable text, lower-case hex.
std::string SemanticContentHash(const Entry& entry);
// Divides by the Euclidean length unless every value is zero.
void NormalizeSemanticVector(std::vector<double>& vector);

// A JSON array of shortest round-trip numbers, and its exact reading.
std::string EncodeSemanticVector(const std::vector<double>& vector);
base::Error DecodeSemanticVector(std::string_view json, std::vector<double>& out);
std::string EncodeSemanticTerms(const std::vector<std::string>& terms);
// Empty when the text does not decode as an array of strings.
std::vector<std::string> DecodeSemanticTerms(std::string_view json);

}  // namespace talvor::history
