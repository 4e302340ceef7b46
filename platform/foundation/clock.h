// Clock: where the current moment comes from. Decision logic never asks the system for the
// time; it is handed a Clock. The device's `--now` freezes it. Implementations are thread-safe.
#pragma once

#include <atomic>

#include "foundation/date.h"

namespace foundation {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date now() const = 0;
};

class SystemClock final : public Clock {
 public:
  Date now() const override;
};

// A clock that shows a set moment until it is moved: the device's frozen or virtual time.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(Date start) : seconds_(start.secondsSince1970) {}
  Date now() const override { return Date{seconds_.load()}; }
  void set(Date date) { seconds_.store(date.secondsSince1970); }
  void advance(double seconds) { set(now().addingSeconds(seconds)); }

 private:
  std::atomic<double> seconds_;
};

}  // namespace foundation
