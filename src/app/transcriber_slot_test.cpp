/*
 * Unit tests for TranscriberSlot. They use a model stub that only counts its Close calls. They
 * check that FillIfEmpty keeps the first model and closes the second one, and that Replace hands
 * back the previous model without closing it. A final test runs two threads racing on FillIfEmpty.
 */
#include "app/transcriber_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace talvor::app {
namespace {

// Counts Close calls; nothing else is used by the slot.
class CountingModel final : public transcribe::RuntimeModel {
 public:
  bool AcquireSession() override { return true; }
  // Every slot path that closes a model goes through here, so the count tells which model the slot
  // closed.
  void Close() override { ++closed; }
  base::Error EnsureLoaded() override { return {}; }
  void ReleaseSession() override {}
  base::Result<std::string> Transcribe(const transcribe::TranscribeRequest&) override { return std::string(); }
  base::Result<transcribe::TranscriptResult> TranscribeDetailed(const transcribe::TranscribeRequest&) override {
    return transcribe::TranscriptResult{};
  }
  std::atomic<int> closed{0};
};

TEST(TranscriberSlotTest, FillIfEmptyKeepsTheFirstAndClosesTheLoser) {
  TranscriberSlot slot;
  EXPECT_EQ(slot.Get(), nullptr);
  auto first = std::make_shared<CountingModel>();
  auto second = std::make_shared<CountingModel>();
  EXPECT_TRUE(slot.FillIfEmpty(first));
  EXPECT_FALSE(slot.FillIfEmpty(second));
  EXPECT_EQ(slot.Get(), first);
  EXPECT_EQ(first->closed.load(), 0);
  EXPECT_EQ(second->closed.load(), 1);
}

TEST(TranscriberSlotTest, ReplaceHandsBackThePreviousOne) {
  TranscriberSlot slot;
  auto first = std::make_shared<CountingModel>();
  auto second = std::make_shared<CountingModel>();
  EXPECT_EQ(slot.Replace(first), nullptr);
  EXPECT_EQ(slot.Replace(second), first);
  EXPECT_EQ(slot.Get(), second);
  EXPECT_EQ(first->closed.load(), 0);  // the caller decides when to close it
}

TEST(TranscriberSlotTest, TwoThreadsFillingLeaveOneAndCloseTheOther) {
  // Each round uses a fresh slot and fresh models, so fifty rounds give fifty separate chances for
  // the two threads to interleave in different orders.
  for (int round = 0; round < 50; ++round) {
    TranscriberSlot slot;
    auto a = std::make_shared<CountingModel>();
    auto b = std::make_shared<CountingModel>();
    // Both threads spin on this flag before calling FillIfEmpty, so the two calls start as close
    // together as the scheduler allows.
    std::atomic<bool> go{false};
    bool won_a = false, won_b = false;
    std::thread ta([&] {
      while (!go) std::this_thread::yield();
      won_a = slot.FillIfEmpty(a);
    });
    std::thread tb([&] {
      while (!go) std::this_thread::yield();
      won_b = slot.FillIfEmpty(b);
    });
    go = true;
    ta.join();
    tb.join();
    // Exactly one call must win, because FillIfEmpty checks and stores under one lock. The winner
    // stays in the slot unclosed, and the loser has closed itself once.
    ASSERT_NE(won_a, won_b);
    const auto& winner = won_a ? a : b;
    const auto& loser = won_a ? b : a;
    EXPECT_EQ(slot.Get(), winner);
    EXPECT_EQ(winner->closed.load(), 0);
    EXPECT_EQ(loser->closed.load(), 1);
  }
}

}  // namespace
}  // namespace talvor::app
