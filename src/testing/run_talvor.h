#pragma once

// Runs the real talvor binary of this build as a child process and collects what it wrote.
// The child gets the test's HOME, TZ=Asia/Kolkata, LANG=C, PATH, and the variables given;
// nothing else of the test's environment. Its standard input is /dev/null (a character device,
// so it reads as a terminal) unless text is given. A child still running after 60 seconds is
// killed.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvor::testing {

struct RunOptions {
  std::optional<std::string> stdin_text;    // none: /dev/null
  std::map<std::string, std::string> env;   // added, or replacing the defaults
  std::string cwd;                          // empty: the test's working directory
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status; -1 when the child was killed or could not start
  bool timed_out = false;
};

RunResult RunTalvor(const std::vector<std::string>& args, const RunOptions& opts = {});

// The path of the binary RunTalvor runs.
const char* TalvorBinary();

}  // namespace talvor::testing
