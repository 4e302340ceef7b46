#include "foundation/dispatch_queue.h"

#include <pthread.h>

namespace foundation {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {}

SerialQueue::~SerialQueue() {
  std::thread thread;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    thread = std::move(thread_);
  }
  if (!thread.joinable()) return;  // nothing was ever posted
  state_->wake.notify_all();
  // The last owner may drop the queue from one of its own tasks; the thread then ends by itself.
  if (isCurrent()) {
    thread.detach();
  } else {
    thread.join();
  }
}

void SerialQueue::async(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    if (!thread_.joinable()) {
      thread_ = std::thread([state = state_, label = label_] {
        ::pthread_setname_np(::pthread_self(), label.substr(0, 15).c_str());
        loop(state);
      });
      // Before the task can run: the thread takes the mutex first.
      threadId_.store(thread_.get_id());
    }
    // Under the lock: once it is released the task may run and drop the last owner of the
    // queue, so nothing of the queue may be touched after it.
    state_->wake.notify_one();
  }
}

void SerialQueue::waitUntilIdle() {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [this] { return state_->tasks.empty() && !state_->running; });
}

void SerialQueue::loop(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
    if (state->tasks.empty()) return;  // stopping, and everything posted has run
    Task task = std::move(state->tasks.front());
    state->tasks.pop_front();
    state->running = true;
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    state->running = false;
    if (state->tasks.empty()) state->idle.notify_all();
  }
}

}  // namespace foundation
