/*
 * Tests decoding the focused field's JSON into a PasteContext and reading it through a
 * FocusReader, then hands a decoded context to PrepareSmartPaste to show the two parts meet. The
 * decode table expects every failure, whether malformed text, a trailing second value, a wrong
 * member type or a false supported flag, to give the default PasteContext rather than a partial
 * one.
 */
#include "smartpaste/context.h"

#include <gtest/gtest.h>

#include "smartpaste/prepare.h"

namespace talvor::smartpaste {
namespace {

TEST(DecodeContextJSONTest, Table) {
  // The comparison target for every rejected input; a negative selection_length is the one bad
  // value the table expects to be clamped to 0 instead of rejected.
  const PasteContext empty{};
  struct Case {
    std::string json;
    PasteContext want;
  } cases[] = {
      {R"({"before":"ab","after":"cd","selection_length":2,"supported":true})", {"ab", "cd", 2, true}},
      {"", empty},
      {"{not json", empty},
      {R"({"before":"ab"} {})", empty},  // more than one value
      {R"({"before":"ab","after":"cd","selection_length":0,"supported":false})", empty},
      {R"({"before":"ab","supported":true,"selection_length":-5})", {"ab", "", 0, true}},
      // Go matches member names ignoring case and ignores unknown ones.
      {R"({"BEFORE":"x","After":"y","Selection_Length":1,"Supported":true,"extra":[1]})",
       {"x", "y", 1, true}},
      {R"({"before":5,"supported":true})", empty},  // a wrong type fails the whole text
      {R"({"selection_length":1.5,"supported":true})", empty},
      {"null", empty},
      {"[]", empty},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeContextJSON(c.json), c.want) << c.json;
}

// Gives ReadContext a fixed reply, with std::nullopt standing for a reader that found no focused
// text.
class FixedReader final : public FocusReader {
 public:
  explicit FixedReader(std::optional<std::string> json) : json_(std::move(json)) {}
  std::optional<std::string> FocusedTextContextJSON() override { return json_; }

 private:
  std::optional<std::string> json_;
};

TEST(ReadContextTest, DecodesTheReadersTextAndNoTextIsUnsupported) {
  FixedReader reader(R"({"before":"word","after":"next","selection_length":0,"supported":true})");
  PasteContext ctx = ReadContext(reader);
  EXPECT_EQ(ctx, (PasteContext{"word", "next", 0, true}));
  EXPECT_EQ(PrepareSmartPaste("Insert", ctx), " insert ");

  FixedReader none(std::nullopt);
  EXPECT_EQ(ReadContext(none), PasteContext{});
}

// With no reader argument the test expects an unsupported context, which PrepareSmartPaste returns
// unchanged.
TEST(ReadContextTest, ThisPlatformHasNoReaderSoTheTextIsPastedUnchanged) {
  PasteContext ctx = ReadContext();
  EXPECT_FALSE(ctx.Supported);
  EXPECT_EQ(PrepareSmartPaste("Brown fox.", ctx), "Brown fox.");
}

}  // namespace
}  // namespace talvor::smartpaste
