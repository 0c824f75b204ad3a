/*
 * Tests that ObjectReader decodes a parsed JSON value into a plain C++ record the way Go's
 * encoding/json decodes into a struct, down to Go's exact error text. Read walks one record with
 * Field for scalars, lists, optionals and maps, Object for a nested record and Records for a list
 * of records, then asks Finish for the outcome; ReadText puts Parse in front of it. The tests
 * cover success, case-insensitive keys, error wording, which error wins when there are several,
 * null handling, presence flags with raw access, and a strict single-value stream built on
 * DecodeFirst.
 */
#include "base/json_reader.h"

#include <gtest/gtest.h>

#include "base/json_decode.h"

namespace talvor::base::json {
namespace {

struct Settings {
  std::string mode;
  int level = 0;
};

struct Item {
  std::string name;
  std::vector<std::string> tags;
};

// Holds one field of each kind the reader handles: signed and unsigned 64-bit integers, float64
// and float32, bool, string, list, optional, string-keyed map, nested record and list of records.
struct PortableExport {
  int version = 0;
  std::int64_t size = 0;
  std::uint64_t count = 0;
  std::string name;
  bool enabled = false;
  double ratio = 0;
  float scale = 0;
  std::vector<std::string> labels;
  std::optional<std::string> note;
  std::map<std::string, int> counts;
  Settings settings;
  std::vector<Item> items;
};

// The second ObjectReader argument is the Go type name used in messages; for "[]" it yields
// "cannot unmarshal array into Go value of type main.PortableExport". Fields are read in
// declaration order, but the tests require Finish to return the error that comes first in the
// text, and Finish also reports keys that no call asked for.
Error Read(const Value& v, PortableExport& out) {
  ObjectReader r(v, "main.PortableExport");
  r.Field("version", out.version);
  r.Field("size", out.size);
  r.Field("count", out.count);
  r.Field("name", out.name);
  r.Field("enabled", out.enabled);
  r.Field("ratio", out.ratio);
  r.Field("scale", out.scale);
  r.Field("labels", out.labels);
  r.Field("note", out.note);
  r.Field("counts", out.counts);
  // Errors inside the nested reader name the inner type and the key path, as in
  // "Settings.settings.mode". A non-object value fails against the outer record with type
  // "main.Settings".
  ObjectReader settings = r.Object("settings", "main.Settings");
  settings.Field("mode", out.settings.mode);
  settings.Field("level", out.settings.level);
  // The lambda runs once per array element, each with its own reader. A non-array value fails with
  // "[]main.Item" and a non-object element fails with "main.Item".
  r.Records("items", "main.Item", out.items, [](ObjectReader& item, Item& it) {
    item.Field("name", it.name);
    item.Field("tags", it.tags);
  });
  return r.Finish();
}

// A syntax error from Parse is returned before any field is read, so out is left untouched in that
// case.
Error ReadText(std::string_view text, PortableExport& out) {
  auto v = Parse(text);
  if (!v.ok()) return v.error();
  return Read(*v, out);
}

// -9000000000 needs 64 bits and 18446744073709551615 is the uint64 maximum, so both integers are
// checked at full range. The second item has no "tags" and keeps its empty default.
TEST(JsonObjectReader, DecodesARecord) {
  PortableExport e;
  Error err = ReadText(R"({
    "version": 2, "size": -9000000000, "count": 18446744073709551615, "name": "n",
    "enabled": true, "ratio": 0.5, "scale": 2, "labels": ["a", "b"], "note": "hi",
    "counts": {"x": 1, "y": 2},
    "settings": {"mode": "fast", "level": 3},
    "items": [{"name": "one", "tags": ["t"]}, {"name": "two"}]
  })", e);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(e.version, 2);
  EXPECT_EQ(e.size, -9000000000);
  EXPECT_EQ(e.count, 18446744073709551615u);
  EXPECT_EQ(e.name, "n");
  EXPECT_TRUE(e.enabled);
  EXPECT_EQ(e.ratio, 0.5);
  EXPECT_EQ(e.scale, 2.0f);
  EXPECT_EQ(e.labels, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(e.note, "hi");
  EXPECT_EQ(e.counts, (std::map<std::string, int>{{"x", 1}, {"y", 2}}));
  EXPECT_EQ(e.settings.mode, "fast");
  EXPECT_EQ(e.settings.level, 3);
  ASSERT_EQ(e.items.size(), 2u);
  EXPECT_EQ(e.items[0].name, "one");
  EXPECT_EQ(e.items[0].tags, std::vector<std::string>{"t"});
  EXPECT_EQ(e.items[1].name, "two");
}

// When no key matches exactly, a key that differs only in case is accepted, and this holds inside
// nested records too ("Settings", "MODE").
TEST(JsonObjectReader, KeysMatchExactlyOrIgnoringCase) {
  PortableExport e;
  ASSERT_FALSE(ReadText(R"({"VERSION": 4, "Name": "x", "Settings": {"MODE": "m"}})", e));
  EXPECT_EQ(e.version, 4);
  EXPECT_EQ(e.name, "x");
  EXPECT_EQ(e.settings.mode, "m");
}

TEST(JsonObjectReader, ErrorsInGoWords) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"version":1,"bogus":true})", R"(json: unknown field "bogus")"},
      {R"({"settings":{"mode":"a","extra":1}})", R"(json: unknown field "extra")"},
      {R"({"items":[{"name":"a"},{"zzz":1}]})", R"(json: unknown field "zzz")"},
      {"{\"a\\\"b\\u0001\xc3\xa9\\u00a0\":1}", R"(json: unknown field "a\"b\x01é\u00a0")"},
      {R"({"version":"1"})",
       "json: cannot unmarshal string into Go struct field PortableExport.version of type int"},
      {R"({"version":1.5})",
       "json: cannot unmarshal number 1.5 into Go struct field PortableExport.version of type "
       "int"},
      {R"({"version":3000000000})",
       "json: cannot unmarshal number 3000000000 into Go struct field PortableExport.version of "
       "type int"},
      {R"({"count":-1})",
       "json: cannot unmarshal number -1 into Go struct field PortableExport.count of type "
       "uint64"},
      {R"({"scale":1e+300})",
       "json: cannot unmarshal number 1e+300 into Go struct field PortableExport.scale of type "
       "float32"},
      {R"({"name":5})",
       "json: cannot unmarshal number into Go struct field PortableExport.name of type string"},
      {R"({"enabled":"yes"})",
       "json: cannot unmarshal string into Go struct field PortableExport.enabled of type bool"},
      {R"({"ratio":{}})",
       "json: cannot unmarshal object into Go struct field PortableExport.ratio of type "
       "float64"},
      {R"({"labels":"a"})",
       "json: cannot unmarshal string into Go struct field PortableExport.labels of type "
       "[]string"},
      {R"({"labels":["a",1]})",
       "json: cannot unmarshal number into Go struct field PortableExport.labels of type string"},
      {R"({"note":false})",
       "json: cannot unmarshal bool into Go struct field PortableExport.note of type string"},
      {R"({"counts":{"a":"x"}})",
       "json: cannot unmarshal string into Go struct field PortableExport.counts of type int"},
      {R"({"counts":[]})",
       "json: cannot unmarshal array into Go struct field PortableExport.counts of type "
       "map[string]int"},
      {R"({"settings":{"mode":1}})",
       "json: cannot unmarshal number into Go struct field Settings.settings.mode of type "
       "string"},
      {R"({"settings":[]})",
       "json: cannot unmarshal array into Go struct field PortableExport.settings of type "
       "main.Settings"},
      {R"({"items":[{"tags":[true]}]})",
       "json: cannot unmarshal bool into Go struct field Item.items.tags of type string"},
      {R"({"items":{}})",
       "json: cannot unmarshal object into Go struct field PortableExport.items of type "
       "[]main.Item"},
      {R"({"items":["x"]})",
       "json: cannot unmarshal string into Go struct field PortableExport.items of type "
       "main.Item"},
      {"[]", "json: cannot unmarshal array into Go value of type main.PortableExport"},
      {"7", "json: cannot unmarshal number into Go value of type main.PortableExport"},
  };
  for (const auto& [in, want] : cases) {
    PortableExport e;
    Error err = ReadText(in, e);
    EXPECT_EQ(err.message(), want) << in;
  }
}

