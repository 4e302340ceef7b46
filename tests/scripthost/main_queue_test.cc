// The main queue: order of work, timers, idleness and posts from other threads.
#include "uikit/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace uikit {
namespace {

using namespace std::chrono_literals;

// Time that moves only while the queue waits: whenever it would sleep until a timer, the clock
// jumps there instead. However slowly the tasks run (a sanitizer build), no timer falls due
// while tasks are still queued, so the order below is the queue's alone.
class WaitSkippingClock final : public foundation::MonotonicClock {
 public:
  std::chrono::nanoseconds uptime() const override { return std::chrono::nanoseconds(now_.load()); }
  std::chrono::nanoseconds realWaitFor(std::chrono::nanoseconds span) const override {
    if (span > 0ns) now_.fetch_add(span.count());
    return 0ns;
  }

 private:
  mutable std::atomic<std::chrono::nanoseconds::rep> now_{0};
};

TEST(MainQueueTest, RunsTasksInPostOrderAndTimersInDueOrder) {
  WaitSkippingClock clock;
  MainQueue queue(clock);
  std::vector<std::string> order;
  queue.postAfter(15ms, [&] { order.push_back("timer 15"); });
  queue.postAfter(1ms, [&] { order.push_back("timer 1"); });
  queue.post([&] {
    order.push_back("task 1");
    queue.post([&] { order.push_back("task posted by task 1"); });
  });
  queue.post([&] { order.push_back("task 2"); });
  auto cancelled = queue.postAfter(2ms, [&] { order.push_back("cancelled"); });
  queue.cancelTimer(cancelled);

  EXPECT_FALSE(queue.idle());
  queue.runUntilIdle();
  EXPECT_TRUE(queue.idle());
  EXPECT_EQ(order, (std::vector<std::string>{"task 1", "task 2", "task posted by task 1", "timer 1",
                                             "timer 15"}));
}

TEST(MainQueueTest, IdleWaitersRunOnlyOnceNothingIsLeft) {
  MainQueue queue;
  std::vector<std::string> order;
  queue.postAfter(3ms, [&] { order.push_back("timer"); });
  queue.notifyWhenIdle([&] { order.push_back("idle"); });
  queue.post([&] { order.push_back("task"); });
  queue.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"task", "timer", "idle"}));
}

TEST(MainQueueTest, PostsFromOtherThreadsWakeTheLoop) {
  MainQueue queue;
  int ran = 0;
  std::thread worker([&] {
    std::this_thread::sleep_for(5ms);
    queue.post([&] {
      ++ran;
      queue.requestStop();
    });
  });
  queue.run();  // blocks until the worker's task stops it
  worker.join();
  EXPECT_EQ(ran, 1);
}

TEST(MainQueueTest, StopKeepsTheTasksNotYetRunInOrder) {
  MainQueue queue;
  std::vector<int> order;
  queue.post([&] {
    order.push_back(1);
    queue.requestStop();
  });
  queue.post([&] { order.push_back(2); });
  queue.post([&] { order.push_back(3); });
  queue.run();
  EXPECT_EQ(order, (std::vector<int>{1}));
  EXPECT_FALSE(queue.idle());
}

}  // namespace
}  // namespace uikit
