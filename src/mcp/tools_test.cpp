/*
 * Tests the registry's call packaging and the JSON schemas it publishes. A parameterised suite
 * sends malformed arguments for a four-field record and checks that each is refused as invalid
 * params naming the fault, without the handler running. Further tests cover decoding of null lists
 * and integral floats, unknown tools, handler errors returned as isError results, output encoding
 * that drops empty omit-empty fields and output schema violations reported as internal errors. The
 * remaining tests check the published schema text for both directions and that List keeps
 * registration order when a name is added again.
 */
#include "mcp/tools.h"

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/json_decode.h"

namespace talvor::mcp {
namespace {

// Parses JSON text that must be valid. value() on a parse failure is not checked here.
Value J(std::string_view text) { return base::json::Parse(text).value(); }

std::string Text(const Value& v) { return base::json::Marshal(v).value(); }

// An integer list, an integer, a string and a boolean. On input every one is required, and the
// list alone may be null.
Field Arguments() {
  return Record("", {IntegerList("ids", "entry ids"), Integer("n", "how many"),
                     String("name", "a name"), Boolean("flag", "a flag")});
}

// `name` also becomes the instance's test name through the suffix generator below.
struct CallCase {
  std::string name;
  std::string arguments;  // the "arguments" member; empty: left out
  std::string want_in_message;
};

class RefusalTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(RefusalTest, RefusedWithInvalidParamsBeforeTheHandler) {
  ToolRegistry reg;
  // Counts handler runs, so the test can show that refusal happens before the handler.
  std::atomic<int> runs = 0;
  reg.Add({"t", "d", Arguments(), std::nullopt, [&](const Args&) -> base::Result<Value> {
             ++runs;
             return Value::object();
           }});
  Value params = J(R"({"name":"t"})");
  // With no arguments member, Call substitutes an empty object. The missing_arguments case
  // therefore expects the first declared field, "ids", to be named as missing.
  if (!GetParam().arguments.empty()) params["arguments"] = J(GetParam().arguments);
  const CallOutcome out = reg.Call(params);
  ASSERT_TRUE(out.error.has_value());
  EXPECT_EQ(out.error->code, kInvalidParams);
  // Both substrings must appear: the prefix added by Call and the validator's own description of
  // the fault.
  EXPECT_NE(out.error->message.find("validating \"arguments\""), std::string::npos)
      << out.error->message;
  EXPECT_NE(out.error->message.find(GetParam().want_in_message), std::string::npos)
      << out.error->message;
  EXPECT_EQ(runs.load(), 0);
}

// Covers each kind of refusal. 9223372036854775808 is one past the largest int64, 1e19 is a float
// beyond that range, and "ids[1]" shows that list faults name the element's index. A null integer
// is refused even though a null list is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(
        CallCase{"missing_arguments", "", R"(missing property "ids")"},
        CallCase{"missing_property", R"({"ids":null,"n":1,"name":"x"})",
                 R"(missing property "flag")"},
        CallCase{"unknown_property", R"({"ids":null,"n":1,"name":"x","flag":true,"extra":1})",
                 R"(unknown property "extra")"},
        CallCase{"string_for_integer", R"({"ids":null,"n":"1","name":"x","flag":true})",
                 "want integer, got string"},
        CallCase{"fraction", R"({"ids":null,"n":3.5,"name":"x","flag":true})",
                 "got number 3.5"},
        CallCase{"beyond_int64", R"({"ids":null,"n":9223372036854775808,"name":"x","flag":true})",
                 "got number 9223372036854775808"},
        CallCase{"float_beyond_int64", R"({"ids":null,"n":1e19,"name":"x","flag":true})",
                 "want integer"},
        CallCase{"fraction_in_list", R"({"ids":[1,2.5],"n":1,"name":"x","flag":true})",
                 R"(property "ids[1]": want integer)"},
        CallCase{"list_not_array", R"({"ids":7,"n":1,"name":"x","flag":true})",
                 "want array, got number 7"},
        CallCase{"null_scalar", R"({"ids":null,"n":null,"name":"x","flag":true})",
                 "want integer, got null"},
        CallCase{"arguments_not_object", R"([1])", "want object, got array"}),
    [](const auto& info) { return info.param.name; });

