/*
 * Tests App JSON: golden encoded texts for sparse records, and a decode table covering empty
 * inputs, a full round trip, unknown keys and three kinds of error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appmode/resolution.h"

namespace talvor::appmode {
namespace {

App WithID(std::string id) {
  App app;
  app.bundle_id = std::move(id);
  return app;
}

TEST(AppJSONTest, GoldenTexts) {
  App only_id;
  only_id.bundle_id = "com.apple.Notes";
  // Empty fields are left out, while bundle_id is written even when empty.
  EXPECT_EQ(*base::json::Marshal(ToJSON(only_id)), R"({"bundle_id":"com.apple.Notes"})");
  EXPECT_EQ(*base::json::Marshal(ToJSON(App{})), R"({"bundle_id":""})");
}

TEST(AppJSONTest, DecodeTable) {
  // Every field is filled, so the round trip through ToJSON and AppFromJSON covers all eight keys
  // the decoder reads.
  App full{"com.apple.Safari", "Safari", "/Applications/Safari.app", true, "https://a.example/x", "Page",
           "denied", true};
  struct Case {
    std::string name;
    std::string text;
    App want;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty text", "", App{}, ""},
      {"empty list", "[]", App{}, ""},
      {"empty object", "{}", App{}, ""},
      {"every field", *base::json::Marshal(ToJSON(full)), full, ""},
      {"unknown keys ignored", R"({"bundle_id":"x","pid":42,"extra":{"a":[1]}})", WithID("x"), ""},
      {"wrong type", R"({"bundle_id":7})", App{},
       "json: cannot unmarshal number into Go struct field App.bundle_id of type string"},
      {"not an object", R"("text")", App{}, "json: cannot unmarshal string into Go value of type appactivation.App"},
      {"malformed", "{", App{}, "unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    auto got = AppFromJSON(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().message(), c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace talvor::appmode
