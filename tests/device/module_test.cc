/*
 * Tests moduleEntry, which loads a shared library found beside the test executable and returns one
 * symbol from it. The test module exports device_test_answer, which returns 42. Every failure must
 * carry the caller's domain, code 2 and a message that names the missing file or symbol.
 */
#include "device/module.h"

#include <gtest/gtest.h>

namespace device {
namespace {

constexpr const char* kDomain = "TestModuleErrorDomain";

TEST(Module, LoadsAnEntryBesideTheExecutable) {
  auto entry = moduleEntry("libdevice_test_module.so", "device_test_answer", kDomain, "x");
  ASSERT_TRUE(entry) << entry.error().description();
  EXPECT_EQ(reinterpret_cast<int (*)()>(entry.value())(), 42);
}

TEST(Module, SaysWhyItHasNoEntry) {
  const struct {
    const char* file;
    const char* symbol;
    const char* starts;  // how the error starts
    const char* names;   // what it names
  } cases[] = {
      {"libno_such_module.so", "device_test_answer",
       "cannot load the test module: ", "libno_such_module.so"},
      {"libdevice_test_module.so", "no_such_entry", "/", "has no no_such_entry"},
  };
  for (const auto& c : cases) {
    auto entry = moduleEntry(c.file, c.symbol, kDomain, "the test module");
    ASSERT_FALSE(entry) << c.file;
    EXPECT_EQ(entry.error().domain, kDomain);
    EXPECT_EQ(entry.error().code, 2);
    const std::string& text = entry.error().localizedDescription;
    // rfind from position 0 works as a starts-with test. The missing-symbol message begins with
    // "/", so it starts with a path.
    EXPECT_EQ(text.rfind(c.starts, 0), 0u) << text;
    EXPECT_NE(text.find(c.names), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace device
