/*
 * Keeps observers in a vector under one mutex. post copies the matching observers under the lock
 * and queues their blocks only after releasing it, so a block may call back into the centre.
 */
#include "foundation/notification_center.h"

namespace foundation {

bool NotificationCenter::addObserver(std::string_view name, DispatchQueue& queue, Block block,
                                     std::optional<std::string> identity) {
  std::lock_guard lock(mutex_);
  // Only an identity deduplicates, per name; observers without one may repeat.
  if (identity) {
    for (const Observer& o : observers_) {
      if (o.name == name && o.identity == identity) return false;
    }
  }
  observers_.push_back(Observer{std::string(name), &queue, std::move(block), std::move(identity)});
  return true;
}

void NotificationCenter::post(std::string_view name) {
  std::vector<Observer> matching;
  {
    std::lock_guard lock(mutex_);
    for (const Observer& o : observers_) {
      if (o.name == name) matching.push_back(o);
    }
  }
  // Moving from the copy leaves the registered block intact for later posts.
  for (Observer& o : matching) o.queue->async(std::move(o.block));
}

size_t NotificationCenter::observerCount(std::string_view name) const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const Observer& o : observers_) count += o.name == name ? 1 : 0;
  return count;
}

}  // namespace foundation
