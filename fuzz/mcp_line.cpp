// MCP message lines through the server as its reader splits and dispatches them, answered, tool
// calls run against a small stub tool table.

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mcp/server.h"
#include "mcp/tools.h"

namespace {

namespace mcp = talvor::mcp;

mcp::Tool EchoTool() {
  return mcp::Tool{
      "echo", "returns its arguments",
      mcp::Record("", {mcp::String("text"), mcp::Integer("count"), mcp::Boolean("loud"),
                       mcp::Nullable(mcp::IntegerList("ids"))}),
      mcp::Record("", {mcp::String("text"), mcp::OmitEmpty(mcp::Integer("count"))}),
      [](const mcp::Args& args) -> talvor::base::Result<mcp::Value> {
        mcp::Value out = mcp::Value::object();
        out["text"] = args.String("text");
        out["count"] = args.Int("count");
        return out;
      }};
}

mcp::Tool FailingTool() {
  return mcp::Tool{"fail", "always fails", mcp::NoArguments(), std::nullopt,
                   [](const mcp::Args&) -> talvor::base::Result<mcp::Value> {
                     return talvor::base::NewError("stub failure");
                   }};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (out < 0) __builtin_trap();
  // A fresh server per input (no thread: ServeBuffer), so no state carries over between inputs.
  mcp::Server server;
  server.AddTool(EchoTool());
  server.AddTool(FailingTool());
  (void)server.ServeBuffer(std::string_view(reinterpret_cast<const char*>(data), size), out);
  return 0;
}
