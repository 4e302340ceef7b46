// In-memory user-defaults suites for tests, with switches that make opening or flushing fail
// (the store's failure paths cannot be reached reliably with a real disk).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/user_defaults.h"

namespace testsupport {

class FakeSuiteOpener final : public foundation::SuiteOpener {
 public:
  struct Suite {
    std::mutex mutex;
    std::map<std::string, foundation::PropertyListValue, std::less<>> values;
    int synchronizeCalls = 0;
  };

  foundation::Result<std::unique_ptr<foundation::UserDefaults>> openSuite(
      std::string_view suiteName) override;

  // Values of a suite, created on first use (also when opening fails).
  Suite& suite(std::string_view name);

  bool failOpen = false;
  bool failSynchronize = false;
  int openCalls = 0;

 private:
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Suite>, std::less<>> suites_;
};

}  // namespace testsupport
