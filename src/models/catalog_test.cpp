/*
 * Pins the catalog table and its lookups: row order and every stored field, the fields Normalize
 * derives, and id normalisation in Lookup. It also covers the fallbacks of DisplayName and
 * Summary, confinement in ResolvePath, the unknown-id error text and the installed-size
 * thresholds.
 */
#include "models/catalog.h"

#include <gtest/gtest.h>

#include "base/filepath.h"

namespace talvor::models {
namespace {

TEST(Catalog, RowsInOrder) {
  // Expected catalog order; IDs and Definitions must both follow it.
  const std::vector<std::string> ids = {"tiny",
                                        "small",
                                        "medium",
                                        "large-v3",
                                        "distil-large-v3.5-q4_0",
                                        "distil-large-v3.5-q5_0",
                                        "distil-large-v3.5-q8_0"};
  EXPECT_EQ(IDs(), ids);
  std::vector<Definition> defs = Definitions();
  ASSERT_EQ(defs.size(), ids.size());
  for (const Definition& d : defs) {
    // Each row's derived fields must agree with its id: the file name, the URL suffix, and the
    // distil rows being exactly the English-only, non-translating ones.
    EXPECT_EQ(d.filename, "ggml-" + d.id + ".bin");
    EXPECT_TRUE(d.download_url.ends_with("/resolve/main/" + d.filename)) << d.download_url;
    const bool distil = d.id.starts_with("distil-");
    EXPECT_EQ(d.english_only, distil) << d.id;
    EXPECT_EQ(d.supports_translate, !distil) << d.id;
    EXPECT_EQ(d.allowed_languages,
              distil ? std::vector<std::string>{"en"} : std::vector<std::string>{})
        << d.id;
    EXPECT_EQ(d.language_policy, distil ? "english_only" : "all_whisper") << d.id;
    // Only tiny and small carry a 64-digit checksum; every other row must have none.
    EXPECT_EQ(d.checksum_sha256.size(), d.id == "tiny" || d.id == "small" ? 64u : 0u) << d.id;
  }
  // Rows 0 and 4 check the two repository bases in full.
  EXPECT_EQ(defs[0].download_url,
            "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin");
  EXPECT_EQ(defs[4].download_url,
            "https://huggingface.co/Pomni/distil-large-v3.5-ggml-allquants/resolve/main/"
            "ggml-distil-large-v3.5-q4_0.bin");
  EXPECT_EQ(defs[1].onboarding_path, "multilingual");
  EXPECT_EQ(defs[4].onboarding_path, "english-first");
  EXPECT_EQ(defs[3].display_name, "Large");
  EXPECT_TRUE(defs[3].advanced);
  EXPECT_EQ(defs[3].sort_order, 61);
}

TEST(Catalog, RowsAreExact) {
  // Mirror of the hand-written row fields, compared index by index, so any reordering or edit of a
  // row fails.
  struct Row {
    const char* id;
    const char* display_name;
    std::int64_t approx_bytes;
    const char* recommended_for;
    const char* group;
    int sort_order;
    bool advanced;
    const char* onboarding_path;
    const char* checksum;
  } rows[] = {
      {"tiny", "Tiny", 75'572'095, "Smallest download for older or low-resource devices",
       "additional_multilingual", 40, false, "",
       "be07e048e1e599ad46341c8d2a135645097a538221678b7acdd1b1919c6e1b21"},
      {"small", "Small", 487'621'169,
       "Recommended multilingual balance for speed, accuracy, and translation",
       "additional_multilingual", 30, false, "multilingual",
       "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b"},
      {"medium", "Medium", 1'533'913'765,
       "Best multilingual accuracy when you can afford the extra memory", "best_multilingual", 10,
       false, "", ""},
      {"large-v3", "Large", 3'113'851'289, "Maximum multilingual accuracy for high-memory systems",
       "advanced", 61, true, "", ""},
      {"distil-large-v3.5-q4_0", "English - Small", 444'000'000,
       "Fast English-only starter with strong speed", "english_only", 20, false, "english-first",
       ""},
      {"distil-large-v3.5-q5_0", "English - Medium", 538'000'000,
       "Reliable English-only accuracy and performance balance", "english_only", 21, false, "",
       ""},
      {"distil-large-v3.5-q8_0", "English - Large", 818'000'000,
       "Maximum English-only model, accuracy for users who need it", "advanced", 60, true, "",
       ""},
  };
  const std::vector<Definition> defs = Definitions();
  ASSERT_EQ(defs.size(), std::size(rows));
  for (std::size_t i = 0; i < defs.size(); ++i) {
    const Definition& d = defs[i];
    const Row& r = rows[i];
    EXPECT_EQ(d.id, r.id);
    EXPECT_EQ(d.display_name, r.display_name) << r.id;
    EXPECT_EQ(d.approx_bytes, r.approx_bytes) << r.id;
    EXPECT_EQ(d.recommended_for, r.recommended_for) << r.id;
    // Summary must return the same text as the row when reached through the id lookup.
    EXPECT_EQ(Summary(r.id), r.recommended_for) << r.id;
    EXPECT_EQ(d.group, r.group) << r.id;
    EXPECT_EQ(d.sort_order, r.sort_order) << r.id;
    EXPECT_EQ(d.advanced, r.advanced) << r.id;
    EXPECT_EQ(d.onboarding_path, r.onboarding_path) << r.id;
    EXPECT_EQ(d.checksum_sha256, r.checksum) << r.id;
  }
}

TEST(Catalog, LookupCopiesAndNormalisesTheId) {
  // Surrounding spaces, a newline and upper case are stripped before matching.
  std::optional<Definition> small = Lookup("  SMALL \n");
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->id, "small");
  EXPECT_EQ(small->approx_bytes, 487'621'169);

