// Resident memory of the idle menu-bar application: the built `talvor` started with no
// subcommand and no model in a fresh HOME (onboarding done). Once its control route answers, it idles for one
// second; its VmRSS is then read, and SIGTERM must end it with status 0 and remove the control
// endpoint. Reported as the counter "rss_mb" (goal: at most 40).

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include "base/url.h"
#include "runtimecontrol/endpoint_file.h"
#include "testing/run_talvor.h"

namespace {

namespace fs = std::filesystem;
using talvor::testing::TalvorBinary;

// VmRSS in kB, or -1.
long RssKB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

struct Run {
  long rss_kb = -1;
  int status = -1;
  bool endpoint_removed = false;
  std::string error;
};

Run Once() {
  Run r;
  char tmpl[] = "/tmp/talvor-rss-XXXXXX";
  if (!mkdtemp(tmpl)) {
    r.error = "mkdtemp";
    return r;
  }
  const std::string home = tmpl;
  const std::string data = home + "/Library/Application Support/Talvor";
  fs::create_directories(data);
  std::ofstream(data + "/state.json") << "{\"onboarding_version\": 1}\n";

  const std::string home_env = "HOME=" + home;
  const std::string path_env = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  std::vector<char*> envp{const_cast<char*>(home_env.c_str()), const_cast<char*>(path_env.c_str()),
                          const_cast<char*>("LANG=C"), nullptr};
  std::vector<char*> argv{const_cast<char*>(TalvorBinary()), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, TalvorBinary(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    r.error = "spawn";
    return r;
  }

  // Up to 30 s for the endpoint and an answer to GET /runtime/dictation.
  bool answered = false;
  for (int i = 0; i < 3000 && !answered; ++i) {
    auto ep = talvor::runtimecontrol::Load(data);
    if (ep.ok()) {
      auto url = talvor::base::ParseURL(ep->url);
      if (url.ok()) {
        httplib::Client client("http://" + url->host);
        client.set_connection_timeout(1);
        auto res = client.Get("/runtime/dictation", {{"X-Talvor-Control-Token", ep->token}});
        answered = static_cast<bool>(res);  // any HTTP answer: the service is serving
      }
    }
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!answered) {
    r.error = "the control route never answered";
  } else {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    r.rss_kb = RssKB(pid);
  }
  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.endpoint_removed = !fs::exists(data + "/runtime-control.json");
  fs::remove_all(home);
  return r;
}

void BM_IdleAppRSS(benchmark::State& state) {
  Run last;
  for (auto _ : state) {
    last = Once();
    if (!last.error.empty()) {
      state.SkipWithError(last.error.c_str());
      return;
    }
    if (last.status != 0 || !last.endpoint_removed) {
      state.SkipWithError("SIGTERM did not end the application cleanly");
      return;
    }
  }
  state.counters["rss_mb"] = static_cast<double>(last.rss_kb) / 1024.0;
}
BENCHMARK(BM_IdleAppRSS)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
