#include "lib/stack_thread.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace {

TEST(SizedThread, RunsTheBodyOnAnotherThreadWithTheRequestedStack) {
  std::thread::id ran_on;
  size_t stack = 0;
  ASSERT_TRUE(run_on_sized_thread(kContextStackSize, [&] {
    ran_on = std::this_thread::get_id();
#if defined(__linux__)
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
#else
    stack = kContextStackSize;
#endif
  }));
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_GE(stack, kContextStackSize);
}

TEST(SizedThread, AnImpossibleStackIsAFailureAndTheBodyDoesNotRun) {
  bool ran = false;
  EXPECT_FALSE(run_on_sized_thread(1, [&] { ran = true; }));  // below PTHREAD_STACK_MIN
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace corvane
