#include "bundle/bundle.h"

#include <plist/plist.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace bundle {
namespace fs = std::filesystem;
namespace {

constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
constexpr int kPropertyListReadCorruptError = 3840;
constexpr int kFileReadError = 260;
constexpr int kFileWriteError = 512;
// Property-list dates count from 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateSince1970 = 978307200;
constexpr const char* kDevelopmentLanguage = "es";

foundation::Error parseError(std::string message) {
  return {kCocoaErrorDomain, kPropertyListReadCorruptError, std::move(message)};
}

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

// Resource names come from data (picture names chosen by providers); they must stay inside the
// bundle folder.
bool isPlainName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
         name.front() != '.';
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// String tables are often saved as UTF-16 with a byte-order mark; everything else is UTF-8.
std::string toUtf8(std::string_view bytes) {
  auto unit = [&](size_t i, bool little) {
    const auto lo = static_cast<unsigned char>(bytes[i + (little ? 0 : 1)]);
    const auto hi = static_cast<unsigned char>(bytes[i + (little ? 1 : 0)]);
    return static_cast<uint32_t>(hi << 8 | lo);
  };
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
    return std::string(bytes.substr(3));
  if (bytes.size() < 2) return std::string(bytes);
  const bool le = bytes.substr(0, 2) == "\xFF\xFE";
  const bool be = bytes.substr(0, 2) == "\xFE\xFF";
  if (!le && !be) return std::string(bytes);
  std::string out;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    uint32_t cp = unit(i, le);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t low = unit(i + 2, le);
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    appendUtf8(out, cp);
  }
  return out;
}

// The old-style property-list grammar of string tables: "key" = "value"; with /* */ and //
// comments, unquoted keys of plain characters, and "key"; meaning the value is the key.
class StringsParser {
 public:
  explicit StringsParser(std::string_view text) : s_(text) {}

  foundation::Result<std::map<std::string, std::string, std::less<>>> parse() {
    std::map<std::string, std::string, std::less<>> table;
    while (true) {
      if (auto err = skipSpaceAndComments()) return *err;
      if (pos_ >= s_.size()) break;
      auto key = readString();
      if (!key) return key.error();
      if (auto err = skipSpaceAndComments()) return *err;
      std::string value = *key;
      if (peek() == '=') {
        ++pos_;
        if (auto err = skipSpaceAndComments()) return *err;
        auto v = readString();
        if (!v) return v.error();
        value = std::move(v).value();
        if (auto err = skipSpaceAndComments()) return *err;
      }
      if (peek() != ';') return error("expected ';'");
      ++pos_;
      table[std::move(key).value()] = std::move(value);
    }
    return table;
  }

