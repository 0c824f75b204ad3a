/*
 * Checks that BuiltinModes returns twelve modes in a fixed order with the expected flags and
 * languages, that each prompt matches its pinned length and SHA-256 digest byte for byte, and that
 * each call returns an independent copy.
 */
#include <gtest/gtest.h>

#include "base/hash.h"
#include "base/strings.h"
#include "mode/mode.h"

namespace talvor::mode {
namespace {

TEST(BuiltinModes, IdsAndSettings) {
  std::vector<Mode> modes = BuiltinModes();
  // Expected ids in list order. A mode that is added, removed or moved fails either the size check
  // or the comparison at its index.
  const std::vector<std::string> ids = {
      "standard",     "es-en",         "pr-description",          "standup",
      "bug-report",   "meeting-notes", "academic-notes",          "lecture-summary",
      "lesson-notes", "academic-meeting-record", "revision-questions", "formal-email"};
  ASSERT_EQ(modes.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const Mode& m = modes[i];
    EXPECT_EQ(m.id, ids[i]);
    EXPECT_FALSE(m.is_private) << m.id;
    EXPECT_TRUE(m.vocabulary.empty() && m.replacements.empty() && m.apps.empty()) << m.id;
    // The expected flag is derived from the id, so only es-en and bug-report may translate, and
    // both of them then expect language "es".
    const bool translates = m.id == "es-en" || m.id == "bug-report";
    EXPECT_EQ(m.translate, translates) << m.id;
    // Modes that do not translate expect "global" for standard and the empty string for all
    // others.
    const char* language = translates ? "es" : (m.id == "standard" ? "global" : "");
    EXPECT_EQ(m.language, language) << m.id;
    // Every prompt is one line; only the first two modes have none.
    EXPECT_EQ(m.prompt.empty(), i < 2) << m.id;
    // Enforces the one-line rule, so a newline added to a literal fails here as well as in the
    // hash test.
    EXPECT_FALSE(base::Contains(m.prompt, "\n")) << m.id;
    if (i >= 2) {
      EXPECT_TRUE(base::Contains(m.prompt, " Keep users original language. Return only the "))
          << m.id;
    }
  }
  EXPECT_EQ(modes[1].name, "ES \u2192 EN");
  EXPECT_TRUE(base::HasPrefix(modes[2].prompt, "You are a senior software developer. Refine the "
                                               "provided transcript into a professional GitHub"));
  EXPECT_TRUE(base::Contains(modes[2].prompt, "(e.g., \"Fix\", \"Add\")"));
  EXPECT_TRUE(base::HasSuffix(modes[3].prompt, "Return only the slack compatible result."));
  EXPECT_TRUE(base::Contains(modes[11].prompt, "Use \"User\" and \"Recipient\" as placeholders"));
}

// The prompts are the system's own texts and must stay exactly as published: each is pinned by
// the SHA-256 of its bytes (one line, no final newline) and its length.
TEST(BuiltinModes, NamesAndExactPrompts) {
  // Rows follow the list order: row i is compared with modes[i] by name, byte size and digest.
  struct Row {
    const char* name;
    std::size_t prompt_bytes;
    const char* prompt_sha256;  // of the empty text when the mode has no prompt
  } rows[] = {
      {"Standard", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"ES \u2192 EN", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"PR Description", 329, "edc31969c5507aa63f8d039c958ad986e7c52aa1a669055bdd621d9662349a2c"},
      {"Standup", 361, "6d5f99318667c35ae614a20859fcfabc7d73170571b55be1f3198e1c70c8a3fd"},
      {"Bug Report", 333, "64b5ec3771d03fed226d5b9a30a461dc64457974c09e85b5aa45d27c17f748b0"},
      {"Meeting Notes", 326, "e2bf6781e2f703ddfa9e4aced53d865919792e70e60849ece2777dd7fe2f3f42"},
      {"Academic Notes", 495, "aa16bf4ca40e772fe02248fa61233cc0c6446672105d277c8c9a3faa45554a31"},
      {"Lecture Summary", 500, "4a6ac3520eea0debf90887824c961e1a2ee3b45da476a103b90fef0198c7a504"},
      {"Lesson Notes", 553, "021c60b043d846d325c0389c3528844671ffe034762891898e646cee86853568"},
      {"Academic Meeting Record", 434,
       "9388cc0c01792d5c5619bfe3f62092da5d866fd4b9cc3dc67a06c9a152fbe018"},
      {"Revision Questions", 485, "62bfffd974a25d148dc46e69792eaf11dbd00449db675f8e8fdfff9428a7c017"},
      {"Formal Email", 330, "ba343cf6558711ae0a2dab995011f6585bbceaa4f16a96a4d45131c2cca36fb8"},
  };
  const std::vector<Mode> modes = BuiltinModes();
  ASSERT_EQ(modes.size(), std::size(rows));
  for (std::size_t i = 0; i < modes.size(); ++i) {
    EXPECT_EQ(modes[i].name, rows[i].name) << modes[i].id;
    EXPECT_EQ(modes[i].prompt.size(), rows[i].prompt_bytes) << modes[i].id;
    // Length and digest together catch any edit, including whitespace or punctuation changes that
    // a substring check would miss.
    EXPECT_EQ(base::Sha256Hex(modes[i].prompt), rows[i].prompt_sha256) << modes[i].id;
  }
}

TEST(BuiltinModes, EachCallIsAFreshCopy) {
  std::vector<Mode> a = BuiltinModes();
  a[0].name = "changed";
  // Changes the first copy in three ways (a name, a nested vector and the list length), so the
  // second call can show that none of the changes carried over.
  a[0].apps.push_back({"com.example", "", "", ""});
  a.pop_back();
  std::vector<Mode> b = BuiltinModes();
  // Still twelve, because pop_back on the earlier copy must not shrink what the function builds.
  EXPECT_EQ(b.size(), 12u);
  EXPECT_EQ(b[0].name, "Standard");
  EXPECT_TRUE(b[0].apps.empty());
}

}  // namespace
}  // namespace talvor::mode
