#include "testing/temp_home.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace talvor::testing {
namespace {

std::string& current() {
  static std::string home;
  return home;
}

// Sets HOME before each test. Tests start no threads before their body runs, so the
// environment is changed while the process is single-threaded.
class TempHomeListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/talvor-test-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    current() = tmpl;
    ::setenv("HOME", tmpl.c_str(), 1);
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                          "XDG_RUNTIME_DIR", "ANTHROPIC_API_KEY", "OPENAI_API_KEY", "XAI_API_KEY"}) {
      ::unsetenv(v);
    }
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::error_code ec;
    std::filesystem::remove_all(current(), ec);
  }
};

}  // namespace

const std::string& TempHome() { return current(); }

void InstallTempHomeListener() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TempHomeListener);
}

}  // namespace talvor::testing
