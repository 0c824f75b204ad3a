#include "app/reply_slot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace talvor::app {
namespace {

TEST(ReplySlotTest, KeepsTheFirstAnswerAndNeverBlocks) {
  ReplySlot<std::string> slot;
  EXPECT_TRUE(slot.Set("first"));
  EXPECT_FALSE(slot.Set("second"));  // returns at once though nobody has read yet
  EXPECT_EQ(slot.WaitFor(base::kSecond), "first");
}

TEST(ReplySlotTest, WaitGivesUpWithoutAnAnswer) {
  ReplySlot<int> slot;
  EXPECT_EQ(slot.WaitFor(10 * base::kMillisecond), std::nullopt);
}

TEST(ReplySlotTest, ALateAnswerDiesWithItsRequest) {
  std::optional<ReplySlot<int>> asker(std::in_place);
  ReplySlot<int> answerer = *asker;
  EXPECT_EQ(asker->WaitFor(base::kMillisecond), std::nullopt);
  asker.reset();  // the asker gave up and is gone
  std::thread late([answerer] { EXPECT_TRUE(answerer.Set(7)); });
  late.join();  // the answer was taken without anybody waiting for it
}

TEST(ReplySlotTest, AnswerFromAnotherThreadArrives) {
  ReplySlot<int> slot;
  std::thread t([slot] { slot.Set(42); });
  EXPECT_EQ(slot.WaitFor(10 * base::kSecond), 42);
  t.join();
}

}  // namespace
}  // namespace talvor::app
