/*
 * Tests SerialQueue: tasks posted with async from several threads run one at a time on a single
 * worker thread of the queue's own, in each poster's order; destroying the queue runs what was
 * posted; no thread starts before the first task; and the last owner may release the queue inside
 * its own task.
 */
#include "foundation/dispatch_queue.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace foundation {
namespace {

// Threads of this process, from /proc.
int threadCount() {
  // Counts the entries of /proc/self/task, skipping "." and ".."; if the directory cannot be
  // opened the count is 0.
  int n = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
    ::closedir(dir);
  }
  return n;
}

TEST(SerialQueueTest, RunsTasksInPostedOrderOnOneThreadOfItsOwn) {
  SerialQueue queue("test-serial");
  std::mutex mutex;
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  bool alwaysCurrent = true;
  // Posted from two threads at once; each poster's tasks keep their order.
  auto post = [&](int first) {
    for (int i = first; i < first + 50; ++i) {
      // i is captured by value because the loop changes it; everything else is by reference and
      // stays alive until waitUntilIdle returns.
      queue.async([&, i] {
        std::lock_guard lock(mutex);
        ran.push_back(i);
        threads.push_back(std::this_thread::get_id());
        alwaysCurrent = alwaysCurrent && queue.isCurrent();
      });
    }
  };
  std::thread other(post, 1000);
  post(0);
  other.join();
  queue.waitUntilIdle();

  std::lock_guard lock(mutex);
  ASSERT_EQ(ran.size(), 100u);
  // lastTheirs starts at 999 so the other poster's first number, 1000, passes; the two posters may
  // interleave, but each one's numbers must rise.
  int lastOurs = -1, lastTheirs = 999;
  for (int i : ran) {
    int& last = i < 1000 ? lastOurs : lastTheirs;
    EXPECT_GT(i, last);
    last = i;
  }
  for (auto id : threads) EXPECT_EQ(id, threads.front());
  // Tasks must run on the queue's thread, never on the one that posted them.
  EXPECT_NE(threads.front(), std::this_thread::get_id());
  EXPECT_TRUE(alwaysCurrent);
  EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, DestroyingRunsWhatWasPostedFirst) {
  int ran = 0;
  {
    SerialQueue queue("test-serial");
    for (int i = 0; i < 20; ++i) queue.async([&ran] { ++ran; });
  }
  EXPECT_EQ(ran, 20);
}

TEST(SerialQueueTest, StartsNoThreadUntilTheFirstTask) {
  const int before = threadCount();
  std::optional<SerialQueue> queue(std::in_place, "test-serial");
  EXPECT_LE(threadCount(), before);
  EXPECT_FALSE(queue->isCurrent());
  queue.reset();  // nothing to run or join

  SerialQueue used("test-serial");
  std::promise<bool> current;
  used.async([&] { current.set_value(used.isCurrent()); });
  EXPECT_TRUE(current.get_future().get());
}

TEST(SerialQueueTest, LastOwnerMayDropTheQueueFromItsOwnTask) {
  auto queue = std::make_shared<SerialQueue>("test-serial");
  std::promise<void> dropped;
  queue->async([&queue, &dropped] {
    // The lambda holds a reference to the shared_ptr, not a copy, so this reset drops the last
    // owner while the queue's own task is still running.
    queue.reset();  // the thread ends by itself once this task returns
    dropped.set_value();
  });
  // Waiting here makes sure the reset has happened before the pointer is checked.
  dropped.get_future().wait();
  EXPECT_EQ(queue, nullptr);
}

}  // namespace
}  // namespace foundation
