// The built `talvor` started with no subcommand: a signal chooses Quit, so the process ends
// through the closing steps with status 0 instead of being killed; without the HTTP module
// beside it, it runs on without its loopback services and says why.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/datadir.h"
#include "base/strings.h"
#include "testing/files.h"
#include "testing/gate.h"
#include "testing/run_talvor.h"
#include "testing/temp_home.h"

namespace talvor::app {
namespace {

namespace fs = std::filesystem;

class Child {
 public:
  explicit Child(int signo, std::string binary = testing::TalvorBinary())
      : signo_(signo), binary_(std::move(binary)) {}
  // Starts talvor with the test's HOME, its standard output on a pipe.
  void Start() {
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const std::string home = "HOME=" + testing::TempHome();
    const std::string path = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    std::vector<char*> envp{const_cast<char*>(home.c_str()), const_cast<char*>(path.c_str()),
                            const_cast<char*>("LANG=C"), nullptr};
    std::vector<char*> argv{binary_.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    ASSERT_EQ(posix_spawn(&pid_, binary_.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    out_ = fdopen(out[0], "r");
  }
  // The first line the application prints, once its log file exists.
  std::string FirstLine() {
    char buf[4096];
    if (!std::fgets(buf, sizeof buf, out_)) return {};
    return buf;
  }
  int SignalAndWait() {
    kill(pid_, signo_);
    int status = 0;
    waitpid(pid_, &status, 0);
    std::fclose(out_);
    return status;
  }

 private:
  int signo_;
  std::string binary_;
  pid_t pid_ = 0;
  std::FILE* out_ = nullptr;
};

TEST(AppProcess, TermAndIntEndTheApplicationWithStatusZero) {
  const std::string dir = fs::path(config::PrepareDefaultStorage().value()).parent_path().string();
  testing::WriteAll(dir + "/state.json", "{\"onboarding_version\": 1}\n");
  for (int signo : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signo);
    Child child(signo);
    child.Start();
    const std::string first = child.FirstLine();
    ASSERT_EQ(first.rfind("log file: ", 0), 0u);
    const std::string log_path = std::string(base::Trimmed(first.substr(10)));
    // Signalled once the event loop runs, so Quit has a loop and pollers to end.
    const std::string ready = "ready — ";
    ASSERT_TRUE(testing::WaitUntil([&] {
      std::error_code ec;
      return fs::exists(log_path, ec) && testing::ReadAll(log_path).find(ready) != std::string::npos;
    }));
    const int status = child.SignalAndWait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(dir + "/runtime-control.json"));
    const std::string log = testing::ReadAll(log_path);
    EXPECT_EQ(log.find("quit: still running"), std::string::npos) << "Quit waited out its drain:\n" << log;
    fs::remove(log_path);
  }
}

// The log path from the application's first line, once the event loop runs.
std::string WaitUntilReady(Child& child) {
  const std::string first = child.FirstLine();
  if (first.rfind("log file: ", 0) != 0) return {};
  const std::string log_path = std::string(base::Trimmed(first.substr(10)));
  const bool ready = testing::WaitUntil([&] {
    std::error_code ec;
    return fs::exists(log_path, ec) && testing::ReadAll(log_path).find("ready — ") != std::string::npos;
  });
  return ready ? log_path : std::string();
}

TEST(AppProcess, WithoutItsHTTPModuleTheServicesFailNamingTheFileAndTheReason) {
  const std::string dir = fs::path(config::PrepareDefaultStorage().value()).parent_path().string();
  testing::WriteAll(dir + "/state.json", "{\"onboarding_version\": 1}\n");
  // A second name of the binary in a directory of its own (on the build's file system, so a
  // link rather than a copy), where the module is missing or is no library.
  const fs::path bin_dir = fs::path(testing::TalvorBinary()).parent_path().parent_path() /
                           ("no-http-module-" + std::to_string(::getpid()));
  struct Case {
    std::string name;
    bool junk_module;
    std::string reason;
  };
  for (const Case& c : {Case{"missing", false, "cannot open shared object file"}, Case{"junk", true, ""}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(bin_dir);
    fs::create_directories(bin_dir);
    const std::string binary = (bin_dir / "talvor").string();
    std::error_code ec;
    fs::create_hard_link(testing::TalvorBinary(), binary, ec);
    if (ec) fs::copy_file(testing::TalvorBinary(), binary);
    const std::string module = (bin_dir / "talvor-http.so").string();
    if (c.junk_module) testing::WriteAll(module, "not a shared object\n");

    Child child(SIGTERM, binary);
    child.Start();
    const std::string log_path = WaitUntilReady(child);
    ASSERT_FALSE(log_path.empty());
    const std::string log = testing::ReadAll(log_path);
    // No settings service, so no control endpoint was published.
    EXPECT_FALSE(fs::exists(dir + "/runtime-control.json"));
    const int status = child.SignalAndWait();
    fs::remove_all(bin_dir);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string want = "ui: could not start settings server: ui: settings server listen: localapi: HTTP module: "
                             "cannot load " + module + ": " + module + ": " + c.reason;
    EXPECT_NE(log.find(want), std::string::npos) << log;
    fs::remove(log_path);
  }
}

}  // namespace
}  // namespace talvor::app
