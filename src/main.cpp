#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc >= 2) {
    const char* cmd = argv[1];
    if (std::strcmp(cmd, "version") == 0 || std::strcmp(cmd, "-version") == 0 ||
        std::strcmp(cmd, "--version") == 0) {
      std::printf("%s\n", TALVOR_VERSION);
      return 0;
    }
  }
  std::fprintf(stderr, "talvor: only \"version\" is available in this build\n");
  return 1;
}
