#include "foundation/user_defaults.h"

namespace foundation {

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

int64_t UserDefaults::integer(std::string_view key) const {
  auto v = object(key);
  if (!v || !v->asInteger()) return 0;
  return *v->asInteger();
}

bool isValidSuiteName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace foundation
