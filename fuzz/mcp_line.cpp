// One MCP message line through the server: read from a file descriptor, dispatched, answered,
// tool calls run against a small stub tool table.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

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
  // A memory file holds the whole input, so the server reads it to the end without a writer.
  const int in = ::memfd_create("mcp-line", MFD_CLOEXEC);
  if (in < 0 || out < 0) __builtin_trap();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(in, data + done, size - done);
    if (n <= 0) __builtin_trap();
    done += static_cast<std::size_t>(n);
  }
  ::lseek(in, 0, SEEK_SET);
  {
    mcp::Server server;
    server.AddTool(EchoTool());
    server.AddTool(FailingTool());
    (void)server.Serve(in, out);
  }
  ::close(in);
  return 0;
}