// 3.0 is accepted as the integer 3, and a null list decodes as an empty optional. The result is
// "3|null|x|on".
TEST(ToolsTest, NullListAndIntegralFloatPassAndDecode) {
  ToolRegistry reg;
  std::string seen;
  reg.Add({"t", "d", Arguments(), std::nullopt, [&](const Args& a) -> base::Result<Value> {
             seen = std::to_string(a.Int("n")) + "|" + (a.IntList("ids") ? "list" : "null") + "|" +
                    a.String("name") + "|" + (a.Bool("flag") ? "on" : "off");
             return Value::object();
           }});
  CallOutcome out =
      reg.Call(J(R"({"name":"t","arguments":{"ids":null,"n":3.0,"name":"x","flag":true}})"));
  ASSERT_FALSE(out.error) << out.error->message;
  EXPECT_EQ(seen, "3|null|x|on");

  // Adding under the same name "t" replaces the first handler. The list case shows that 2.0
  // becomes 2 and that INT64_MIN is accepted.
  std::vector<std::int64_t> ids;
  reg.Add({"t", "d", Arguments(), std::nullopt, [&](const Args& a) -> base::Result<Value> {
             ids = a.IntList("ids").value();
             return Value::object();
           }});
  out = reg.Call(J(R"({"name":"t","arguments":{"ids":[1,2.0,-9223372036854775808],"n":0,)"
                   R"("name":"","flag":false}})"));
  ASSERT_FALSE(out.error) << out.error->message;
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, INT64_MIN}));
}

TEST(ToolsTest, UnknownToolIsInvalidParams) {
  ToolRegistry reg;
  const CallOutcome out = reg.Call(J(R"({"name":"nope","arguments":{}})"));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, kInvalidParams);
  // The tool name is quoted in the message, with no "invalid params" prefix.
  EXPECT_EQ(out.error->message, "unknown tool \"nope\"");
}

// The handler's error reaches the client as a result, not as a protocol error: its text is the
// message and isError is true.
TEST(ToolsTest, HandlerErrorIsAResultMarkedAsError) {
  ToolRegistry reg;
  reg.Add({"t", "d", NoArguments(), std::nullopt, [](const Args&) -> base::Result<Value> {
             return base::NewError("transcript 7 not found");
           }});
  const CallOutcome out = reg.Call(J(R"({"name":"t"})"));
  ASSERT_TRUE(out.result);
  EXPECT_EQ(Text(*out.result),
            R"({"content":[{"type":"text","text":"transcript 7 not found"}],"isError":true})");
}

// model_used is empty and OmitEmpty, so it is dropped. used_override is true and is kept. by_mode
// is null but Nullable, so it is kept. The text content equals the structured JSON, and no isError
// key is added.
TEST(ToolsTest, ResultIsStructuredAndItsTextWithEmptyKeysOmitted) {
  ToolRegistry reg;
  const Field out_record = Record(
      "", {Boolean("success"), OmitEmpty(String("model_used")), OmitEmpty(Boolean("used_override")),
           Nullable(Map("by_mode", Integer(""))), Integer("count")});
  Value produced = J(R"({"success":false,"model_used":"","used_override":true,"by_mode":null,)"
                     R"("count":2})");
  reg.Add({"t", "d", NoArguments(), out_record,
           [&](const Args&) -> base::Result<Value> { return produced; }});
  const CallOutcome out = reg.Call(J(R"({"name":"t","arguments":{}})"));
  ASSERT_TRUE(out.result) << out.error->message;
  const std::string want = R"({"success":false,"used_override":true,"by_mode":null,"count":2})";
  EXPECT_EQ(Text((*out.result)["structuredContent"]), want);
  EXPECT_EQ((*out.result)["content"][0]["text"], want);
  EXPECT_FALSE(out.result->contains("isError"));
}

