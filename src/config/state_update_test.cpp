/*
 * Checks three things about UpdateState: two threads and a forked process changing different State
 * members in one directory lose no increments, a missing file starts from the empty state, and a
 * file that fails to load is left unchanged without the change function being called.
 */
#include "config/state_update.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::config {
namespace {

using talvor::testing::ReadAll;

constexpr int kRounds = 100;

// A member that holds a count in text form, bumped by one.
void Bump(std::string& member) { member = std::to_string(member.empty() ? 1 : std::stoi(member) + 1); }

TEST(UpdateStateTest, ThreadsAndAProcessChangingDifferentMembersLoseNothing) {
  const std::string dir = talvor::testing::TempHome() + "/data";
  // The child is forked before any thread starts, so it inherits no held lock.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int failures = 0;
    for (int i = 0; i < kRounds; ++i) {
      if (UpdateState(dir, [](State& s) { Bump(s.last_device); })) ++failures;
    }
    // The result travels in the exit status, because an EXPECT in the child process would never
    // reach the parent's test; _exit ends the child without running the exit handlers it
    // inherited.
    _exit(failures == 0 ? 0 : 1);
  }
  std::thread a([&] {
    for (int i = 0; i < kRounds; ++i) EXPECT_FALSE(UpdateState(dir, [](State& s) { Bump(s.last_mode); }));
  });
  std::thread b([&] {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_FALSE(UpdateState(dir, [](State& s) { ++s.onboarding_version; }));
    }
  });
  a.join();
  b.join();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  auto state = LoadState(dir);
  ASSERT_TRUE(state.ok()) << state.error().message();
  // After kRounds updates per writer, each counter must read exactly kRounds; any save that began
  // from an older read would leave some member below that, e.g. 99 instead of 100.
  EXPECT_EQ(state->last_mode, std::to_string(kRounds));
  EXPECT_EQ(state->onboarding_version, kRounds);
  EXPECT_EQ(state->last_device, std::to_string(kRounds));
}

TEST(UpdateStateTest, AMissingFileStartsEmpty) {
  const std::string dir = talvor::testing::TempHome() + "/fresh";
  ASSERT_FALSE(UpdateState(dir, [](State& s) { s.last_language = "de"; }));
  auto state = LoadState(dir);
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state->last_language, "de");
  EXPECT_EQ(state->last_mode, "");
}

TEST(UpdateStateTest, AFileThatCannotBeParsedStaysByteForByte) {
  const std::string cases[] = {
      "{\"last_mode\": \"Email\", ",       // cut short
      "{\"last_mode\": 5}",                // wrong type
      "[\"not\", \"an\", \"object\"]",     // not an object
  };
  for (const std::string& text : cases) {
    const std::string dir = talvor::testing::TempHome();
    std::ofstream(dir + "/state.json", std::ios::binary | std::ios::trunc) << text;
    bool changed = false;
    // UpdateState must return an error without calling the change, and the file text is then
    // compared byte for byte.
    EXPECT_TRUE(UpdateState(dir, [&](State& s) {
      changed = true;
      s.last_mode = "Notes";
    })) << text;
    EXPECT_FALSE(changed) << text;
    EXPECT_EQ(ReadAll(dir + "/state.json"), text);
  }
}

}  // namespace
}  // namespace talvor::config