 private:
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }

  foundation::Error error(std::string what) const {
    const long line = 1 + std::count(s_.begin(), s_.begin() + static_cast<long>(pos_), '\n');
    return parseError("Localizable.strings: " + what + " on line " + std::to_string(line));
  }

  std::optional<foundation::Error> skipSpaceAndComments() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (s_.substr(pos_, 2) == "//") {
        const size_t end = s_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? s_.size() : end + 1;
      } else if (s_.substr(pos_, 2) == "/*") {
        const size_t end = s_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return error("unterminated comment");
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return std::nullopt;
  }

  static bool isBareChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' ||
           c == ':' || c == '/' || c == '-';
  }

  foundation::Result<std::string> readString() {
    if (peek() != '"') {
      const size_t start = pos_;
      while (pos_ < s_.size() && isBareChar(s_[pos_])) ++pos_;
      if (pos_ == start) return error("expected a string");
      return std::string(s_.substr(start, pos_ - start));
    }
    ++pos_;
    std::string out;
    while (true) {
      if (pos_ >= s_.size()) return error("unterminated string");
      const char c = s_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return error("unterminated string");
      const char e = s_[pos_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'a':
          out += '\a';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'v':
          out += '\v';
          break;
        case 'U':
        case 'u': {
          auto cp = readHex4();
          if (!cp) return error("bad \\U escape");
          uint32_t code = *cp;
          // A high surrogate followed by \Uxxxx low surrogate forms one character.
          if (code >= 0xD800 && code < 0xDC00 && s_.substr(pos_, 2) == "\\U") {
            pos_ += 2;
            auto low = readHex4();
            if (!low || *low < 0xDC00 || *low >= 0xE000) return error("bad surrogate pair");
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          }
          appendUtf8(out, code);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            uint32_t v = static_cast<uint32_t>(e - '0');
            for (int k = 0; k < 2 && peek() >= '0' && peek() <= '7'; ++k) {
              v = v * 8 + static_cast<uint32_t>(s_[pos_++] - '0');
            }
            appendUtf8(out, v);
          } else {
            out += e;  // \" \\ \' and any other character stand for themselves
          }
      }
    }
  }

  std::optional<uint32_t> readHex4() {
    if (pos_ + 4 > s_.size()) return std::nullopt;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[pos_ + k];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    pos_ += 4;
    return v;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

foundation::PropertyListValue fromPlist(plist_t node) {
  using foundation::PropertyListValue;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return PropertyListValue::boolean(b != 0);
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      return PropertyListValue::integer(static_cast<int64_t>(v));
    }
    case PLIST_UID: {
      uint64_t v = 0;
      plist_get_uid_val(node, &v);
      return PropertyListValue::integer(static_cast<int64_t>(v));
    }
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(node, &v);
      return PropertyListValue::floating(v);
    }
    case PLIST_STRING: {
      // plist_get_string_val aborts the process on a NUL inside the text; the parser keeps
      // only what comes before one, so that is the string.
      uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      return PropertyListValue::string(s ? std::string(s, strnlen(s, length)) : std::string());
    }
    case PLIST_KEY: {
      char* s = nullptr;
      plist_get_key_val(node, &s);
      std::string v = s ? s : "";
      free(s);
      return PropertyListValue::string(std::move(v));
    }
    case PLIST_DATA: {
      char* d = nullptr;
      uint64_t len = 0;
      plist_get_data_val(node, &d, &len);
      std::string v(d ? d : "", d ? len : 0);
      free(d);
      return PropertyListValue::data(std::move(v));
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      return PropertyListValue::date(
          foundation::Date::fromSecondsSince1970(kReferenceDateSince1970 + sec + usec / 1e6));
    }
    case PLIST_ARRAY: {
      foundation::PropertyListArray a;
      const uint32_t n = plist_array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) a.push_back(fromPlist(plist_array_get_item(node, i)));
      return PropertyListValue::array(std::move(a));
    }
    case PLIST_DICT: {
      foundation::PropertyListDictionary d;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      while (true) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        if (!value) {
          free(key);
          break;
        }
        d[key ? key : ""] = fromPlist(value);
        free(key);
      }
      free(it);
      return PropertyListValue::dictionary(std::move(d));
    }
    default:
      return PropertyListValue::string("");
  }
}

// libplist keeps a date as whole seconds since 2001 in 32 bits (1933 to 2069) plus
// microseconds; a date outside that cannot be written.
bool fitsPlistDate(const foundation::PropertyListValue& value) {
  if (const auto* date = value.asDate()) {
    const double since2001 = std::floor(date->secondsSince1970 - kReferenceDateSince1970);
    return since2001 >= INT32_MIN && since2001 <= INT32_MAX;
  }
  if (const auto* dict = value.asDictionary()) {
    return std::all_of(dict->begin(), dict->end(),
                       [](const auto& member) { return fitsPlistDate(member.second); });
  }
  if (const auto* array = value.asArray()) {
    return std::all_of(array->begin(), array->end(), fitsPlistDate);
  }
  return true;
}

plist_t toPlist(const foundation::PropertyListValue& value) {
  using foundation::PropertyListType;
  switch (value.type()) {
    case PropertyListType::kString:
      return plist_new_string(value.asString()->c_str());
    case PropertyListType::kData: {
      const auto* bytes = value.asData();
      return plist_new_data(bytes->data(), bytes->size());
    }
    case PropertyListType::kDate: {
      const double since2001 = value.asDate()->secondsSince1970 - kReferenceDateSince1970;
      const double whole = std::floor(since2001);
      return plist_new_date(static_cast<int32_t>(whole),
                            static_cast<int32_t>(std::lround((since2001 - whole) * 1e6)));
    }
    case PropertyListType::kInteger:
      return plist_new_uint(static_cast<uint64_t>(*value.asInteger()));
    case PropertyListType::kFloat:
      return plist_new_real(*value.asFloat());
    case PropertyListType::kBoolean:
      return plist_new_bool(*value.asBoolean() ? 1 : 0);
    case PropertyListType::kDictionary: {
      plist_t d = plist_new_dict();
      for (const auto& [k, v] : *value.asDictionary())
        plist_dict_set_item(d, k.c_str(), toPlist(v));
      return d;
    }
    case PropertyListType::kArray: {
      plist_t a = plist_new_array();
      for (const auto& v : *value.asArray()) plist_array_append_item(a, toPlist(v));
      return a;
    }
  }
  return plist_new_string("");
}

}  // namespace

