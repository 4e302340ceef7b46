// User-defaults suites: the persistent key-value store that the host app and the widget
// extension share through their App Group container.
//
// A UserDefaults handle is cheap and is opened afresh by every access; it never caches values,
// so every read sees the latest value committed by any process. Writes replace one key's whole
// value; the last writer wins. Handles may be used from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date.h"
#include "foundation/error.h"
#include "foundation/property_list.h"

namespace foundation {

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;

  // Stores the value under the key, replacing any value of any type.
  virtual void set(std::string_view key, const PropertyListValue& value) = 0;
  void setInteger(std::string_view key, int64_t value) {
    set(key, PropertyListValue::integer(value));
  }
  virtual void remove(std::string_view key) = 0;

  // The stored value of whatever type, or nothing.
  virtual std::optional<PropertyListValue> object(std::string_view key) const = 0;
  // Typed accessors: nothing when the key is absent or holds another type.
  std::optional<std::string> string(std::string_view key) const;
  std::optional<Bytes> data(std::string_view key) const;
  std::optional<PropertyListDictionary> dictionary(std::string_view key) const;
  // 0 when absent or not an integer.
  int64_t integer(std::string_view key) const;

  // Every key and value, in key order (for `defaults export`).
  virtual std::vector<std::pair<std::string, PropertyListValue>> entries() const = 0;

  // Flushes everything written through this suite to persistent storage. False when a write
  // since the last synchronize failed, or the flush itself failed.
  virtual bool synchronize() = 0;
};

// Why a suite did not open: the codes of kSuiteErrorDomain.
inline constexpr const char* kSuiteErrorDomain = "UserDefaultsSuiteErrorDomain";
enum SuiteErrorCode : int {
  kSuiteNameRefused = 1,       // a name that could leave the container
  kSuiteContainerMissing = 2,  // the container is missing or this process cannot write it
  kSuiteNotAStore = 3,         // the suite's file is not a SQLite database
  kSuiteForeignDatabase = 4,   // a SQLite database that is not one of our suites
  kSuiteUnavailable = 5,       // anything else: the disk, a lock, a store that failed to set up
};

// The errors of kSuiteErrorDomain, one factory per reason.
namespace suiteError {
Error refusedName(std::string_view suiteName);
Error missingContainer(const std::string& container);
Error notAStore(const std::string& path);
Error foreignDatabase(const std::string& path);
Error unavailable(const std::string& why);
}  // namespace suiteError

// Opens suites by name. Production: SqliteSuiteOpener; tests substitute openers that fail.
class SuiteOpener {
 public:
  virtual ~SuiteOpener() = default;
  // A handle on the suite, or an error in kSuiteErrorDomain saying why it cannot be used.
  virtual Result<std::unique_ptr<UserDefaults>> openSuite(std::string_view suiteName) = 0;
  // For callers that treat every failure alike (a widget reads its defaults or does without):
  // the handle, or nothing whatever the reason.
  std::unique_ptr<UserDefaults> open(std::string_view suiteName) {
    auto opened = openSuite(suiteName);
    if (!opened) return nullptr;
    return std::move(opened).value();
  }
};

// True for names that stay inside the container: not empty, no "/" or "\", not "." or "..",
// no "..", no control characters, at most 255 bytes.
bool isValidSuiteName(std::string_view suiteName);

}  // namespace foundation
