/*
 * Reads a request body through a pull callback under a byte cap and decodes it strictly into one
 * JSON object. DecodeJSON is ReadBody followed by DecodeJSONText. requestError maps the resulting
 * error to an HTTP status and text, and it recognizes the cap's error by its message text.
 */
#include "localapi/json_body.h"

#include "base/json_decode.h"
#include "base/strings.h"

namespace talvor::localapi {

const base::Error kErrBodyTooLarge = base::NewError("http: request body too large");
const base::Error kErrNotSingleObject =
    base::NewError("request body must contain a single JSON object");

// Appends 16 KiB reads until the reader returns 0 and checks the size after each append; with
// limit 5000 and 1000-byte reads, the sixth read makes 6000 bytes and fails.
base::Result<std::string> ReadBody(const BodyReader& reader, std::int64_t limit) {
  std::string body;
  char buf[16 * 1024];
  for (;;) {
    auto n = reader(buf, sizeof buf);
    if (!n.ok()) return n.error();
    if (n.value() == 0) return body;
    body.append(buf, n.value());
    if (limit > 0 && static_cast<std::int64_t>(body.size()) > limit) return kErrBodyTooLarge;
  }
}

base::Error DecodeJSONText(std::string_view body, const JSONTarget& target) {
  auto first = base::json::DecodeFirst(body);
  if (!first.ok()) return first.error();
  // Finish reports what went wrong while target.read ran, so the read callback itself returns
  // nothing.
  base::json::ObjectReader reader(first.value().value, target.type_name);
  if (target.read) target.read(reader);
  if (base::Error err = reader.Finish()) return err;

  // Decoding resumes after the first value; only kErrEOF, meaning nothing but white space is left,
  // counts as success.
  auto second = base::json::DecodeFirst(body.substr(first.value().end));
  if (!second.ok()) {
    if (base::Is(second.error(), base::json::kErrEOF)) return {};
    return second.error();
  }
  // The second value goes into a record without fields: any key or a non-object fails there.
  base::json::ObjectReader empty(second.value().value, "struct {}");
  if (base::Error err = empty.Finish()) return err;
  return kErrNotSingleObject;
}

base::Error DecodeJSON(const BodyReader& reader, std::int64_t limit, const JSONTarget& target) {
  auto body = ReadBody(reader, limit);
  if (!body.ok()) return body.error();
  return DecodeJSONText(body.value(), target);
}

RequestErrorReply requestError(const base::Error& err, std::string_view prefix) {
  // A null error still gives 400, with the prefix alone as the text.
  if (!err) return {400, std::string(prefix)};
  const std::string text(base::TrimSpace(err.message()));
  // Matching on the contained text rather than on identity lets a wrapped cap error, like the
  // test's base::Wrap case, still map to 413.
  if (base::Contains(text, kErrBodyTooLarge.message())) return {413, "request body too large"};
  if (prefix.empty()) return {400, text};
  return {400, std::string(prefix) + ": " + text};
}

}  // namespace talvor::localapi
