#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mcp/start.h"

int main(int argc, char** argv) {
  if (argc >= 2) {
    const char* cmd = argv[1];
    if (std::strcmp(cmd, "version") == 0 || std::strcmp(cmd, "-version") == 0 ||
        std::strcmp(cmd, "--version") == 0) {
      std::printf("%s\n", TALVOR_VERSION);
      return 0;
    }
    if (std::strcmp(cmd, "mcp") == 0) {
      const std::vector<std::string> args(argv + 2, argv + argc);
      return talvor::mcp::Start(args);
    }
  }
  std::fprintf(stderr, "talvor: only \"version\" and \"mcp\" are available in this build\n");
  return 1;
}
