/*
 * Tests that DictationState clears every field together and that a reader never sees a state that
 * is half set or half cleared.
 */
#include "app/dictation_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace talvor::app {
namespace {

// Every field is given a non-empty value, so emptiness alone tells a set state from a cleared one.
DictationFields Recording() {
  DictationFields f;
  f.Mode.name = "Email";
  f.Status.ModeName = "Email";
  f.Status.SourceKind = "manual";
  f.LLMOverride = false;
  f.CaptureMode = "quick_capture";
  return f;
}

TEST(DictationStateTest, ClearEmptiesEveryField) {
  DictationState state;
  state.Set(Recording());
  EXPECT_EQ(state.Snapshot().CaptureMode, "quick_capture");
  EXPECT_EQ(state.LLMOverride(), false);
  state.Clear();
  const DictationFields f = state.Snapshot();
  EXPECT_EQ(f.Mode.name, "");
  EXPECT_EQ(f.Status, ui::TrayStatus{});
  EXPECT_EQ(f.LLMOverride, std::nullopt);
  EXPECT_EQ(f.CaptureMode, "");
}

// A reader beside a clearing worker sees either the whole dictation or none of it.
TEST(DictationStateTest, ReadersNeverSeeAHalfClearedState) {
  // 2,000 set-and-clear rounds on another thread, read in a loop until they end.
  DictationState state;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      state.Set(Recording());
      state.Clear();
    }
    done = true;
  });
  while (!done) {
    const DictationFields f = state.Snapshot();
    // Capture mode, mode name, status name and LLM override must all be empty together or all set
    // together. Any torn copy would split them.
    const bool empty = f.CaptureMode.empty();
    EXPECT_EQ(f.Mode.name.empty(), empty);
    EXPECT_EQ(f.Status.ModeName.empty(), empty);
    EXPECT_EQ(f.LLMOverride.has_value(), !empty);
  }
  writer.join();
}

}  // namespace
}  // namespace talvor::app
