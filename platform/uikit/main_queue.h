// MainQueue: the app's main run loop, the one thread on which UIKit calls, script evaluation,
// bridge operations and device-channel requests run, in the order they were posted.
//
// `post` may be called from any thread (and `requestStop` even from a signal handler); every
// other member belongs to the thread that runs the queue. Timers and file-descriptor watchers
// run on that thread too. The queue counts as idle when no task or timer is waiting; watched
// descriptors do not keep it busy, so "idle" means "nothing left for the script side to do".
// Timers count with the monotonic clock the queue is given: the device's clock, so that virtual
// time (a jump, a faster clock) reaches them; the steady clock by default.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/clock.h"

namespace uikit {

class MainQueue {
 public:
  using Task = std::function<void()>;
  using TimerId = uint64_t;

  // `clock` must outlive the queue.
  explicit MainQueue(const foundation::MonotonicClock& clock = foundation::SteadyClock::shared());
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Any thread. The task runs on the queue's thread after the tasks posted before it.
  void post(Task task);

  // Queue thread. Runs `task` once `delay` has passed; cancelling an id that already ran or
  // was never issued is harmless.
  TimerId postAfter(std::chrono::milliseconds delay, Task task);
  void cancelTimer(TimerId id);

  // Queue thread. Calls `onReadable` whenever `fd` has data (or was closed by the peer).
  void watchReadable(int fd, Task onReadable);
  void unwatch(int fd);

  // Queue thread. Calls `task` once the queue is next idle (possibly right away, from the loop).
  void notifyWhenIdle(Task task);

  // No task and no timer waiting.
  bool idle() const;

  // Runs tasks, timers and watchers until stop is requested (also when requested before).
  void run();
  // Runs until the queue is idle, waiting for pending timers; used by tests and by the app to
  // settle the start-up work deterministically. Watchers are served but do not keep it running.
  void runUntilIdle();

  // Any thread, async-signal-safe: makes run() return after the current task.
  void requestStop();
  bool stopRequested() const { return stop_.load(); }

  bool isQueueThread() const { return std::this_thread::get_id() == owner_; }

 private:
  // One pass: waits at most `maxWait` (negative: until something happens), then serves
  // readable descriptors, queued tasks, due timers and idle waiters.
  void iterate(std::chrono::milliseconds maxWait);
  // How long the next pass may wait: not at all while tasks are queued, else until a timer.
  std::chrono::milliseconds nextWait() const;
  std::chrono::milliseconds timeUntilNextTimer() const;
  void runIdleWaitersIfIdle();

  struct Timer {
    std::chrono::nanoseconds due;  // on clock_
    Task task;
  };

  const foundation::MonotonicClock& clock_;
  std::thread::id owner_;
  int wakeFd_ = -1;
  std::atomic<bool> stop_{false};

  mutable std::mutex mutex_;  // guards tasks_ only; everything else is queue-thread state
  std::deque<Task> tasks_;

  TimerId nextTimerId_ = 1;
  std::map<TimerId, Timer> timers_;
  std::map<int, Task> watchers_;
  std::vector<Task> idleWaiters_;
};

}  // namespace uikit
