// A property check for fuzzers: a broken property prints what broke and aborts, so libFuzzer
// keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "foundation/log.h"

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

namespace fuzzing {

// Log lines are not what fuzzers look at; keeping them would only grow memory.
class NullLogSink final : public foundation::LogSink {
 public:
  void writeLine(std::string_view) override {}
};

}  // namespace fuzzing
