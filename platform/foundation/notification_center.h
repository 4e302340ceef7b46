// NotificationCenter: process-wide broadcast of named events, as Foundation's. An observer
// names the notification, the queue its block runs on, and optionally an identity under which
// at most one registration is kept (a declaration created many times registers once).
// Registrations last as long as the centre; the extension creates one centre per process, in
// `main`. Thread-safe: observe and post from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/dispatch_queue.h"

namespace foundation {

// Posted when the user changed the device's locale (NSCurrentLocaleDidChangeNotification).
inline constexpr std::string_view kCurrentLocaleDidChangeNotification =
    "kCFLocaleCurrentLocaleDidChangeNotification";

class NotificationCenter {
 public:
  using Block = std::function<void()>;

  // Runs `block` on `queue` for every later post of `name`. With an identity already registered
  // nothing is added; returns whether the observer was added. `queue` must outlive the centre.
  bool addObserver(std::string_view name, DispatchQueue& queue, Block block,
                   std::optional<std::string> identity = std::nullopt);
  // Posts `name`: each observer's block is queued on its queue.
  void post(std::string_view name);
  size_t observerCount(std::string_view name) const;

 private:
  struct Observer {
    std::string name;
    DispatchQueue* queue;
    Block block;
    std::optional<std::string> identity;
  };
  mutable std::mutex mutex_;
  std::vector<Observer> observers_;
};

}  // namespace foundation
