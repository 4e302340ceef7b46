#include "foundation/dispatch_queue.h"

#include <pthread.h>

namespace foundation {

SerialQueue::SerialQueue(std::string label) {
  thread_ = std::thread([state = state_, label = std::move(label)] {
    ::pthread_setname_np(::pthread_self(), label.substr(0, 15).c_str());
    loop(state);
  });
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // The last owner may drop the queue from one of its own tasks; the thread then ends by itself.
  if (isCurrent()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void SerialQueue::async(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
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
