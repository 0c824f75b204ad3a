#pragma once

// The request and answer records the loopback services' handlers see, independent of the HTTP
// library underneath, and the three answer forms every route uses.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "localapi/json_body.h"

namespace talvor::localapi {

struct Request {
  std::string method;
  std::string target;  // as on the request line
  std::string path;    // the target up to "?", not decoded
  std::string query;   // after "?", not decoded
  std::vector<std::pair<std::string, std::string>> headers;
  BodyReader body;  // reads the body as it arrives; the services cap it
  // A multipart/form-data body part by part as it arrives, without the cap: `part` is called
  // with each part's name, file name and content type, then `data` with its bytes. False when
  // the body is not a well-formed form or a callback stopped it. Either this or `body` reads.
  struct PartHeader {
    std::string name, filename, content_type;
  };
  using PartFunc = std::function<bool(const PartHeader&)>;
  using PartDataFunc = std::function<bool(const char* data, std::size_t n)>;
  std::function<bool(const PartFunc& part, const PartDataFunc& data)> multipart;
  std::map<std::string, std::string, std::less<>> params;  // {name} segments, decoded

  // The first value of the header (name without case), "" when absent.
  std::string Header(std::string_view name) const;
  std::string Param(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool close_connection = false;  // close after this answer (a body over the cap)

  // Replaces every header of that name (without case).
  void SetHeader(std::string_view name, std::string value);
  void DeleteHeader(std::string_view name);
  std::string Header(std::string_view name) const;
};

// 200, "application/json", the value with <, > and & escaped and a line feed. An encoding
// failure is logged "<log_prefix>encode JSON: <err>" and leaves the answer as it was.
void WriteJSON(Response& w, const base::json::Value& v, std::string_view log_prefix = "ui: ");
// The status, "text/plain; charset=utf-8", "X-Content-Type-Options: nosniff", no length, and
// the message with a line feed.
void WriteError(Response& w, int status, std::string_view message);
// 204 without a body.
void WriteEmpty(Response& w);

// DecodeJSON at the service's cap (1 MiB when `limit` is 0 or less); on failure the error answer
// is written, the connection marked for closing after a 413, and false returned.
bool decodeJSON(Response& w, const Request& r, std::int64_t limit, const JSONTarget& target);

}  // namespace talvor::localapi
