/*
 * SystemClock reads the wall clock as seconds since 1970 with a microsecond fraction, and
 * SteadyClock::shared hands out one function-local static instance.
 */
#include "foundation/clock.h"

#include <chrono>

namespace foundation {

Date SystemClock::now() const {
  using namespace std::chrono;
  // Truncating to whole microseconds first keeps the fraction to six places, the precision iso8601
  // prints.
  auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  return Date{static_cast<double>(us) / 1e6};
}

}  // namespace foundation

namespace foundation {

const SteadyClock& SteadyClock::shared() {
  static const SteadyClock clock;
  return clock;
}

}  // namespace foundation
