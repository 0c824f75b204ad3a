/*
 * Tests language-key normalisation, the default registry's output on sample texts, that an engine
 * runs only for its own key, the order of passes, and that concurrent calls agree with a
 * single-threaded result.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "normalize/normalize.h"

namespace talvor::normalize {
namespace {

TEST(LanguageKey, Normalised) {
  // "auto-x" keeps "auto" because the aliases are checked before the cut at "-", while "-en" cuts
  // at position 0 and gives the empty key.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"auto", ""},     {"AUTO", ""},    {" detect ", ""}, {"global", ""},
      {"en", "en"},       {"EN-us", "en"},  {"en-US", "en"}, {"pt_BR", "pt"},  {"zh", "zh"},
      {" Es-419 ", "es"},
      {"auto-x", "auto"}, {"-en", ""},      {"sr_Latn-RS", "sr"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(NormalizeLanguageKey(in), want) << in;
}

std::string RegistryNormalize(std::string_view text, std::string_view language = "") {
  // No boundary offsets, so no hints are applied; the default empty language reaches no engine.
  return DefaultRegistry().NormalizeWithBoundaries(text, language, {});
}

TEST(Registry, SinglePassExamples) {
  const std::pair<std::string, std::string> cases[] = {
      {"  so   the helloWorld test failed!!!  ", "So the hello World test failed!"},
      {"talvor works great", "Talvor works great."},
      {"hello world", "Hello world"},
      {"hello big world", "Hello big world."},
      {"is it done?!", "Is it done?!"},
      {"wait for it.....", "Wait for it..."},
      {"what??", "What?"},
      {"price 3.50 now", "Price 3.50 now."},
      {"okay", "Okay"},
      {"okay, fine then", "Okay, fine then."},
      {"okay let's start", "Okay, let's start."},
      {"\"hello there friend\"", "\"hello there friend\""},
      {"привет мир как дела", "Привет мир как дела"},
      {"你好 世界 朋友", "你好 世界 朋友"},
      {"مرحبا كيف حالك", "مرحبا كيف حالك"},
      {"we use tal vor daily and Tal-vor loves it", "We use Talvor daily and Talvor loves it."},
      {"see you later see you later", "See you later."},
      {"thank you thank you.", "Thank you"},
      {"the the cat sat", "The cat sat."},
      {"hello,world and more", "Hello, world and more."},
      {"", ""},
      {" \n\t ", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(RegistryNormalize(in), want) << in;
}

TEST(Registry, EngineRunsOnlyForItsKey) {
  // English: fillers go, then the shared steps run again.
  EXPECT_EQ(RegistryNormalize("um so we start now", "EN-us"), "So we start now.");
  for (std::string_view lang : {"", "auto", "AUTO", "detect", "global", "it", "ja"}) {
    // The empty key and its aliases, and "it" and "ja", get no filler removal here, so "um" stays.
    EXPECT_EQ(RegistryNormalize("um so we start now", lang), "Um so we start now.") << lang;
  }
}

TEST(Registry, PassOrder) {
  auto append = [](std::string suffix) {
    return MakeStep([suffix](std::string t) { return t + suffix; });
  };
  std::map<std::string, Engine> engines;
  // The key "XX_Region" is stored as "xx", which "xx-YY" also normalises to.
  engines["XX_Region"] = {{append("e")}};
  const Registry r = NewRegistry({append("s ")}, std::move(engines));
  // trim, shared, engine, shared, trim.
  EXPECT_EQ(r.NormalizeWithBoundaries("  t  ", "xx-YY", {}), "ts es");
  EXPECT_EQ(r.NormalizeWithBoundaries("  t  ", "auto", {}), "ts");
  // Text that is all spaces is empty after the trim, so no step runs at all.
  EXPECT_EQ(r.NormalizeWithBoundaries("   ", "xx", {}), "");
}

TEST(Registry, ConcurrentUseGivesTheSameResults) {
  const std::string text = "um so we start now and you know it works okay let's go go go";
  const std::string want = RegistryNormalize(text, "en");
  std::vector<std::thread> threads;
  // Each thread counts into its own slot, so no two threads write the same int.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i)
        mismatches[static_cast<std::size_t>(t)] += RegistryNormalize(text, "en") != want;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, (std::vector<int>(4, 0)));
}

}  // namespace
}  // namespace talvor::normalize
