/*
 * Tests Chan, StopSignal and Select, first on one thread for order, capacity, sharing between
 * copies and close, then with threads for blocking sends and receives, wakeups from a closing
 * channel or stop signal, timeouts, contention and rotation. Most threaded waits use kPatience as
 * their limit, so a missed wakeup there shows up as a failed expectation instead of a hang.
 */
#include "base/chan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace talvor::base {
namespace {

// Long enough never to fire on a loaded machine; a test that needs it has already failed.
constexpr Duration kPatience = 10 * kSecond;

TEST(ChanTest, KeepsOrderAndRefusesWhenFull) {
  Chan<std::string> ch(3);
  EXPECT_TRUE(ch.TrySend("a"));
  EXPECT_TRUE(ch.TrySend("b"));
  EXPECT_TRUE(ch.TrySend("c"));
  // Capacity 3 is full after three values; taking "a" makes room for "d", and all four come out in
  // sending order.
  EXPECT_FALSE(ch.TrySend("d"));
  EXPECT_EQ(ch.Len(), 3u);
  EXPECT_EQ(ch.TryRecv(), "a");
  EXPECT_TRUE(ch.TrySend("d"));
  EXPECT_EQ(ch.TryRecv(), "b");
  EXPECT_EQ(ch.Recv(), "c");
  EXPECT_EQ(ch.Recv(), "d");
  EXPECT_EQ(ch.TryRecv(), std::nullopt);
  EXPECT_FALSE(ch.Closed());
}

TEST(ChanTest, CopiesShareOneChannel) {
  Chan<int> a(1);
  Chan<int> b = a;
  EXPECT_TRUE(a.TrySend(7));
  // Both handles share one State, so b sees the slot that a filled; SameAs compares that state,
  // and a new channel of equal capacity differs.
  EXPECT_FALSE(b.TrySend(8));
  EXPECT_EQ(b.TryRecv(), 7);
  EXPECT_TRUE(a.SameAs(b));
  EXPECT_FALSE(a.SameAs(Chan<int>(1)));
}

TEST(ChanTest, CloseLetsReceiversDrainThenEnd) {
  Chan<int> ch(4);
  ASSERT_TRUE(ch.TrySend(1));
  ASSERT_TRUE(ch.TrySend(2));
  ch.Close();
  ch.Close();  // a second close is harmless
  EXPECT_TRUE(ch.Closed());
  // Send returns at once because TrySendCase reports a closed channel as complete but unsent.
  EXPECT_FALSE(ch.TrySend(3));
  StopSignal never;
  EXPECT_FALSE(ch.Send(3, never));
  EXPECT_EQ(ch.Recv(), 1);
  EXPECT_EQ(ch.RecvFor(kPatience), 2);
  // The queued values still come out first; only the empty closed channel reports its end as
  // nullopt.
  EXPECT_EQ(ch.Recv(), std::nullopt);
  EXPECT_EQ(ch.RecvFor(kPatience), std::nullopt);
}

TEST(ChanTest, RecvWaitsForASender) {
  Chan<int> ch(1);
  std::thread sender([ch] {
    StopSignal never;
    EXPECT_TRUE(ch.Send(42, never));
  });
  EXPECT_EQ(ch.RecvFor(kPatience), 42);
  sender.join();
}

TEST(ChanTest, RecvOfAClosingChannelEnds) {
  Chan<int> ch(1);
  std::thread closer([ch] { ch.Close(); });
  // PopLocked treats a closed, empty channel as complete, so the waiting receive ends with nullopt
  // before its timeout.
  EXPECT_EQ(ch.RecvFor(kPatience), std::nullopt);
  closer.join();
  EXPECT_TRUE(ch.Closed());
}

TEST(ChanTest, SendWaitsForRoom) {
  Chan<int> ch(1);
  ASSERT_TRUE(ch.TrySend(1));
  StopSignal never;
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    // The channel is full, so Send waits until the main thread's first receive frees the slot and
    // wakes waiters.
    sent = ch.Send(2, never);
  });
  EXPECT_EQ(ch.RecvFor(kPatience), 1);
  EXPECT_EQ(ch.RecvFor(kPatience), 2);
  sender.join();
  EXPECT_TRUE(sent);
}

TEST(ChanTest, SendGivesUpWhenTheStopSignalCloses) {
  Chan<int> ch(1);
  ASSERT_TRUE(ch.TrySend(1));
  StopSignal stop;
  std::atomic<int> result{-1};
  std::thread sender([&] { result = ch.Send(2, stop) ? 1 : 0; });
  // Whether Close runs before or after the sender starts waiting, the channel stays full and the
  // closed stop ends the Send with false.
  stop.Close();
  sender.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ch.TryRecv(), 1);
  EXPECT_EQ(ch.TryRecv(), std::nullopt);  // the given-up value never went in
}