// Each case puts two faults in one text. The reported one is always the earlier in the text,
// whether it is an unknown key or a type mismatch, and at any nesting depth.
TEST(JsonObjectReader, FirstErrorInDocumentOrder) {
  // Fields are read in declaration order; Go reports what comes first in the text.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"bogus":1,"version":"x"})", R"(json: unknown field "bogus")"},
      {R"({"version":"x","bogus":1})",
       "json: cannot unmarshal string into Go struct field PortableExport.version of type int"},
      {R"({"name":1,"version":"x"})",
       "json: cannot unmarshal number into Go struct field PortableExport.name of type string"},
      {R"({"settings":{"zz":1},"aaa":1})", R"(json: unknown field "zz")"},
      {R"({"items":[{"name":"a","x":1},{"name":2}],"labels":[1]})", R"(json: unknown field "x")"},
      {R"({"labels":["a",1,true]})",
       "json: cannot unmarshal number into Go struct field PortableExport.labels of type string"},
  };
  for (const auto& [in, want] : cases) {
    PortableExport e;
    EXPECT_EQ(ReadText(in, e).message(), want) << in;
  }
}

// A null leaves scalars and nested records as they were, but empties lists, maps and the optional.
TEST(JsonObjectReader, NullLeavesScalarsAndClearsLists) {
  PortableExport e;
  e.version = 7;
  e.name = "keep";
  e.labels = {"x"};
  e.note = "n";
  e.counts = {{"a", 1}};
  e.settings.mode = "m";
  e.items = {Item{"i", {}}};
  ASSERT_FALSE(ReadText(R"({"version":null,"name":null,"labels":null,"note":null,
                            "counts":null,"settings":null,"items":null})",
                        e));
  EXPECT_EQ(e.version, 7);
  EXPECT_EQ(e.name, "keep");
  EXPECT_TRUE(e.labels.empty());
  EXPECT_FALSE(e.note.has_value());
  EXPECT_TRUE(e.counts.empty());
  EXPECT_EQ(e.settings.mode, "m");
  EXPECT_TRUE(e.items.empty());

  // Absent keys leave everything as it was; an empty list stays distinct from null.
  PortableExport f;
  f.labels = {"x"};
  ASSERT_FALSE(ReadText("{}", f));
  EXPECT_EQ(f.labels, std::vector<std::string>{"x"});
  // An explicit empty list clears the field, unlike the absent key just above.
  ASSERT_FALSE(ReadText(R"({"labels":[]})", f));
  EXPECT_TRUE(f.labels.empty());
}

