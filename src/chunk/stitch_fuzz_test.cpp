// Random window transcripts against a plain, literal stitcher, and random bytes for crashes.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "chunk/stitch.h"
#include "chunk/words.h"

namespace talvor::chunk {
namespace {

std::string Describe(const std::vector<std::string>& texts) {
  std::string s;
  for (const std::string& t : texts) s += base::Quote(t) + " ";
  return s;
}

// The join as written: whole texts re-split at every join, the overlap counted over the words
// that normalise to something. Offsets are kept as word positions and turned into bytes once
// the final text is known.
Stitched LiteralStitch(const std::vector<std::string>& texts) {
  std::string acc;
  std::vector<std::size_t> starts;  // index of the first word each join appended
  for (const std::string& next : texts) {
    if (acc.empty()) {
      acc = next;
      continue;
    }
    if (next.empty()) continue;
    const std::vector<std::string_view> a = base::Fields(acc);
    const std::vector<std::string_view> b = base::Fields(next);
    std::vector<std::string> na;
    std::vector<std::string> nb;
    std::vector<std::size_t> nb_end;  // index of the word after each entry of nb
    for (std::string_view w : a) {
      if (std::string n = NormalizeWord(w); !n.empty()) na.push_back(n);
    }
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (std::string n = NormalizeWord(b[i]); !n.empty()) {
        nb.push_back(n);
        nb_end.push_back(i + 1);
      }
    }
    std::size_t k = std::min({na.size(), nb.size(), kMaxOverlapWords});
    for (; k > 0; --k) {
      const auto kk = static_cast<std::ptrdiff_t>(k);
      if (std::equal(nb.begin(), nb.begin() + kk, na.end() - kk)) break;
    }
    if (k == 0) {
      starts.push_back(a.size());
      acc += " " + next;
      continue;
    }
    const std::size_t drop = nb_end[k - 1];
    std::vector<std::string_view> joined = a;
    if (drop < b.size()) {
      starts.push_back(a.size());
      joined.insert(joined.end(), b.begin() + static_cast<std::ptrdiff_t>(drop), b.end());
    }
    acc = base::Join(joined, " ");
  }
  Stitched out;
  out.text = std::string(base::TrimSpace(acc));
  // Byte position of every word of the final text.
  std::vector<std::size_t> word_pos;
  const std::vector<std::string_view> words = base::Fields(out.text);
  for (std::string_view w : words) {
    word_pos.push_back(static_cast<std::size_t>(w.data() - out.text.data()));
  }
  for (std::size_t s : starts) out.offsets.push_back(word_pos.at(s));
  return out;
}

const std::vector<std::string> kWords = {
    "the", "The", "store", "store,", "and", "AND", "bought", "milk.", "-", "\u2013", "(ok)", "ok",
    "that's", "That\u2019s", "Stra\u00dfe", "STRASSE", "\u00c9cole", "\u00e9cole",
    "\u0627\u0644\u0633\u0648\u0642", "\u4f60\u597d", "1984", "$5", "...", "\u00bfs\u00ed?",
};
const std::vector<std::string> kSpaces = {" ", " ", " ", "  ", "\t", "\n", "\u00a0", "\u3000"};

// Transcripts of overlapping windows over one word sequence: each window starts inside the one
// before, so the shared words repeat, sometimes with a dash or a change of case or punctuation.
std::vector<std::string> RandomWindows(std::mt19937& rng) {
  std::vector<std::string> base(5 + rng() % 40);
  for (std::string& w : base) w = kWords[rng() % kWords.size()];
  std::vector<std::string> texts;
  std::size_t start = 0;
  const std::size_t windows = rng() % 5;
  for (std::size_t i = 0; i < windows && start < base.size(); ++i) {
    const std::size_t end = std::min(base.size(), start + 1 + rng() % 24);
    std::string t;
    if (rng() % 4 == 0) t = kWords[8 + rng() % 2];  // a leading dash
    for (std::size_t j = start; j < end; ++j) {
      if (!t.empty()) t += kSpaces[rng() % kSpaces.size()];
      std::string w = base[j];
      if (rng() % 8 == 0) w = kWords[rng() % kWords.size()];  // heard differently
      t += w;
    }
    texts.push_back(t);
    const std::size_t back = rng() % 8;  // words the next window shares
    start = end > back ? end - back : 0;
    if (rng() % 5 == 0) start = end;
  }
  return texts;
}

void CheckInvariants(const std::vector<std::string>& texts, const Stitched& got) {
  bool valid = true;
  for (const std::string& t : texts) valid = valid && base::ValidUTF8(t);
  ASSERT_EQ(base::TrimSpace(got.text).size(), got.text.size()) << Describe(texts);
  ASSERT_LE(got.offsets.size(), texts.empty() ? 0 : texts.size() - 1) << Describe(texts);
  for (std::size_t i = 0; i < got.offsets.size(); ++i) {
    const std::size_t o = got.offsets[i];
    ASSERT_GT(o, 0u) << Describe(texts);
    ASSERT_LT(o, got.text.size()) << Describe(texts);
    ASSERT_EQ(got.text[o - 1], ' ') << Describe(texts);
    if (i > 0) {
      ASSERT_GT(o, got.offsets[i - 1]) << Describe(texts);
    }
  }
  if (valid) {
    ASSERT_TRUE(base::ValidUTF8(got.text)) << Describe(texts);
  }
}

TEST(StitchFuzz, AgreesWithTheLiteralJoin) {
  std::mt19937 rng(2024);
  int overlapping = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::vector<std::string> texts = RandomWindows(rng);
    const Stitched got = StitchWithHints(texts);
    const Stitched want = LiteralStitch(texts);
    ASSERT_EQ(got.text, want.text) << Describe(texts);
    ASSERT_EQ(got.offsets, want.offsets) << Describe(texts);
    CheckInvariants(texts, got);
    if (HasFatalFailure()) return;
    std::size_t total = 0;
    for (const std::string& t : texts) total += t.size();
    overlapping += texts.size() > 1 && got.text.size() + texts.size() - 1 < total;
  }
  EXPECT_GT(overlapping, 5000);  // most lists do drop repeated words
}

TEST(StitchFuzz, RandomBytesNeverCrash) {
  std::mt19937 rng(77);
  for (int i = 0; i < 5000; ++i) {
    std::vector<std::string> texts(rng() % 5);
    for (std::string& t : texts) {
      const std::size_t n = rng() % 40;
      for (std::size_t j = 0; j < n; ++j) {
        t.push_back(rng() % 3 == 0 ? ' ' : static_cast<char>(rng() % 256));
      }
    }
    CheckInvariants(texts, StitchWithHints(texts));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace talvor::chunk
