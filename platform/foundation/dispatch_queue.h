// DispatchQueue: where work is posted to run later, in order. The widget extension has two
// kinds: its main queue (locale notifications, background-session completions, reload
// requests) and the serial delegate queue of each URL session. Both are SerialQueues, each a
// thread of its own (started with the first task) that runs tasks one at a time in the order
// they were posted.
//
// `async` may be called from any thread, also from a task of the same queue. Destroying a
// SerialQueue runs the tasks already posted, then joins its thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace foundation {

class DispatchQueue {
 public:
  using Task = std::function<void()>;
  virtual ~DispatchQueue() = default;
  virtual void async(Task task) = 0;
};

class SerialQueue final : public DispatchQueue {
 public:
  // `label` names the thread (at most 15 bytes reach the system).
  explicit SerialQueue(std::string label);
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(Task task) override;
  // Blocks until every task posted before the call has run. Not from a task of this queue.
  void waitUntilIdle();
  bool isCurrent() const { return std::this_thread::get_id() == threadId_.load(); }

 private:
  // Shared with the thread, which may outlive the queue when a task drops the last owner.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Task> tasks;
    bool running = false;  // a task is running now
    bool stopping = false;
  };
  static void loop(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  const std::string label_;
  std::thread thread_;  // started by the first task: most extension runs post none
  std::atomic<std::thread::id> threadId_;
};

}  // namespace foundation
