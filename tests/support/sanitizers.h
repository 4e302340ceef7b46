// How much slower a test's processes run in a sanitizer build (the asan and tsan presets), for
// the few tests that give a process a deadline: it must still be generous there.
#pragma once

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerSlowdown = 10;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

}  // namespace testsupport
