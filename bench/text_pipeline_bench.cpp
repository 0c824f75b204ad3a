// The text pipeline without clean-up on a 30-second English dictation (about 80 words, stitched
// from two seams) with 0, 50 and 500 enabled rules. The goal is well under 0.1% of the
// recognition time: under 0.5 ms per dictation with 500 rules.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "processing/pipeline.h"

namespace {

using talvor::processing::Options;
using talvor::processing::Replacement;

// Three windows of recognised speech; the seams are where the stitching joined them.
struct Dictation {
  std::string text;
  std::vector<std::size_t> seams;
};

Dictation ThirtySeconds() {
  const char* parts[] = {
      "so um we looked at the numbers from last quarter and the new release went out on "
      "Tuesday with the export options and the sync engine in Europe, the team says k8s "
      "costs went down a little",
      " and then my manager asked about the pricing page and the onboarding flow because "
      "our customers you know keep asking for the dashboard before the end of the month",
      " okay I think we need more time for the API docs and the meeting notes so let's plan "
      "the review for Friday after lunch and ship it next week",
  };
  Dictation d;
  for (const char* p : parts) {
    if (!d.text.empty()) d.seams.push_back(d.text.size());
    d.text += p;
  }
  return d;
}

// Rules as a user collects them: mostly words that do not occur, a few that do, starting with
// every letter.
std::vector<Replacement> Rules(int n) {
  std::vector<Replacement> rules;
  const char* hits[] = {"k8s", "api", "dashboard", "pricing page", "friday", "europe"};
  std::uint32_t seed = 12345;
  for (int i = 0; i < n; ++i) {
    if (i % 25 == 0 && i / 25 < 6) {
      rules.push_back({hits[i / 25], std::string(hits[i / 25]) + "!", false});
      continue;
    }
    std::string from;
    const int len = 3 + static_cast<int>(seed % 7);
    for (int k = 0; k < len; ++k) {
      seed = seed * 1103515245u + 12345u;
      from.push_back(static_cast<char>('a' + (seed >> 16) % 26));
    }
    rules.push_back({from, "X" + from, false});
  }
  return rules;
}

void BM_ProcessText(benchmark::State& state) {
  const Dictation d = ThirtySeconds();
  Options opts;
  opts.mode.id = "default";
  opts.mode.name = "Default";
  opts.mode.language = "en";
  const int n = static_cast<int>(state.range(0));
  // Nine in ten rules global, the rest the mode's.
  std::vector<Replacement> rules = Rules(n);
  for (int i = 0; i < n; ++i) {
    if (i % 10 == 9) {
      opts.mode.replacements.push_back(rules[static_cast<std::size_t>(i)]);
    } else {
      opts.global_replacements.push_back(rules[static_cast<std::size_t>(i)]);
    }
  }
  opts.boundary_offsets = d.seams;
  for (auto _ : state) {
    auto r = talvor::processing::ProcessText(d.text, opts);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(std::to_string(n) + " rules");
}
BENCHMARK(BM_ProcessText)->Arg(0)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
