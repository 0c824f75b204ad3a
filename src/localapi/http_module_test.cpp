/*
 * Tests LoadHTTPModule on real files: the module built beside the executable must load, hand out
 * its code through the entry point and serve a request over a raw socket, while files that cannot
 * serve must fail with an error naming the path and the loader's reason.
 */
#include "localapi/http_module.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/shared_library.h"
#include "base/strings.h"
#include "testing/files.h"
#include "testing/raw_http.h"
#include "testing/source_path.h"
#include "testing/temp_home.h"

namespace talvor::localapi {
namespace {

using talvor::testing::RawConnection;
using talvor::testing::RawRequest;

// The module file as the build made it, beside the talvor executable (src/CMakeLists.txt).
const std::string kBuiltModule = testing::BuildDir() + "/src/talvor-http.so";

TEST(HTTPModuleTest, TheBuiltModuleServesThroughItsEntryPoint) {
  auto module = LoadHTTPModule(kBuiltModule);
  ASSERT_TRUE(module.ok()) << module.error().message();
  // The module's own code, not the copy this test executable links.
  ASSERT_NE(*module, talvor_localapi_http_v1());

  backend::Options options;
  options.body_limit = 1024;
  options.max_connections = 4;
  // Echoes the body, whether already read or still on the connection, and reflects method and raw
  // target in a header so the test sees what dispatch received.
  options.dispatch = [](backend::Exchange& x) {
    std::string body(x.preread);
    if (x.body != nullptr) {
      x.body->Read([&body](const char* data, std::size_t n) {
        body.append(data, n);
        return true;
      });
    }
    x.status = 201;
    x.answer_headers = {{"Content-Type", "text/x-echo"}, {"X-Seen", x.method + " " + x.target}};
    x.answer_body = body;
    x.close = true;
  };
  std::string error;
  auto listener = (*module)->start(options, &error);
  ASSERT_NE(listener, nullptr) << error;

  RawConnection conn(listener->port());
  ASSERT_TRUE(conn.connected());
  const std::string host = "127.0.0.1:" + std::to_string(listener->port());
  ASSERT_TRUE(conn.Send(RawRequest("POST", "/a?b=1", host, {}, "hello")));
  auto answer = conn.Read();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, "hello");
  EXPECT_EQ(answer->Header("Content-Type"), "text/x-echo");
  EXPECT_EQ(answer->Header("X-Seen"), "POST /a?b=1");
  // Setting close should show up both as a Connection: close header and as the server closing the
  // socket after the answer.
  EXPECT_EQ(answer->Header("Connection"), "close");
  EXPECT_TRUE(conn.ClosedByPeer());
  listener->Stop();
  // After Stop the port no longer accepts connections.
  EXPECT_TRUE(talvor::testing::PortRefuses(listener->port()));
}

TEST(HTTPModuleTest, AModuleThatCannotLoadIsNamedWithTheReason) {
  const std::string dir = talvor::testing::TempHome() + "/modules";
  std::filesystem::create_directories(dir);
  const std::string missing = dir + "/talvor-http.so";
  const std::string garbage = dir + "/garbage.so";
  talvor::testing::WriteAll(garbage, "not a shared object\n");
  const std::string refused = dir + "/refused.so";
  // A real copy of the module that SharedLibraries is told to refuse, so the load failure is
  // exercised without a broken file.
  std::filesystem::copy_file(kBuiltModule, refused);
  base::SharedLibraries::RefuseForTesting(refused);

  struct Case {
    std::string path, want_prefix, want_part;
  };
  const std::string p = "localapi: HTTP module: ";
  for (const Case& c : {
           // Missing and garbage files carry the loader's own text after the prefix; the library
           // without the entry point fails at binding rather than at loading.
           Case{missing, p + "cannot load " + missing + ": ", missing + ": cannot open shared object file"},
           Case{garbage, p + "cannot load " + garbage + ": ", garbage + ": "},
           Case{refused, p + "cannot load " + refused + ": refused", ""},
           // A real library without the entry point.
           Case{"libz.so.1", p + "libz.so.1 lacks talvor_localapi_http_v1", ""},
       }) {
    SCOPED_TRACE(c.path);
    auto module = LoadHTTPModule(c.path);
    ASSERT_FALSE(module.ok());
    const std::string msg = module.error().message();
    EXPECT_TRUE(base::HasPrefix(msg, c.want_prefix)) << msg;
    // want_part is searched only after the prefix; an empty part is always found.
    EXPECT_TRUE(base::Contains(msg.substr(c.want_prefix.size()), c.want_part)) << msg;
  }
}

}  // namespace
}  // namespace talvor::localapi
