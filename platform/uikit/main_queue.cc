#include "uikit/main_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace uikit {

MainQueue::MainQueue(const foundation::MonotonicClock& clock)
    : clock_(clock), owner_(std::this_thread::get_id()) {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

MainQueue::~MainQueue() {
  if (wakeFd_ >= 0) close(wakeFd_);
}

void MainQueue::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  uint64_t one = 1;
  // A full counter still wakes the loop, so a failed write needs no handling.
  [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
}

MainQueue::TimerId MainQueue::postAfter(std::chrono::milliseconds delay, Task task) {
  TimerId id = nextTimerId_++;
  timers_.emplace(
      id, Timer{clock_.uptime() + std::max(delay, std::chrono::milliseconds(0)), std::move(task)});
  return id;
}

void MainQueue::cancelTimer(TimerId id) { timers_.erase(id); }

void MainQueue::watchReadable(int fd, Task onReadable) { watchers_[fd] = std::move(onReadable); }

void MainQueue::unwatch(int fd) { watchers_.erase(fd); }

void MainQueue::notifyWhenIdle(Task task) { idleWaiters_.push_back(std::move(task)); }

bool MainQueue::idle() const {
  if (!timers_.empty()) return false;
  std::lock_guard lock(mutex_);
  return tasks_.empty();
}

void MainQueue::requestStop() {
  stop_.store(true);
  uint64_t one = 1;
  [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
}

void MainQueue::run() {
  while (!stop_.load()) iterate(nextWait());
  stop_.store(false);  // a stop ends one run; the queue may be run again
}

void MainQueue::runUntilIdle() {
  // Idle waiters may post more work, so check again after serving them.
  do {
    while (!idle() && !stop_.load()) iterate(nextWait());
    runIdleWaitersIfIdle();
  } while (!idle() && !stop_.load());
}

std::chrono::milliseconds MainQueue::nextWait() const {
  {
    std::lock_guard lock(mutex_);
    if (!tasks_.empty()) return std::chrono::milliseconds(0);
  }
  return timeUntilNextTimer();
}

std::chrono::milliseconds MainQueue::timeUntilNextTimer() const {
  if (timers_.empty()) return std::chrono::milliseconds(-1);
  auto next = std::chrono::nanoseconds::max();
  for (const auto& [id, timer] : timers_) next = std::min(next, timer.due);
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(clock_.realWaitFor(next - clock_.uptime()));
  return std::max(left, std::chrono::milliseconds(0));
}

void MainQueue::iterate(std::chrono::milliseconds maxWait) {
  std::vector<pollfd> fds;
  fds.push_back({wakeFd_, POLLIN, 0});
  for (const auto& [fd, task] : watchers_) fds.push_back({fd, POLLIN, 0});

  int timeoutMs = maxWait.count() < 0 ? -1 : static_cast<int>(maxWait.count());
  int ready = poll(fds.data(), fds.size(), timeoutMs);
  if (ready < 0 && errno != EINTR) return;

  if (ready > 0) {
    if (fds[0].revents) {
      uint64_t count;
      [[maybe_unused]] auto n = read(wakeFd_, &count, sizeof count);
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      // The watcher may unwatch itself or others while running; look it up afresh.
      auto it = watchers_.find(fds[i].fd);
      if (it == watchers_.end()) continue;
      Task task = it->second;
      task();
    }
  }

  // Tasks posted while these run wait for the next pass, so a task that re-posts itself cannot
  // starve timers and descriptors.
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
  }
  size_t ran = 0;
  for (; ran < batch.size() && !stop_.load(); ++ran) batch[ran]();
  if (ran < batch.size()) {
    // Stopped midway: keep the rest, in order, ahead of anything posted meanwhile.
    std::lock_guard lock(mutex_);
    tasks_.insert(tasks_.begin(), std::make_move_iterator(batch.begin() + ran),
                  std::make_move_iterator(batch.end()));
  }

  const auto now = clock_.uptime();
  // In the order they fell due (a jump of the clock can make several due at once).
  std::vector<std::pair<std::chrono::nanoseconds, TimerId>> byDue;
  for (const auto& [id, timer] : timers_) {
    if (timer.due <= now) byDue.emplace_back(timer.due, id);
  }
  std::sort(byDue.begin(), byDue.end());
  std::vector<TimerId> due;
  for (const auto& [at, id] : byDue) due.push_back(id);
  for (TimerId id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;  // cancelled by an earlier timer of this pass
    Task task = std::move(it->second.task);
    timers_.erase(it);
    task();
  }

  runIdleWaitersIfIdle();
}

void MainQueue::runIdleWaitersIfIdle() {
  while (!idleWaiters_.empty() && idle()) {
    std::vector<Task> waiters;
    waiters.swap(idleWaiters_);
    for (auto& waiter : waiters) waiter();
  }
}

}  // namespace uikit
