/*
 * Hands out user-defaults handles over shared in-memory suites, so every handle opened with the
 * same name sees the same values. Each suite sits in the opener's map behind a unique_ptr, which
 * keeps its address stable while other suites are added. Handles hold references to that suite and
 * to the opener's failSynchronize flag, so the opener must outlive them, and changing the flag
 * affects handles that are already open.
 */
#include "support/fake_user_defaults.h"

namespace testsupport {
namespace {

class FakeUserDefaults final : public foundation::UserDefaults {
 public:
  FakeUserDefaults(FakeSuiteOpener::Suite& suite, const bool& failSynchronize)
      : suite_(suite), failSynchronize_(failSynchronize) {}

  void set(std::string_view key, const foundation::PropertyListValue& value) override {
    std::lock_guard lock(suite_.mutex);
    suite_.values.insert_or_assign(std::string(key), value);
  }
  void remove(std::string_view key) override {
    std::lock_guard lock(suite_.mutex);
    // Removing a key that is absent does nothing.
    if (auto it = suite_.values.find(key); it != suite_.values.end()) suite_.values.erase(it);
  }
  std::optional<foundation::PropertyListValue> object(std::string_view key) const override {
    std::lock_guard lock(suite_.mutex);
    auto it = suite_.values.find(key);
    if (it == suite_.values.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::pair<std::string, foundation::PropertyListValue>> entries() const override {
    std::lock_guard lock(suite_.mutex);
    return {suite_.values.begin(), suite_.values.end()};
  }
  bool synchronize() override {
    std::lock_guard lock(suite_.mutex);
    // The call is counted even when the test makes it fail, so tests can see flush attempts.
    ++suite_.synchronizeCalls;
    return !failSynchronize_;
  }

 private:
  FakeSuiteOpener::Suite& suite_;
  const bool& failSynchronize_;
};

}  // namespace

foundation::Result<std::unique_ptr<foundation::UserDefaults>> FakeSuiteOpener::openSuite(
    std::string_view suiteName) {
  // Counted before any check, so refused names and forced failures are counted too.
  ++openCalls;
  if (!foundation::isValidSuiteName(suiteName))
    return foundation::suiteError::refusedName(suiteName);
  if (failOpen) return foundation::suiteError::unavailable("the test made opening fail");
  return std::unique_ptr<foundation::UserDefaults>(
      std::make_unique<FakeUserDefaults>(suite(suiteName), failSynchronize));
}

FakeSuiteOpener::Suite& FakeSuiteOpener::suite(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto it = suites_.find(name);
  if (it == suites_.end()) it = suites_.emplace(std::string(name), std::make_unique<Suite>()).first;
  return *it->second;
}

}  // namespace testsupport
