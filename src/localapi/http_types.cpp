/*
 * Fills and reads the request and answer records that handlers see. Header lookups ignore case and
 * return the first match, or an empty string when there is none. The Write helpers each overwrite
 * the status and body and set their own headers. decodeJSON links the body cap to the error
 * answer: it reads and decodes through DecodeJSON, maps a failure to a status with requestError,
 * and writes that status with WriteError.
 */
#include "localapi/http_types.h"

#include "base/log.h"
#include "base/strings.h"

namespace talvor::localapi {

// Scans in arrival order, so with duplicate headers the first value wins; an empty result does not
// tell an absent header from an empty one.
std::string Request::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (base::EqualFold(k, name)) return v;
  }
  return {};
}

// A name that no wildcard filled gives an empty string rather than a failure.
std::string Request::Param(std::string_view name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

// Deleting first keeps at most one header of that name, so a later Header call finds this value.
void Response::SetHeader(std::string_view name, std::string value) {
  DeleteHeader(name);
  headers.emplace_back(std::string(name), std::move(value));
}

void Response::DeleteHeader(std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return base::EqualFold(h.first, name); });
}

std::string Response::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (base::EqualFold(k, name)) return v;
  }
  return {};
}

void WriteJSON(Response& w, const base::json::Value& v, std::string_view log_prefix) {
  w.SetHeader("Content-Type", "application/json");
  auto text = base::json::MarshalLine(v);
  if (!text.ok()) {
    base::Logf("{}encode JSON: {}", log_prefix, text.error());
    return;
  }
  w.status = 200;
  w.body = std::move(text).value();
}

void WriteError(Response& w, int status, std::string_view message) {
  // The length is dropped so that no length set earlier stays with the replaced body.
  w.DeleteHeader("Content-Length");
  w.SetHeader("Content-Type", "text/plain; charset=utf-8");
  w.SetHeader("X-Content-Type-Options", "nosniff");
  w.status = status;
  w.body.assign(message);
  w.body.push_back('\n');
}

void WriteEmpty(Response& w) {
  w.status = 204;
  w.body.clear();
}

bool decodeJSON(Response& w, const Request& r, std::int64_t limit, const JSONTarget& target) {
  // A limit of 0 or below selects the 1 MiB default, never an unlimited read.
  const std::int64_t cap = limit > 0 ? limit : kDefaultJSONBodyLimit;
  // A request without a body reader reads as an empty body, which DecodeJSONText reports as EOF.
  static const BodyReader kNoBody = [](char*, std::size_t) -> base::Result<std::size_t> {
    return std::size_t{0};
  };
  base::Error err = DecodeJSON(r.body ? r.body : kNoBody, cap, target);
  if (!err) return true;
  const RequestErrorReply reply = requestError(err, "invalid JSON");
  // ReadBody stops just past the cap and leaves the rest of the body unread, so the connection is
  // marked for closing.
  if (reply.status == 413) w.close_connection = true;
  WriteError(w, reply.status, reply.message);
  return false;
}

}  // namespace talvor::localapi
