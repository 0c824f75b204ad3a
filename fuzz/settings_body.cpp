// A request body of the settings service, read as its routes read one: in pieces up to a byte
// cap, one JSON value, strictly into the settings document (the page's save). The first byte
// picks the size of the pieces the connection delivers.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "config/web_config.h"
#include "localapi/json_body.h"

namespace localapi = talvor::localapi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const localapi::BodyReader reader =
      [&rest, piece](char* buf, std::size_t n) -> talvor::base::Result<std::size_t> {
    const std::size_t take = std::min({n, piece, rest.size()});
    std::memcpy(buf, rest.data(), take);
    rest.remove_prefix(take);
    return take;
  };
  talvor::config::WebConfig body;
  const talvor::base::Error err = localapi::DecodeJSON(
      reader, 4096, {"config.WebConfig", [&body](talvor::base::json::ObjectReader& o) {
                       talvor::config::ReadWebConfig(o, body);
                     }});
  const localapi::RequestErrorReply reply = localapi::requestError(err, "invalid request");
  if (err && reply.status != 400 && reply.status != 413) __builtin_trap();
  return 0;
}
