/*
 * Reads and writes property-list files through libplist, which is opened with dlopen on first use
 * and whose functions are looked up into a table of pointers. readPropertyList reads the file
 * whole, has libplist parse it, and converts the resulting tree into foundation values with the
 * recursive fromPlist. writePropertyList checks that every date fits libplist's range, builds a
 * libplist tree with toPlist and writes it as XML. Every call goes through libplist(), which is
 * only usable once loadedLibplist() reports no error, so both entry points check that error before
 * touching the library.
 */
#include "bundle/property_list_file.h"

#include <dlfcn.h>
#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <type_traits>
#include <utility>

#include "bundle/read_file.h"

namespace bundle {
namespace fs = std::filesystem;
namespace {

// libplist, loaded on the first property list read or written: a process that reads none (a
// timeline request) maps and relocates none of it. Each function it uses is named once here.
#define CALMORA_LIBPLIST_FUNCTIONS(F) \
  F(array_append_item)                \
  F(array_get_item)                   \
  F(array_get_size)                   \
  F(dict_item_get_key)                \
  F(dict_new_iter)                    \
  F(dict_next_item)                   \
  F(dict_set_item)                    \
  F(free)                             \
  F(from_memory)                      \
  F(get_bool_val)                     \
  F(get_data_val)                     \
  F(get_date_val)                     \
  F(get_key_val)                      \
  F(get_node_type)                    \
  F(get_real_val)                     \
  F(get_string_ptr)                   \
  F(get_uid_val)                      \
  F(get_uint_val)                     \
  F(new_array)                        \
  F(new_bool)                         \
  F(new_data)                         \
  F(new_date)                         \
  F(new_dict)                         \
  F(new_real)                         \
  F(new_string)                       \
  F(new_uint)                         \
  F(to_xml)                           \
  F(to_xml_free)

// One function-pointer member per name in the list above, each typed as the matching plist_
// function, so adding a name to the list adds both the member and its lookup.
struct Libplist {
#define CALMORA_LIBPLIST_MEMBER(name) decltype(&::plist_##name) name;
  CALMORA_LIBPLIST_FUNCTIONS(CALMORA_LIBPLIST_MEMBER)
#undef CALMORA_LIBPLIST_MEMBER
};

struct LoadedLibplist {
  Libplist table{};
  std::string error;  // why it could not be loaded; empty once it is
};

// Runs the loader once, through the thread-safe initialisation of a function-local static; a
// failed dlopen or a missing symbol is kept as an error string and never retried.
const LoadedLibplist& loadedLibplist() {
  static const LoadedLibplist loaded = [] {
    LoadedLibplist result;
    // RTLD_NOW resolves every symbol while loading, so an unresolved dependency shows up here as a
    // dlopen error rather than at a later call; RTLD_LOCAL keeps libplist's symbols out of the
    // global namespace.
    void* handle = ::dlopen(CALMORA_LIBPLIST_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      result.error = std::string("cannot load libplist: ") + ::dlerror();
      return result;
    }
    // Casts each dlsym result to the member's own pointer type; only the first missing name is
    // recorded, so the message names the earliest gap in list order.
    auto load = [&](auto& function, const char* name) {
      function =
          reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
      if (!function && result.error.empty()) result.error = std::string("libplist has no ") + name;
    };
#define CALMORA_LIBPLIST_LOAD(name) load(result.table.name, "plist_" #name);
    CALMORA_LIBPLIST_FUNCTIONS(CALMORA_LIBPLIST_LOAD)
#undef CALMORA_LIBPLIST_LOAD
    return result;
  }();
  return loaded;
}

// The loaded functions; only called once loadedLibplist() reported no error.
const Libplist& libplist() { return loadedLibplist().table; }

// Property-list dates count from 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateSince1970 = 978307200;

// The five entities libplist's XML writer produces.
std::string unescapeXml(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  // One pass over the text: after an entity is replaced the index skips past it, so "&amp;lt;"
  // decodes to "&lt;", not "<". An '&' that starts no known entity is copied as it is.
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (text.substr(i, entity.size()) == entity) {
          out.push_back(c);
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

// plist_get_key_val asserts that a key's stored length is the length of its text, which a mangled
// binary property list breaks (the process aborted). The key is read back through libplist's XML
// writer instead, and ends at its first NUL, the way strings are kept below.
std::string keyText(plist_t keyNode) {
  if (!keyNode) return {};
  char* xml = nullptr;
  uint32_t length = 0;
  // Serialises the key node on its own; the key is the text between the first "<key>" and the last
  // "</key>".
  libplist().to_xml(keyNode, &xml, &length);
  if (!xml) return {};
  const std::string_view text(xml, length);
  const auto open = text.find("<key>");
  const auto close = text.rfind("</key>");
  std::string key;
  // Requires the closing tag to start at or after the end of the five-character opening tag; e.g.
  // "<key>ab</key>" gives open 0, close 7 and the substring at 5 of length 2, "ab". Anything else
  // yields an empty key.
  if (open != std::string_view::npos && close != std::string_view::npos && close >= open + 5) {
    key = unescapeXml(text.substr(open + 5, close - open - 5));
    key.resize(std::strlen(key.c_str()));  // the writer keeps a NUL; a key ends there
  }
  // The writer's buffer is released on every path that got one, whether or not a key was found.
  libplist().to_xml_free(xml);
  return key;
}

// Converts a libplist node and, for arrays and dictionaries, all its children recursively; a node
// of any other type becomes an empty string.
foundation::PropertyListValue fromPlist(plist_t node) {
  using foundation::PropertyListValue;
  switch (libplist().get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      libplist().get_bool_val(node, &b);
      return PropertyListValue::boolean(b != 0);
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      libplist().get_uint_val(node, &v);
      return PropertyListValue::integer(static_cast<int64_t>(v));
    }
    case PLIST_UID: {
      uint64_t v = 0;
      libplist().get_uid_val(node, &v);
      // A UID comes out as a plain integer, indistinguishable from a PLIST_UINT.
      return PropertyListValue::integer(static_cast<int64_t>(v));
    }
    case PLIST_REAL: {
      double v = 0;
      libplist().get_real_val(node, &v);
      return PropertyListValue::floating(v);
    }
    case PLIST_STRING: {
      // plist_get_string_val aborts the process on a NUL inside the text; the parser keeps
      // only what comes before one, so that is the string.
      uint64_t length = 0;
      const char* s = libplist().get_string_ptr(node, &length);
      // strnlen stops at the stored length or the first NUL, whichever comes first: "ab\0cd"
      // stored with length 5 becomes "ab".
      return PropertyListValue::string(s ? std::string(s, strnlen(s, length)) : std::string());
    }
    case PLIST_KEY: {
      char* s = nullptr;
      libplist().get_key_val(node, &s);
      std::string v = s ? s : "";
      // The key text returned here is a copy the caller must free.
      free(s);
      return PropertyListValue::string(std::move(v));
    }
    case PLIST_DATA: {
      char* d = nullptr;
      uint64_t len = 0;
      libplist().get_data_val(node, &d, &len);
      // A null data pointer gives an empty value, with the length forced to 0 as well.
      std::string v(d ? d : "", d ? len : 0);
      free(d);
      return PropertyListValue::data(std::move(v));
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      libplist().get_date_val(node, &sec, &usec);
      // Converts from the 2001 epoch to 1970: sec 0 and usec 500000 give 978307200.5, half a
      // second past 2001-01-01 00:00 UTC.
      return PropertyListValue::date(
          foundation::Date::fromSecondsSince1970(kReferenceDateSince1970 + sec + usec / 1e6));
    }
    case PLIST_ARRAY: {
      foundation::PropertyListArray a;
      const uint32_t n = libplist().array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) a.push_back(fromPlist(libplist().array_get_item(node, i)));
      return PropertyListValue::array(std::move(a));
    }
    case PLIST_DICT: {
      foundation::PropertyListDictionary d;
      plist_dict_iter it = nullptr;
      libplist().dict_new_iter(node, &it);
      while (true) {
        plist_t value = nullptr;
        // The iteration ends when libplist hands back no value; each key is then read from the
        // value node it belongs to.
        libplist().dict_next_item(node, it, nullptr, &value);
        if (!value) break;
        // Keys that come out with the same text (for instance two keys that differ only after a
        // NUL) collapse into one entry, the later one winning.
        d[keyText(libplist().dict_item_get_key(value))] = fromPlist(value);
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
  // Floors like toPlist does, so -0.5 seconds counts as second -1. A date in 2070 lies about
  // 2.18e9 seconds past 2001, above INT32_MAX (2147483647), and fails.
  if (const auto* date = value.asDate()) {
    const double since2001 = std::floor(date->secondsSince1970 - kReferenceDateSince1970);
    return since2001 >= INT32_MIN && since2001 <= INT32_MAX;
  }
  if (const auto* dict = value.asDictionary()) {
    // Containers pass only when every member, at any depth, passes.
    return std::all_of(dict->begin(), dict->end(),
                       [](const auto& member) { return fitsPlistDate(member.second); });
  }
  if (const auto* array = value.asArray()) {
    return std::all_of(array->begin(), array->end(), fitsPlistDate);
  }
  return true;
}

// Builds a new libplist tree the caller must free; each child is handed straight to dict_set_item
// or array_append_item, which attach it to its parent.
plist_t toPlist(const foundation::PropertyListValue& value) {
  using foundation::PropertyListType;
  switch (value.type()) {
    case PropertyListType::kString:
      // The string is passed as a C string, so it ends at its first NUL.
      return libplist().new_string(value.asString()->c_str());
    case PropertyListType::kData: {
      const auto* bytes = value.asData();
      return libplist().new_data(bytes->data(), bytes->size());
    }
    case PropertyListType::kDate: {
      const double since2001 = value.asDate()->secondsSince1970 - kReferenceDateSince1970;
      // Splits into whole seconds and a fraction that is never negative: -0.25 seconds gives whole
      // -1 and lround(0.75e6), 750000 microseconds.
      const double whole = std::floor(since2001);
      return libplist().new_date(static_cast<int32_t>(whole),
                                 static_cast<int32_t>(std::lround((since2001 - whole) * 1e6)));
    }
    case PropertyListType::kInteger:
      return libplist().new_uint(static_cast<uint64_t>(*value.asInteger()));
    case PropertyListType::kFloat:
      return libplist().new_real(*value.asFloat());
    case PropertyListType::kBoolean:
      return libplist().new_bool(*value.asBoolean() ? 1 : 0);
    case PropertyListType::kDictionary: {
      plist_t d = libplist().new_dict();
      for (const auto& [k, v] : *value.asDictionary())
        libplist().dict_set_item(d, k.c_str(), toPlist(v));
      return d;
    }
    case PropertyListType::kArray: {
      plist_t a = libplist().new_array();
      for (const auto& v : *value.asArray()) libplist().array_append_item(a, toPlist(v));
      return a;
    }
  }
  // Reached only for a type outside the enumerators above; it writes an empty string.
  return libplist().new_string("");
}

}  // namespace

// Failures are checked in this order: no readable file, empty or over 4 GiB (libplist takes a
// 32-bit length), library not loaded, unparsable bytes, root not a dictionary.
foundation::Result<foundation::PropertyListDictionary> readPropertyList(const std::string& path) {
  auto bytes = readFile(path);
  if (!bytes) {
    return foundation::cocoaError::fileReadNoSuchFile(
        "The file “" + fs::path(path).filename().string() +
        "” couldn’t be opened because there is no such file.");
  }
  // The size checks come before the library is loaded, so an empty file fails without loading
  // libplist.
  if (bytes->empty() || bytes->size() > UINT32_MAX)
    return foundation::cocoaError::readCorrupt("not a property list");
  if (const std::string& error = loadedLibplist().error; !error.empty())
    return foundation::cocoaError::readCorrupt(error);
  plist_t root = nullptr;
  libplist().from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &root);
  if (!root)
    return foundation::cocoaError::readCorrupt(
        "The data couldn’t be read because it isn’t in the correct format.");
  if (libplist().get_node_type(root) != PLIST_DICT) {
    // The tree is freed before the error is returned, as on the success path.
    libplist().free(root);
    return foundation::cocoaError::readCorrupt("the property list is not a dictionary");
  }
  foundation::PropertyListValue value = fromPlist(root);
  libplist().free(root);
  // asDictionary() cannot be null here, since the root was checked to be a dictionary.
  return *value.asDictionary();
}

// Checks the dates before loading the library, then frees the libplist tree as soon as it is
// serialised, before the file is opened.
foundation::Result<void> writePropertyList(const foundation::PropertyListDictionary& dict,
                                           const std::string& path) {
  const auto value = foundation::PropertyListValue::dictionary(dict);
  if (!fitsPlistDate(value)) {
    return foundation::cocoaError::fileWriteUnknown(
        "cannot encode plist: a date before 1933 or after 2069");
  }
  if (const std::string& error = loadedLibplist().error; !error.empty())
    return foundation::cocoaError::fileWriteUnknown(error);
  plist_t root = toPlist(value);
  char* xml = nullptr;
  uint32_t length = 0;
  libplist().to_xml(root, &xml, &length);
  libplist().free(root);
  if (!xml) return foundation::cocoaError::fileWriteUnknown("cannot encode plist");
  // trunc replaces any earlier contents; if the file cannot be opened the write fails and `ok` is
  // false.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const bool ok = static_cast<bool>(out.write(xml, length));
  // The XML buffer is released before the result is reported, on both outcomes.
  libplist().to_xml_free(xml);
  if (!ok) {
    return foundation::cocoaError::fileWriteUnknown("cannot write " + path);
  }
  return {};
}

}  // namespace bundle
