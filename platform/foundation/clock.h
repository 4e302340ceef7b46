// Clock: where the current moment comes from. Decision logic never asks the system for the
// time; it is handed a Clock. MonotonicClock: what timers count with, time that only moves
// forward. The device's clock (device/device_clock.h) is both, so that its virtual time also
// reaches timers. Implementations are thread-safe.
#pragma once

#include <atomic>
#include <chrono>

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

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  // Time since an arbitrary origin; never decreases.
  virtual std::chrono::nanoseconds uptime() const = 0;
  // How long to wait in real time for `span` of this clock's time to pass (a clock that runs
  // faster than real time needs less).
  virtual std::chrono::nanoseconds realWaitFor(std::chrono::nanoseconds span) const { return span; }
};

// The system's steady clock; the default for queues that are given no other.
class SteadyClock final : public MonotonicClock {
 public:
  std::chrono::nanoseconds uptime() const override {
    return std::chrono::steady_clock::now().time_since_epoch();
  }
  static const SteadyClock& shared();
};

}  // namespace foundation
