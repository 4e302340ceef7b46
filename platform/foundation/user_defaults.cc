/*
 * Typed reads over a defaults suite's stored values, the check that keeps a suite name inside the
 * container, and one Error factory per suite failure code. Each typed accessor fetches the whole
 * value through the subclass's object() and keeps it only when it is of the wanted kind, so a
 * value of another kind reads the same as an absent key.
 */
#include "foundation/user_defaults.h"

#include "foundation/log.h"

namespace foundation {

// A stored integer or data value gives nothing here, never a converted string.
std::optional<std::string> UserDefaults::string(std::string_view key) const {
  auto v = object(key);
  if (!v || !v->asString()) return std::nullopt;
  return *v->asString();
}

std::optional<Bytes> UserDefaults::data(std::string_view key) const {
  auto v = object(key);
  if (!v || !v->asData()) return std::nullopt;
  return *v->asData();
}

std::optional<PropertyListDictionary> UserDefaults::dictionary(std::string_view key) const {
  auto v = object(key);
  if (!v || !v->asDictionary()) return std::nullopt;
  return *v->asDictionary();
}

// Absent, another kind and a stored 0 all give 0; a caller that must tell them apart uses
// object().
int64_t UserDefaults::integer(std::string_view key) const {
  auto v = object(key);
  if (!v || !v->asInteger()) return 0;
  return *v->asInteger();
}

// The rules apply in turn: empty, over 255 bytes, any ".." anywhere ("a..b" too), then each byte
// for separators, bytes below 0x20 and 0x7f. Bytes from 0x80 up pass, so UTF-8 names are accepted.
bool isValidSuiteName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

namespace suiteError {

Error refusedName(std::string_view suiteName) {
  return Error{
      kSuiteErrorDomain, kSuiteNameRefused,
      "the suite name \"" + escapeControlCharacters(suiteName) + "\" could leave the container"};
}

Error missingContainer(const std::string& container) {
  return Error{kSuiteErrorDomain, kSuiteContainerMissing,
               "the container " + container + " is missing or cannot be written"};
}

Error notAStore(const std::string& path) {
  return Error{kSuiteErrorDomain, kSuiteNotAStore, path + " is not a database"};
}

Error foreignDatabase(const std::string& path) {
  return Error{kSuiteErrorDomain, kSuiteForeignDatabase,
               path + " is another program's database, not a defaults suite"};
}

Error unavailable(const std::string& why) {
  return Error{kSuiteErrorDomain, kSuiteUnavailable, why};
}

}  // namespace suiteError
}  // namespace foundation
