/*
 * Tests TokenReader by rendering each token as a short string and comparing whole sequences:
 * well-formed documents in order, malformed ones with the tokens before the fault and the error
 * text, a document larger than one feeding slice, ReadElementText on nested content, and documents
 * whose entity declarations must not be loaded from outside or expanded without bound.
 */
#include "base/xml_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvor::base::xml {
namespace {

// Tokens in a compact text form: <name a=v> </name> "text" !comment ?target data
std::string Render(const Token& t) {
  switch (t.kind) {
    case TokenKind::kStartElement: {
      std::string s = "<" + t.name;
      for (const Attr& a : t.attrs) s += " " + a.name + "=" + a.value;
      return s + ">";
    }
    case TokenKind::kEndElement:
      return "</" + t.name + ">";
    case TokenKind::kCharData:
      return "\"" + t.text + "\"";
    case TokenKind::kComment:
      return "!" + t.text;
    case TokenKind::kProcInst:
      return "?" + t.name + " " + t.text;
  }
  return "";
}

struct Read {
  std::vector<std::string> tokens;
  std::string error;
};

Read ReadAll(std::string_view doc) {
  Read out;
  TokenReader r(doc);
  // The guard stops a reader that never reports the end from hanging the test.
  for (int guard = 0; guard < 100000; ++guard) {
    auto tok = r.Next();
    if (!tok.ok()) {
      out.error = tok.error().message();
      // The fault is sticky.
      auto again = r.Next();
      EXPECT_FALSE(again.ok());
      return out;
    }
    if (!tok->has_value()) return out;
    out.tokens.push_back(Render(**tok));
  }
  ADD_FAILURE() << "no end";
  return out;
}

TEST(XmlTokensTest, TokensInDocumentOrder) {
  struct Case {
    std::string name;
    std::string doc;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"elements and text", "<a><b k=\"v\" j='w'>hi</b>tail</a>",
       {"<a>", "<b k=v j=w>", "\"hi\"", "</b>", "\"tail\"", "</a>"}},
      {"entities and character references resolved and merged",
       "<s>a &amp; b &lt;c&gt; &#x41;&#66;<![CDATA[<raw>]]></s>", {"<s>", "\"a & b <c> AB<raw>\"", "</s>"}},
      {"white space between elements is character data", "<a>\n <b/>\n</a>",
       {"<a>", "\"\n \"", "<b>", "</b>", "\"\n\"", "</a>"}},
      {"comments and processing instructions", "<?xml version=\"1.0\"?><!-- c --><a><?pi data?></a>",
       {"! c ", "<a>", "?pi data", "</a>"}},
      {"a doctype is skipped",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" "
       "\"http://example.invalid/PropertyList-1.0.dtd\">\n<plist><string>x</string></plist>",
       {"<plist>", "<string>", "\"x\"", "</string>", "</plist>"}},
      {"empty document", "", {}},
      {"only a prolog and a comment", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", {"! nothing "}},
  };
  for (const Case& c : cases) {
    Read got = ReadAll(c.doc);
    EXPECT_EQ(got.error, "") << c.name;
    EXPECT_EQ(got.tokens, c.want) << c.name;
  }
}

TEST(XmlTokensTest, MalformedDocumentGivesEarlierTokensThenTheError) {
  struct Case {
    std::string name;
    std::string doc;
    std::vector<std::string> want;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"mismatched end tag", "<a><b>x</c></a>", {"<a>", "<b>", "\"x\""},
       "XML syntax error on line 1: mismatched tag"},
      {"unclosed root", "<a>\n<b>t</b>\n", {"<a>", "\"\n\"", "<b>", "\"t\"", "</b>", "\"\n\""},
       "XML syntax error on line 3: no element found"},
      {"undefined entity", "<a>\n\n&nope;</a>", {"<a>", "\"\n\n\""},
       "XML syntax error on line 3: undefined entity"},
      {"text before any element", "junk", {}, "XML syntax error on line 1: syntax error"},
  };
  for (const Case& c : cases) {
    Read got = ReadAll(c.doc);
    EXPECT_EQ(got.tokens, c.want) << c.name;
    EXPECT_EQ(got.error, c.error) << c.name;
  }
}

TEST(XmlTokensTest, LongDocumentIsReadAcrossSlices) {
  std::string doc = "<list>";
  // 5,000 items take far more than one 16 KiB slice, so tokens must keep coming as later slices
  // are fed; each item's text checks that none is lost or cut at a slice edge.
  for (int i = 0; i < 5000; ++i) doc += "<i>" + std::to_string(i) + "</i>";
  doc += "</list>";
  TokenReader r(doc);
  int seen = 0;
  for (;;) {
    auto tok = r.Next();
    ASSERT_TRUE(tok.ok()) << tok.error().message();
    if (!tok->has_value()) break;
    if ((*tok)->kind == TokenKind::kCharData) {
      ASSERT_EQ((*tok)->text, std::to_string(seen));
      ++seen;
    }
  }
  EXPECT_EQ(seen, 5000);
}

TEST(XmlTokensTest, ReadElementTextCollectsNestedTextToTheMatchingEnd) {
  TokenReader r("<d><s>a<i>b</i>c</s><next/></d>");
  ASSERT_EQ((*r.Next())->name, "d");
  ASSERT_EQ((*r.Next())->name, "s");
  auto text = r.ReadElementText();
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "abc");
  // ReadElementText leaves the reader just past the end of s, so the next token is the start of
  // the empty next element.
  auto after = r.Next();
  ASSERT_TRUE(after.ok());
  EXPECT_EQ((*after)->kind, TokenKind::kStartElement);
  EXPECT_EQ((*after)->name, "next");
}

TEST(XmlTokensTest, ExternalEntitiesAreNeverLoaded) {
  const std::string doc =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<a>[&x;]</a>";
  Read got = ReadAll(doc);
  std::string all;
  for (const auto& t : got.tokens) all += t;
  // Text from the referenced file must not show up in any token; whether the document also gives
  // an error is not checked.
  EXPECT_EQ(all.find("root"), std::string::npos) << all;
}

TEST(XmlTokensTest, EntityExpansionBombIsRefused) {
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ENTITY e0 \"xxxxxxxxxxxxxxxx\">\n";
  for (int i = 1; i <= 9; ++i) {
    doc += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) doc += "&e" + std::to_string(i - 1) + ";";
    doc += "\">\n";
  }
  // Nine levels of ten references over a 16-character entity would expand e9 to 16 × 10^9
  // characters; any error passes.
  doc += "]>\n<a>&e9;</a>";
  Read got = ReadAll(doc);
  EXPECT_NE(got.error, "");
}

}  // namespace
}  // namespace talvor::base::xml