// Each case gets a fresh registry, and the same descriptor sees four violations: a string count, a
// null for a non-nullable array, a missing count and an extra key.
TEST(ToolsTest, ResultNotMatchingItsDescriptorIsAnInternalError) {
  struct Case {
    std::string produced;
    std::string violation;
  };
  const Field out_record = Record("", {Array("modes", String("")), Integer("count")});
  for (const Case& c : {Case{R"({"modes":[],"count":"2"})", "want integer, got string"},
                        Case{R"({"modes":null,"count":0})", "want array, got null"},
                        Case{R"({"modes":[]})", R"(missing property "count")"},
                        Case{R"({"modes":[],"count":0,"x":1})", R"(unknown property "x")"}}) {
    ToolRegistry reg;
    reg.Add({"t", "d", NoArguments(), out_record,
             [&](const Args&) -> base::Result<Value> { return J(c.produced); }});
    const CallOutcome out = reg.Call(J(R"({"name":"t"})"));
    ASSERT_TRUE(out.error) << c.produced;
    EXPECT_EQ(out.error->code, kInternalError);
    // rfind with position 0 checks that the message starts with the prefix.
    EXPECT_EQ(out.error->message.rfind("validating tool output: ", 0), 0u) << out.error->message;
    EXPECT_NE(out.error->message.find(c.violation), std::string::npos) << out.error->message;
  }
}

// On input an OmitEmpty field is still required, so "s" appears in "required". On output it is
// left out of "required", while the Nullable map and the FreeObject stay required. Nullable fields
// publish the type pair ["null", ...].
TEST(SchemaTest, PublishedSchemas) {
  struct Case {
    Field field;
    Direction direction;
    std::string want;
  };
  const Case cases[] = {
      {NoArguments(), Direction::kInput,
       R"({"type":"object","properties":{},"additionalProperties":false})"},
      {Record("", {IntegerList("ids", "ids"), OmitEmpty(String("s"))}), Direction::kInput,
       R"({"type":"object","properties":{"ids":{"type":["null","array"],"description":"ids",)"
       R"("items":{"type":"integer"}},"s":{"type":"string"}},"required":["ids","s"],)"
       R"("additionalProperties":false})"},
      {Record("", {OmitEmpty(String("s")), Nullable(Map("m", Number(""))), FreeObject("o")}),
       Direction::kOutput,
       R"({"type":"object","properties":{"s":{"type":"string"},"m":{"type":["null","object"],)"
       R"("additionalProperties":{"type":"number"}},"o":{"type":"object"}},"required":["m","o"],)"
       R"("additionalProperties":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(SchemaOf(c.field, c.direction)), c.want);
}

// The second "b" replaces the first in position 0, so the list has two tools with "second b"
// first. A tool without an output descriptor has no outputSchema.
TEST(ToolsTest, ListKeepsRegistrationOrderAndReplacesInPlace) {
  ToolRegistry reg;
  auto handler = [](const Args&) -> base::Result<Value> { return Value::object(); };
  reg.Add({"b", "first b", NoArguments(), std::nullopt, handler});
  reg.Add({"a", "a", NoArguments(), std::nullopt, handler});
  reg.Add({"b", "second b", NoArguments(), std::nullopt, handler});
  const Value list = reg.List();
  ASSERT_EQ(list["tools"].size(), 2u);
  EXPECT_EQ(list["tools"][0]["name"], "b");
  EXPECT_EQ(list["tools"][0]["description"], "second b");
  EXPECT_EQ(list["tools"][1]["name"], "a");
  EXPECT_FALSE(list["tools"][1].contains("outputSchema"));
}

}  // namespace
}  // namespace talvor::mcp
