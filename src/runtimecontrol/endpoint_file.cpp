#include "runtimecontrol/endpoint_file.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/filepath.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "base/json_reader.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "store/private_files.h"
#include "store/read_file.h"

namespace talvor::runtimecontrol {

const base::Error kErrEndpointIncomplete = base::NewError("runtime control endpoint is incomplete");

namespace {

std::string EndpointPath(std::string_view dir) {
  return base::filepath::Join(dir, kEndpointFileName);
}

}  // namespace

base::Error Save(std::string_view dir, std::string_view url, std::string_view token,
                 int pid) {
  const Endpoint endpoint{std::string(url), std::string(token), pid};
  auto data = base::json::MarshalIndent(ToJSON(endpoint), "", "  ");
  if (!data.ok()) return data.error();
  return store::WritePrivateFileAtomic(EndpointPath(dir), data.value());
}

base::Result<Endpoint> Load(std::string_view dir) {
  auto data = store::ReadFile(EndpointPath(dir));
  if (!data.ok()) return data.error();
  auto parsed = base::json::Parse(data.value());
  if (!parsed.ok()) return parsed.error();
  const base::json::Value& value = parsed.value();

  Endpoint endpoint;
  base::json::ObjectReader reader(value, kEndpointType);
  Read(reader, endpoint);
  // Unmarshal ignores keys it does not know; only strict readers refuse them.
  if (value.is_object()) {
    for (const auto& item : value.items()) reader.Raw(item.key());
  }
  if (base::Error err = reader.Finish()) return err;

  endpoint.url = std::string(base::TrimSpace(endpoint.url));
  endpoint.token = std::string(base::TrimSpace(endpoint.token));
  if (endpoint.url.empty() || endpoint.token.empty()) return kErrEndpointIncomplete;
  return endpoint;
}

base::Error Clear(std::string_view dir) {
  const std::string path = EndpointPath(dir);
  if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
    return base::PathError("remove", path, errno);
  }
  return {};
}

}  // namespace talvor::runtimecontrol
