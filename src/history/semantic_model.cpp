// The vector model's terms, features and stored forms.

#include "history/semantic_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/hash.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "base/strings.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "history/collection_rule.h"
#include "history/related.h"

namespace talvor::history {

namespace {

// Weight of each neighbouring-pair feature against 1 for a single term, so word order counts for
// less than the words themselves.
constexpr double kPairWeight = 0.55;
// Tried in this order, and only the first match is stripped, so longer endings win. For example,
// "reporters" matches "ers" before "s" and becomes "report", not "reporter".
constexpr std::string_view kSuffixes[] = {"ingly", "edly", "ing", "ers", "ies", "ed", "er", "s"};
constexpr std::size_t kMinStemBytes = 4;  // more than 3 bytes must stay in front of a suffix

// Counts code points by stepping over each decoded width, so a two-byte letter such as ä counts
// once.
std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(base::DecodeRune(s).width);
    ++n;
  }
  return n;
}

}  // namespace

// Lower-cases and trims the word, drops it when it has under three runes or is a stop word, and
// strips at most one suffix. It then checks the stem against the stop list again, so "thens"
// becomes "then" and is dropped. For example, "running" has 7 bytes, enough for "ing" plus 4, so
// it becomes "runn"; "used" keeps "ed" because 4 bytes are fewer than 2 + 4.
std::string NormalizeSemanticTerm(std::string_view word) {
  const std::string lower = base::ToLower(word);
  std::string_view w = base::TrimSpace(lower);
  if (RuneCount(w) < 3 || IsStopWord(w)) return "";
  for (std::string_view suffix : kSuffixes) {
    if (w.size() >= suffix.size() + kMinStemBytes && w.ends_with(suffix)) {
      w.remove_suffix(suffix.size());
      break;
    }
  }
  if (IsStopWord(w)) return "";
  return std::string(w);
}

// Splits the lower-cased text at every rune that is neither a letter nor a digit, so apostrophes,
// dashes and underscores all end a word. For example, "budget's" gives "budget" and an "s" that is
// dropped as too short.
std::vector<std::string> SemanticAllTerms(std::string_view text) {
  const std::string lower = base::ToLower(text);
  std::vector<std::string> out;
  std::string word;
  auto finish = [&] {
    if (word.empty()) return;
    std::string term = NormalizeSemanticTerm(word);
    if (!term.empty()) out.push_back(std::move(term));
    word.clear();
  };
  std::string_view rest = lower;
  while (!rest.empty()) {
    const base::Decoded d = base::DecodeRune(rest);
    if (base::IsLetter(d.rune) || base::IsDigit(d.rune)) {
      word.append(rest.substr(0, d.width));
    } else {
      finish();
    }
    rest.remove_prefix(d.width);
  }
  finish();
  return out;
}

// Hashes the feature's bytes with 32-bit FNV-1a, then takes the hash modulo the length as the slot
// and its lowest bit as the sign. Colliding features add up and may cancel. An empty feature or
// vector is ignored, which also avoids a modulo by zero.
void AddSemanticFeature(std::vector<double>& vector, std::string_view feature, double weight) {
  if (feature.empty() || vector.empty()) return;
  std::uint32_t h = 2166136261u;
  for (unsigned char c : feature) {
    h ^= c;
    h *= 16777619u;
  }
  const std::size_t slot = h % static_cast<std::uint32_t>(vector.size());
  vector[slot] += (h & 1u) ? weight : -weight;
}

void NormalizeSemanticVector(std::vector<double>& vector) {
  double sum = 0;
  for (double v : vector) sum += v * v;
  // An all-zero vector, from a text with no terms, stays all zeros instead of being divided by
  // zero.
  if (sum == 0) return;
  const double length = std::sqrt(sum);
  for (double& v : vector) v /= length;
}