  std::optional<Definition> distil = Lookup("Distil-Large-v3.5-Q4_0");
  ASSERT_TRUE(distil.has_value());
  // Changing the returned copy must not reach the table: a later lookup still sees only "en".
  distil->allowed_languages.push_back("es");
  EXPECT_EQ(Lookup("distil-large-v3.5-q4_0")->allowed_languages, std::vector<std::string>{"en"});

  // "large" is the display name of large-v3, not an id, so it is not found.
  EXPECT_FALSE(Lookup("large").has_value());
  EXPECT_FALSE(Lookup("").has_value());
}

TEST(Catalog, NamesAndPaths) {
  EXPECT_EQ(DisplayName(" Medium "), "Medium");
  // Unknown ids come back exactly as given, spaces included.
  EXPECT_EQ(DisplayName(" Custom "), " Custom ");
  EXPECT_EQ(Summary("TINY"), "Smallest download for older or low-resource devices");
  EXPECT_EQ(Summary("custom"), "");

  EXPECT_EQ(ResolvePath("/m", " Tiny "), "/m/ggml-tiny.bin");
  // A trailing slash on the directory still yields a single separator.
  EXPECT_EQ(ResolvePath("/m/", "large-v3"), "/m/ggml-large-v3.bin");
  // An unknown id is trimmed and lower-cased into the file name.
  EXPECT_EQ(ResolvePath("/m", "  My-Model "), "/m/ggml-my-model.bin");
}

// An unknown id comes from config.yaml, which an imported settings file can fill: whatever it
// holds, the path names a file directly inside the models directory.
TEST(Catalog, ResolvePathStaysInTheModelsDirectory) {
  // Each slash becomes "_", so ".." and absolute paths end up as plain file names. ".." gives
  // "ggml-...bin" and an empty id gives "ggml-.bin", both directly in /m.
  struct Case {
    const char* id;
    const char* want;
  } cases[] = {
      {"../../../etc/passwd", "/m/ggml-.._.._.._etc_passwd.bin"},
      {"a/../../b", "/m/ggml-a_.._.._b.bin"},
      {"/abs/path", "/m/ggml-_abs_path.bin"},
      {"..", "/m/ggml-...bin"},
      {"", "/m/ggml-.bin"},
  };
  for (const auto& c : cases) {
    const std::string path = ResolvePath("/m", c.id);
    EXPECT_EQ(path, c.want) << c.id;
    // Confinement is checked apart from the exact string: the parent directory must be /m.
    EXPECT_EQ(base::filepath::Dir(path), "/m") << c.id;
  }
}

TEST(Catalog, ValidIDsError) {
  // The id keeps its case and its escaped newline, and the valid options follow catalog order.
  EXPECT_EQ(ValidIDsError("Huge\n").message(),
            "models: unknown model \"Huge\\n\" — valid options: tiny, small, medium, large-v3, "
            "distil-large-v3.5-q4_0, distil-large-v3.5-q5_0, distil-large-v3.5-q8_0");
}

TEST(Catalog, InstalledThreshold) {
  // Each minimum is 80% of the row's size, truncated: small's 487,621,169 bytes give
  // 390,096,935.2, so the minimum is 390,096,935.
  struct Case {
    const char* id;
    std::int64_t min;
  } cases[] = {
      {"tiny", 60'457'676},
      {"small", 390'096'935},
      {"medium", 1'227'131'012},
      {"large-v3", 2'491'081'031},
      {"distil-large-v3.5-q4_0", 355'200'000},
      {"distil-large-v3.5-q5_0", 430'400'000},
      {"distil-large-v3.5-q8_0", 654'400'000},
  };
  for (const auto& c : cases) {
    const Definition& d = *Find(c.id);
    EXPECT_EQ(MinValidSize(d), c.min) << c.id;
    // The threshold is inclusive: one byte below fails, and the minimum itself passes.
    EXPECT_FALSE(IsLikelyInstalled(d, c.min - 1)) << c.id;
    EXPECT_TRUE(IsLikelyInstalled(d, c.min)) << c.id;
  }

  Definition small_row;
  small_row.approx_bytes = 1'000'000;  // 80% is below 1 MiB: the floor applies
  EXPECT_EQ(MinValidSize(small_row), 1'048'576);
  // A default Definition has approx_bytes 0, so the minimum is 1 and only an empty file is
  // rejected.
  Definition unsized;
  EXPECT_FALSE(IsLikelyInstalled(unsized, 0));
  EXPECT_TRUE(IsLikelyInstalled(unsized, 1));
}

}  // namespace
}  // namespace talvor::models