foundation::Result<foundation::PropertyListDictionary> readPropertyList(const std::string& path) {
  auto bytes = readFile(path);
  if (!bytes) {
    return foundation::Error{kCocoaErrorDomain, kFileReadError,
                             "The file “" + fs::path(path).filename().string() +
                                 "” couldn’t be opened because there is no such file."};
  }
  if (bytes->empty() || bytes->size() > UINT32_MAX) return parseError("not a property list");
  plist_t root = nullptr;
  plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &root);
  if (!root) return parseError("The data couldn’t be read because it isn’t in the correct format.");
  if (plist_get_node_type(root) != PLIST_DICT) {
    plist_free(root);
    return parseError("the property list is not a dictionary");
  }
  foundation::PropertyListValue value = fromPlist(root);
  plist_free(root);
  return *value.asDictionary();
}

foundation::Result<bool> writePropertyList(const foundation::PropertyListDictionary& dict,
                                           const std::string& path) {
  const auto value = foundation::PropertyListValue::dictionary(dict);
  if (!fitsPlistDate(value)) {
    return foundation::Error{kCocoaErrorDomain, kFileWriteError,
                             "cannot encode plist: a date before 1933 or after 2069"};
  }
  plist_t root = toPlist(value);
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  plist_free(root);
  if (!xml) return foundation::Error{kCocoaErrorDomain, kFileWriteError, "cannot encode plist"};
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const bool ok = static_cast<bool>(out.write(xml, length));
  plist_to_xml_free(xml);
  if (!ok) {
    return foundation::Error{kCocoaErrorDomain, kFileWriteError, "cannot write " + path};
  }
  return true;
}

foundation::Result<std::map<std::string, std::string, std::less<>>> parseStringsFile(
    std::string_view text) {
  const std::string utf8 = toUtf8(text);
  return StringsParser(utf8).parse();
}

Bundle Bundle::at(std::string path) {
  Bundle b;
  b.path_ = std::move(path);
  const fs::path root(b.path_);
  if (auto info = readPropertyList((root / "Info.plist").string()))
    b.info_ = std::move(info).value();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    if (!entry.is_directory() || entry.path().extension() != ".lproj") continue;
    auto text = readFile(entry.path() / "Localizable.strings");
    if (!text) continue;
    // A table that does not parse is left out, as the platform leaves it unloaded.
    auto table = parseStringsFile(*text);
    if (!table) continue;
    b.tables_[entry.path().stem().string()] = std::move(table).value();
  }
  return b;
}

std::string Bundle::localizedString(std::string_view key, const foundation::Locale& locale) const {
  std::vector<std::string> languages;
  std::string region = locale.identifier();
  std::replace(region.begin(), region.end(), '_', '-');
  if (!region.empty()) languages.push_back(region);  // "pt-BR.lproj" before "pt.lproj"
  if (auto language = locale.languageCode()) languages.push_back(*language);
  languages.emplace_back(kDevelopmentLanguage);
  for (const std::string& language : languages) {
    auto table = tables_.find(language);
    if (table == tables_.end()) continue;
    if (auto it = table->second.find(key); it != table->second.end()) return it->second;
  }
  return std::string(key);
}

std::optional<std::string> Bundle::imagePath(std::string_view name, int scale) const {
  if (!isPlainName(name)) return std::nullopt;
  // The asked scale, then larger renditions (sharper when scaled down), then smaller ones.
  const std::array<int, 3> order = scale >= 3   ? std::array<int, 3>{3, 2, 1}
                                   : scale == 2 ? std::array<int, 3>{2, 3, 1}
                                                : std::array<int, 3>{1, 2, 3};
  const fs::path assets = fs::path(path_) / "Assets";
  for (int s : order) {
    std::string file(name);
    if (s > 1) file += "@" + std::to_string(s) + "x";
    file += ".png";
    std::error_code ec;
    if (fs::is_regular_file(assets / file, ec)) return (assets / file).string();
  }
  return std::nullopt;
}

std::optional<std::string> Bundle::pathForResource(std::string_view name,
                                                   std::string_view ext) const {
  if (!isPlainName(name)) return std::nullopt;
  std::string file(name);
  if (!ext.empty()) {
    if (ext.find('/') != std::string_view::npos) return std::nullopt;
    file += ".";
    file += ext;
  }
  const fs::path p = fs::path(path_) / file;
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  return p.string();
}

}  // namespace bundle