// Presence is reported even for null, and null leaves a at 5. Object on null gives a reader
// without a value. Finish succeeds here although "extra" was only fetched with Raw, so Raw also
// counts its key as known.
TEST(JsonObjectReader, PresenceAndRawValues) {
  auto v = Parse(R"({"a":null,"settings":null,"extra":{"k":[1]}})");
  ASSERT_TRUE(v.ok());
  ObjectReader r(*v, "main.T");
  int a = 5;
  bool present = false;
  r.Field("a", a, &present);
  EXPECT_TRUE(present);
  EXPECT_EQ(a, 5);
  r.Field("b", a, &present);
  EXPECT_FALSE(present);
  ObjectReader s = r.Object("settings", "main.S", &present);
  EXPECT_TRUE(present);
  EXPECT_FALSE(s.has_value());
  const Value* extra = r.Raw("extra");
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ((*extra)["k"][0], 1);
  EXPECT_EQ(r.Raw("missing"), nullptr);
  EXPECT_FALSE(r.Finish());
}

TEST(JsonObjectReader, StrictSingleValueStream) {
  // One value into the record, then a second read into an empty record must find only the
  // end of input.
  auto decode = [](std::string_view body) -> Error {
    auto first = DecodeFirst(body);
    if (!first.ok()) return first.error();
    PortableExport e;
    TALVOR_RETURN_IF_ERROR(Read(first->value, e));
    // first->end is the offset just past the first value, so trailing whitespace alone leads to
    // EOF on the second read.
    auto second = DecodeFirst(body.substr(first->end));
    if (!second.ok()) return Is(second.error(), kErrEOF) ? Error() : second.error();
    TALVOR_RETURN_IF_ERROR(ObjectReader(second->value, "struct {}").Finish());
    return NewError("second value");
  };
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF"},
      {R"({"version":1})", ""},
      {"{\"version\":1}\n \n", ""},
      {R"({"version":1)", "unexpected EOF"},
      {R"({"version":1} x)", "invalid character 'x' looking for beginning of value"},
      {R"({"version":1} {"a":1})", R"(json: unknown field "a")"},
      {R"({"version":1} 5)", "json: cannot unmarshal number into Go value of type struct {}"},
      {R"({"version":1} [])", "json: cannot unmarshal array into Go value of type struct {}"},
      {R"({"version":1} {})", "second value"},
      {R"({"version":1} {)", "unexpected EOF"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(decode(in).message(), want) << in;
  }
  // Parse, unlike DecodeFirst, rejects anything after the top-level value.
  EXPECT_EQ(Parse(R"({"version":1} {})").error().message(),
            "invalid character '{' after top-level value");
}

}  // namespace
}  // namespace talvor::base::json