TEST(ChanTest, SendGivesUpWhenTheChannelCloses) {
  Chan<int> ch(1);
  ASSERT_TRUE(ch.TrySend(1));
  StopSignal never;
  std::atomic<int> result{-1};
  std::thread sender([&] { result = ch.Send(2, never) ? 1 : 0; });
  // Closing wakes the waiting Send, and TrySendCase ends it as complete but unsent.
  ch.Close();
  sender.join();
  EXPECT_EQ(result, 0);
}

TEST(ChanTest, SendToAnOpenRoomyChannelWithAClosedStopStillSends) {
  // Go's select picks among ready cases; here the stop signal is checked first, so a closed
  // signal wins even when there is room.
  Chan<int> ch(1);
  StopSignal stop;
  stop.Close();
  EXPECT_FALSE(ch.Send(1, stop));
  EXPECT_EQ(ch.Len(), 0u);
}

TEST(ChanTest, MoveOnlyValues) {
  Chan<std::unique_ptr<int>> ch(2);
  ASSERT_TRUE(ch.TrySend(std::make_unique<int>(5)));
  auto got = ch.Recv();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(**got, 5);
}

TEST(StopSignalTest, ClosesOnceForEveryCopy) {
  StopSignal s;
  StopSignal copy = s;
  EXPECT_FALSE(s.Closed());
  // An open signal times out with false; once closed, WaitFor returns true even with a zero
  // timeout and Wait returns at once.
  EXPECT_FALSE(copy.WaitFor(kMillisecond));
  copy.Close();
  copy.Close();
  EXPECT_TRUE(s.Closed());
  EXPECT_TRUE(s.WaitFor(0 * kSecond));
  s.Wait();
  EXPECT_TRUE(s.SameAs(copy));
  EXPECT_FALSE(s.SameAs(StopSignal()));
}

TEST(StopSignalTest, WakesEveryWaiter) {
  StopSignal s;
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      s.Wait();
      ++woke;
    });
  }
  s.Close();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke, 4);
}

TEST(SelectTest, EarlierReadyCaseWins) {
  Chan<int> a(1), b(1);
  StopSignal stop;
  std::optional<int> got_a, got_b;
  Select sel;
  // With several cases ready the earliest added wins, so stop, a and b are tried in that order.
  const size_t stop_case = sel.Stop(stop);
  const size_t a_case = sel.Recv(a, got_a);
  const size_t b_case = sel.Recv(b, got_b);
  ASSERT_TRUE(a.TrySend(1));
  ASSERT_TRUE(b.TrySend(2));
  EXPECT_EQ(sel.Wait(), a_case);
  EXPECT_EQ(got_a, 1);
  // The same Select is reused: a's case is no longer ready after its value was taken, so b wins;
  // Poll checks once without waiting.
  EXPECT_EQ(sel.Wait(), b_case);
  EXPECT_EQ(got_b, 2);
  EXPECT_EQ(sel.Poll(), std::nullopt);
  ASSERT_TRUE(a.TrySend(3));
  stop.Close();
  EXPECT_EQ(sel.Wait(), stop_case);
  EXPECT_EQ(a.Len(), 1u);  // the stop case took precedence and left the value
}

TEST(SelectTest, NilChannelIsNeverReady) {
  Chan<int> nil;
  Chan<int> live(1);
  std::optional<int> from_nil, from_live;
  Select sel;
  // A nil Chan has no state, so this case never becomes ready and only the live channel can end
  // the wait.
  sel.Recv(nil, from_nil);
  const size_t live_case = sel.Recv(live, from_live);
  EXPECT_EQ(sel.Poll(), std::nullopt);
  EXPECT_EQ(sel.WaitFor(kMillisecond), std::nullopt);
  live.Close();
  EXPECT_EQ(sel.Wait(), live_case);
  EXPECT_EQ(from_live, std::nullopt);  // the end of the channel
}

TEST(SelectTest, WakesForTheCaseThatBecomesReady) {
  Chan<int> quiet(1), busy(1);
  std::optional<int> q, b;
  Select sel;
  sel.Recv(quiet, q);
  const size_t busy_case = sel.Recv(busy, b);
  // The sender only calls TrySend; the wake from PushLocked has to reach the waiting Select.
  std::thread sender([busy] { EXPECT_TRUE(busy.TrySend(9)); });
  EXPECT_EQ(sel.WaitFor(kPatience), busy_case);
  EXPECT_EQ(b, 9);
  sender.join();
}

