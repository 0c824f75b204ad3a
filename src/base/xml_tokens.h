#pragma once

// A pull reader of XML tokens (as Go's xml.Decoder.Token gives them) over expat: start and end
// elements, character data, comments and processing instructions, in document order. The
// document is fed to expat in slices as tokens are asked for, so reading can stop early.
// Character data comes with entities resolved and adjacent pieces merged. No external entity
// or DTD is ever loaded; white space outside the root element is not reported. A document
// without any element is simply empty.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace talvor::base::xml {

enum class TokenKind { kStartElement, kEndElement, kCharData, kComment, kProcInst };

struct Attr {
  std::string name;
  std::string value;
};

struct Token {
  TokenKind kind = TokenKind::kCharData;
  std::string name;          // element name, or the processing instruction's target
  std::vector<Attr> attrs;   // start elements only
  std::string text;          // character data, comment text, or processing instruction data
};

class TokenReader {
 public:
  // The document must outlive the reader.
  explicit TokenReader(std::string_view document);
  ~TokenReader();
  TokenReader(const TokenReader&) = delete;
  TokenReader& operator=(const TokenReader&) = delete;

  // The next token; nullopt at the end of the document. A malformed document gives the tokens
  // before the fault and then "XML syntax error on line N: <reason>", again on every call.
  Result<std::optional<Token>> Next();

  // The text inside the element whose start token was just read, up to its matching end
  // (nested elements' text included, as Go's DecodeElement into a string does).
  Result<std::string> ReadElementText();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace talvor::base::xml
