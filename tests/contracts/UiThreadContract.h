#pragma once
// The UI thread's contract: calls handed over from any thread run later on
// the UI thread's loop, in the order they were posted.

#include "contracts/Backend.h"

#include "platform/UiThread.h"

#include <thread>
#include <vector>

namespace contracts
{

template <class Backend>
class UiThreadContract : public ContractTest<Backend>
{
};
TYPED_TEST_SUITE_P(UiThreadContract);

TYPED_TEST_P(UiThreadContract, CallsRunInOrderOnTheLoopNeverInsideThePost)
{
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(platform::UiThread().PostToUiThread([&ran, i] {
      ran.push_back(i);
      if (i == 0) // a call posted by a call runs after those already waiting
        platform::UiThread().PostToUiThread([&ran] { ran.push_back(3); });
    }));
  EXPECT_TRUE(ran.empty()) << "nothing runs before the loop does";
  ASSERT_TRUE(this->RunUntil([&] { return ran.size() == 4; }));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
}

TYPED_TEST_P(UiThreadContract, CallsFromAnotherThreadRunOnTheUiThreadInOrder)
{
  constexpr int kCalls = 200;
  const std::thread::id uiThread = std::this_thread::get_id();
  std::vector<int> ran;
  bool allOnUiThread = true;
  // The UI thread posts first, as the plug-in does: where the hand-over
  // needs a window, it is the UI thread's.
  bool started = false;
  ASSERT_TRUE(platform::UiThread().PostToUiThread([&] { started = true; }));
  ASSERT_TRUE(this->RunUntil([&] { return started; }));
  std::thread poster([&] {
    for (int i = 0; i < kCalls; ++i)
      platform::UiThread().PostToUiThread([&, i] {
        allOnUiThread = allOnUiThread && std::this_thread::get_id() == uiThread;
        ran.push_back(i);
      });
  });
  poster.join();
  ASSERT_TRUE(this->RunUntil([&] { return ran.size() == kCalls; }));
  EXPECT_TRUE(allOnUiThread);
  for (int i = 0; i < kCalls; ++i)
    ASSERT_EQ(ran[static_cast<std::size_t>(i)], i);
}

REGISTER_TYPED_TEST_SUITE_P(UiThreadContract, CallsRunInOrderOnTheLoopNeverInsideThePost,
                            CallsFromAnotherThreadRunOnTheUiThreadInOrder);

} // namespace contracts