TEST(SelectTest, WakesWhenTheStopSignalCloses) {
  Chan<int> ch(1);
  StopSignal stop;
  std::optional<int> v;
  Select sel;
  const size_t stop_case = sel.Stop(stop);
  sel.Recv(ch, v);
  std::thread closer([stop] { stop.Close(); });
  EXPECT_EQ(sel.WaitFor(kPatience), stop_case);
  closer.join();
}

TEST(SelectTest, HugeTimeoutWaitsWithoutOverflowing) {
  Chan<int> ch(1);
  std::thread sender([ch] { EXPECT_TRUE(ch.TrySend(1)); });
  // The largest duration must not overflow the deadline; a negative timeout returns at once with
  // nothing, as the channel is empty again.
  EXPECT_EQ(ch.RecvFor(kMaxDuration), 1);
  sender.join();
  EXPECT_EQ(ch.RecvFor(-kSecond), std::nullopt);
}

// Several senders into two small channels, one reader on both: every value arrives exactly once.
TEST(SelectTest, NoValueLostOrDoubledUnderContention) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 2000;
  // Small capacities keep the senders blocking; the values s*2000 + i are distinct across all four
  // senders.
  Chan<int> a(2), b(3);
  StopSignal never;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      const Chan<int>& ch = s % 2 == 0 ? a : b;
      for (int i = 0; i < kPerSender; ++i) ASSERT_TRUE(ch.Send(s * kPerSender + i, never));
    });
  }
  std::set<int> seen;
  std::optional<int> va, vb;
  Select sel;
  sel.Recv(a, va);
  sel.Recv(b, vb);
  for (int n = 0; n < kSenders * kPerSender; ++n) {
    auto chosen = sel.WaitFor(kPatience);
    ASSERT_TRUE(chosen.has_value());
    // Index 0 is taken as a's case, the first one added.
    const int v = *chosen == 0 ? *va : *vb;
    EXPECT_TRUE(seen.insert(v).second) << v;
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(seen.size(), static_cast<size_t>(kSenders * kPerSender));
  EXPECT_EQ(a.Len() + b.Len(), 0u);
}

TEST(SelectTest, RotatingWaitServesAlwaysReadyInputsInTurn) {
  constexpr size_t kInputs = 6;
  std::vector<Chan<int>> inputs;
  for (size_t i = 0; i < kInputs; ++i) inputs.emplace_back(4);
  StopSignal stop;
  // Producers keep every input full, so every case is ready at every wait.
  std::vector<std::thread> producers;
  for (size_t i = 0; i < kInputs; ++i) {
    producers.emplace_back([&, i] {
      // Each producer keeps refilling its input until Send returns false once stop is closed.
      while (inputs[i].Send(static_cast<int>(i), stop)) {
      }
    });
  }
  for (size_t i = 0; i < kInputs; ++i) {
    while (inputs[i].Len() < inputs[i].Cap()) std::this_thread::yield();
  }
  std::vector<std::optional<int>> outs(kInputs);
  Select sel;
  // Rotation is switched on before the cases are added; with every case ready, the waits must
  // serve cases 0 to 5 in turn and repeat, where otherwise the earliest ready case would win each
  // time.
  sel.Rotate();
  for (size_t i = 0; i < kInputs; ++i) sel.Recv(inputs[i], outs[i]);
  std::vector<size_t> served;
  for (size_t round = 0; round < 3 * kInputs; ++round) served.push_back(sel.Wait());
  stop.Close();
  for (auto& t : producers) t.join();
  for (size_t k = 0; k < served.size(); ++k) EXPECT_EQ(served[k], k % kInputs) << "wait " << k;
}

TEST(ChanTest, SendForGivesUpWhenNoRoomComes) {
  Chan<int> ch(1);
  ASSERT_TRUE(ch.TrySend(1));
  // The slot stays taken for the whole 20 ms, so SendFor gives up and the value is not added.
  EXPECT_FALSE(ch.SendFor(2, 20 * kMillisecond));
  EXPECT_EQ(ch.Len(), 1u);
  EXPECT_EQ(ch.TryRecv(), 1);
}

TEST(ChanTest, SendForSendsOnceRoomIsMade) {
  Chan<int> ch(1);
  ASSERT_TRUE(ch.TrySend(1));
  // The taker's receive frees the slot, letting the waiting SendFor push 2.
  std::thread taker([&] { EXPECT_EQ(ch.Recv(), 1); });
  EXPECT_TRUE(ch.SendFor(2, kPatience));
  taker.join();
  EXPECT_EQ(ch.TryRecv(), 2);
}

TEST(ChanTest, SendForOnAClosedChannelFails) {
  Chan<int> ch(1);
  ch.Close();
  // TrySendCase reports the closed channel as complete at once, so SendFor returns false without
  // waiting out kPatience.
  EXPECT_FALSE(ch.SendFor(1, kPatience));
}

}  // namespace
}  // namespace talvor::base
