/*
 * Tests that cancelling a context reaches it and its descendants but never its parent or siblings,
 * and that Background stays uncancelled throughout.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace talvor::base {
namespace {

TEST(ContextTest, CancelReachesTheContextAndItsChildrenOnly) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  auto [child, cancel_child] = WithCancel(parent);
  auto [sibling, cancel_sibling] = WithCancel(parent);
  EXPECT_TRUE(parent.Err().ok());
  EXPECT_TRUE(child.Err().ok());

  cancel_child();
  EXPECT_TRUE(Is(child.Err(), kErrCanceled));
  EXPECT_EQ(child.Err().message(), "context canceled");
  EXPECT_TRUE(parent.Err().ok());
  EXPECT_TRUE(sibling.Err().ok());

  // A copy of the cancel function is called twice on another thread; the second call must do
  // nothing.
  std::thread([c = cancel_parent] { c(); c(); }).join();
  EXPECT_TRUE(Is(sibling.Err(), kErrCanceled));
  EXPECT_TRUE(Is(parent.Err(), kErrCanceled));
  EXPECT_TRUE(Context::Background().Err().ok());
  (void)cancel_sibling;
}

}  // namespace
}  // namespace talvor::base
