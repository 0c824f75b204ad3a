/*
 * Pins the exact canonical bytes with three tests. One uses a golden object holding every value
 * kind, one covers scalars and empty containers, and one checks that NaN fails. Any change to
 * member order, escaping or number format breaks these expectations.
 */
#include "config/canonical_json.h"

#include <cmath>

#include <gtest/gtest.h>

namespace talvor::config {
namespace {

using base::json::Value;

// History shares stored snapshots by the fingerprint of these bytes: they must never change.
TEST(CanonicalJSONTest, GoldenBytes) {
  // Plain object members come out in insertion order, not sorted.
  Value mode = Value::object();
  mode["id"] = "pr-description";
  mode["name"] = "PR <Description> & Notes";
  mode["language"] = "";
  mode["translate"] = false;
  mode["private"] = true;
  mode["prompt"] = "Line one\nLine \"two\"\t\u2028end";
  mode["vocabulary"] = Value::array({"gRPC", "Café", "ES → EN"});
  mode["replacements"] = Value::array({Value::object({{"from", "teh"}, {"to", "the"}})});
  mode["apps"] = nullptr;
  mode["ratio"] = 0.5;
  mode["count"] = 120;
  // Large magnitudes use exponent form, so 1e21 is written "1e+21".
  mode["big"] = 1e21;
  // SortedObject orders keys bytewise, so "Beta" comes before "alpha" and "zeta".
  mode["extra"] = base::json::SortedObject({{"zeta", 1}, {"alpha", 2}, {"Beta", 3}});

  auto got = CanonicalJSON(mode);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got,
            R"({"id":"pr-description","name":"PR <Description> & Notes","language":"",)"
            R"("translate":false,"private":true,"prompt":"Line one\nLine \"two\"\t\u2028end",)"
            R"("vocabulary":["gRPC","Café","ES → EN"],"replacements":[{"from":"teh","to":"the"}],)"
            R"("apps":null,"ratio":0.5,"count":120,"big":1e+21,"extra":{"Beta":3,"alpha":2,"zeta":1}})");
}

TEST(CanonicalJSONTest, ScalarsAndEmptyContainers) {
  struct Case {
    Value value;
    const char* want;
  };
  const Case cases[] = {
      {Value("a<b>&c"), R"("a<b>&c")"},
      {Value::array(), "[]"},
      {Value::object(), "{}"},
      {Value(nullptr), "null"},
      {Value(1.0), "1"},
      {Value(-0.000001), "-0.000001"},
      {Value(std::string("bad\xff")), R"("bad\ufffd")"},
      {Value(std::string("\x01")), R"("\u0001")"},
  };
  for (const Case& c : cases) {
    auto got = CanonicalJSON(c.value);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want);
  }
}

TEST(CanonicalJSONTest, UnsupportedValuesFail) {
  // NaN has no JSON form, so marshalling it must fail instead of writing something.
  EXPECT_FALSE(CanonicalJSON(Value(std::nan(""))).ok());
}

}  // namespace
}  // namespace talvor::config