// Repeated terms add their weight again. Pairs join neighbouring kept terms, so a dropped stop
// word between two words does not break their pair.
std::vector<double> SemanticVector(std::string_view text) {
  std::vector<double> out(kSemanticDimensions, 0.0);
  const std::vector<std::string> terms = SemanticAllTerms(text);
  for (const std::string& t : terms) AddSemanticFeature(out, t, 1);
  std::string pair;
  for (std::size_t i = 1; i < terms.size(); ++i) {
    pair.assign(terms[i - 1]).append("_").append(terms[i]);
    AddSemanticFeature(out, pair, kPairWeight);
  }
  NormalizeSemanticVector(out);
  return out;
}

std::vector<std::string> RankedTerms(const std::map<std::string, int>& counts, int n) {
  std::vector<std::string> out;
  if (n <= 0 || counts.empty()) return out;
  std::vector<std::pair<const std::string*, int>> items;
  items.reserve(counts.size());
  // Sorts pointers into the map instead of string copies; they stay valid because counts outlives
  // this call.
  for (const auto& [term, count] : counts) items.emplace_back(&term, count);
  // The map is in byte order already, so a stable sort by count keeps the tie order.
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  const std::size_t take = std::min(items.size(), static_cast<std::size_t>(n));
  out.reserve(take);
  for (std::size_t i = 0; i < take; ++i) out.push_back(*items[i].first);
  return out;
}

std::vector<std::string> SemanticTopTerms(std::string_view text, int n) {
  std::map<std::string, int> counts;
  for (std::string& t : SemanticAllTerms(text)) ++counts[std::move(t)];
  return RankedTerms(counts, n);
}

std::string SemanticContentHash(const Entry& entry) {
  return base::Sha256Hex(CanonicalSearchableText(entry));
}

std::string EncodeSemanticVector(const std::vector<double>& vector) {
  std::string out = "[";
  out.reserve(vector.size() * 22 + 2);
  for (std::size_t i = 0; i < vector.size(); ++i) {
    if (i > 0) out += ',';
    base::json::AppendFloat(out, vector[i]);
  }
  out += ']';
  return out;
}

// Reads the array by hand, accepting JSON whitespace and an empty array, and returns an empty
// error on success. out is cleared first and filled as numbers are read, so after an error it can
// still hold the numbers read before the bad input.
base::Error DecodeSemanticVector(std::string_view json, std::vector<double>& out) {
  out.clear();
  auto bad = [] { return base::NewError("semantic vector: not a JSON array of numbers"); };
  const char* p = json.data();
  const char* end = p + json.size();
  auto skip = [&] {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  };
  skip();
  if (p == end || *p != '[') return bad();
  ++p;
  skip();
  if (p < end && *p == ']') {
    ++p;
  } else {
    for (;;) {
      skip();
      // JSON numbers: no leading plus, no hex, no inf or nan (from_chars would take those).
      if (p == end || !(*p == '-' || (*p >= '0' && *p <= '9'))) return bad();
      double v = 0;
      auto [next, ec] = std::from_chars(p, end, v, std::chars_format::general);
      if (ec != std::errc()) return bad();
      out.push_back(v);
      p = next;
      skip();
      // After a comma the loop demands another number, which rejects a trailing comma as in
      // "[1,]".
      if (p < end && *p == ',') {
        ++p;
        continue;
      }
      if (p < end && *p == ']') {
        ++p;
        break;
      }
      return bad();
    }
  }
  skip();
  if (p != end) return bad();
  return {};
}

std::string EncodeSemanticTerms(const std::vector<std::string>& terms) {
  std::string out = "[";
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) out += ',';
    base::json::AppendString(out, terms[i]);
  }
  out += ']';
  return out;
}

std::vector<std::string> DecodeSemanticTerms(std::string_view json) {
  std::vector<std::string> out;
  auto v = base::json::Parse(json);
  if (!v.ok() || !v->is_array()) return out;
  for (const base::json::Value& item : *v) {
    // A single non-string item discards everything read so far, so the result is never a partial
    // list.
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace talvor::history
