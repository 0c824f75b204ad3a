/*
 * Turns expat's push callbacks into a pull reader. Next hands out tokens from a queue that State's
 * callbacks fill, and only when the queue is empty does it feed expat the next 16 KiB slice, so
 * parsing runs only as far as tokens are asked for. Character data arrives in pieces and waits in
 * chars until another event or the end flushes it as one token. A parse error is stored in State
 * and returned on every call once the queue is drained.
 */
#include "base/xml_tokens.h"

#include <expat.h>

#include <deque>
#include <utility>

#include <fmt/format.h>

namespace talvor::base::xml {

namespace {
constexpr std::size_t kSlice = 16 * 1024;
}

struct TokenReader::State {
  std::string_view doc;
  std::size_t fed = 0;
  XML_Parser parser = nullptr;
  std::deque<Token> tokens;
  std::string chars;  // character data not yet flushed into a token
  bool have_chars = false;
  bool done = false;  // the whole document is parsed
  // Separates an empty document from one cut off after its root opened, since expat reports both
  // with XML_ERROR_NO_ELEMENTS.
  bool saw_element = false;
  Error err;

  void FlushChars() {
    if (!have_chars) return;
    Token t;
    t.kind = TokenKind::kCharData;
    t.text = std::move(chars);
    chars.clear();
    have_chars = false;
    tokens.push_back(std::move(t));
  }

  static void OnStart(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* s = static_cast<State*>(data);
    s->FlushChars();
    s->saw_element = true;
    Token t;
    t.kind = TokenKind::kStartElement;
    t.name = name;
    // expat passes attributes as a null-terminated array of alternating names and values.
    for (const XML_Char** a = attrs; a && a[0]; a += 2) t.attrs.push_back(Attr{a[0], a[1]});
    s->tokens.push_back(std::move(t));
  }
  static void OnEnd(void* data, const XML_Char* name) {
    auto* s = static_cast<State*>(data);
    s->FlushChars();
    Token t;
    t.kind = TokenKind::kEndElement;
    t.name = name;
    s->tokens.push_back(std::move(t));
  }
  static void OnChars(void* data, const XML_Char* text, int len) {
    auto* s = static_cast<State*>(data);
    s->chars.append(text, static_cast<std::size_t>(len));
    s->have_chars = true;
  }
  static void OnComment(void* data, const XML_Char* text) {
    auto* s = static_cast<State*>(data);
    s->FlushChars();
    Token t;
    t.kind = TokenKind::kComment;
    t.text = text;
    s->tokens.push_back(std::move(t));
  }
  static void OnProcInst(void* data, const XML_Char* target, const XML_Char* text) {
    auto* s = static_cast<State*>(data);
    s->FlushChars();
    Token t;
    t.kind = TokenKind::kProcInst;
    t.name = target;
    t.text = text ? text : "";
    s->tokens.push_back(std::move(t));
  }

  // Feeds the next slice; sets done or err at the end.
  void Feed() {
    // A 40,000-byte document is fed as 16,384, 16,384 and 7,232 bytes, with final set on the last
    // slice.
    const std::size_t n = std::min(kSlice, doc.size() - fed);
    const bool final = fed + n == doc.size();
    const XML_Status st = XML_Parse(parser, doc.data() + fed, static_cast<int>(n), final);
    fed += n;
    if (st != XML_STATUS_OK) {
      const XML_Error code = XML_GetErrorCode(parser);
      if (code == XML_ERROR_NO_ELEMENTS && !saw_element) {
        // Only a prolog, comments or white space: an empty document, not a fault.
        have_chars = false;
        done = true;
        return;
      }
      // Text read before the fault is queued ahead of the error, so the caller still gets every
      // token up to it.
      FlushChars();
      err = NewError(fmt::format("XML syntax error on line {}: {}",
                                 XML_GetCurrentLineNumber(parser), XML_ErrorString(code)));
      return;
    }
    if (final) {
      FlushChars();
      done = true;
    }
  }
};

TokenReader::TokenReader(std::string_view document) : state_(std::make_unique<State>()) {
  state_->doc = document;
  state_->parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(state_->parser, state_.get());
  XML_SetElementHandler(state_->parser, &State::OnStart, &State::OnEnd);
  XML_SetCharacterDataHandler(state_->parser, &State::OnChars);
  XML_SetCommentHandler(state_->parser, &State::OnComment);
  XML_SetProcessingInstructionHandler(state_->parser, &State::OnProcInst);
  XML_SetParamEntityParsing(state_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

TokenReader::~TokenReader() {
  if (state_->parser) XML_ParserFree(state_->parser);
}

Result<std::optional<Token>> TokenReader::Next() {
  State& s = *state_;
  while (s.tokens.empty()) {
    // Queued tokens go out before a stored error, so the error appears only after the last good
    // token.
    if (s.err) return s.err;
    if (s.done) return std::optional<Token>();
    s.Feed();
  }
  Token t = std::move(s.tokens.front());
  s.tokens.pop_front();
  return std::optional<Token>(std::move(t));
}

Result<std::string> TokenReader::ReadElementText() {
  std::string text;
  // Starts at 1 because Next has already consumed the element's start token; the loop ends by
  // consuming its matching end token.
  int depth = 1;
  while (depth > 0) {
    auto tok = Next();
    if (!tok.ok()) return tok.error();
    if (!tok->has_value()) return NewError("XML syntax error: unexpected EOF");
    const Token& t = **tok;
    switch (t.kind) {
      case TokenKind::kStartElement:
        ++depth;
        break;
      case TokenKind::kEndElement:
        --depth;
        break;
      case TokenKind::kCharData:
        text += t.text;
        break;
      default:
        break;
    }
  }
  return text;
}

}  // namespace talvor::base::xml
