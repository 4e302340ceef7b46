// `simdevice defaults ...`: reads and writes the device's user-defaults suites, as the
// `defaults` tool does on a Mac. A bad command line changes nothing in the store.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "foundation/json.h"
#include "foundation/sqlite_user_defaults.h"

namespace simdevice {
namespace {

using foundation::PropertyListValue;

// Appended to every usage error and shown as the footer of each defaults help page.
constexpr const char* kDefaultsUsage =
    "usage: simdevice defaults read SUITE [KEY]\n"
    "       simdevice defaults read-type SUITE KEY\n"
    "       simdevice defaults write SUITE KEY -string S | -data HEX | -data-string TEXT |\n"
    "                 -date TIME | -int N | -float X | -bool true|false | -dict K V [K V ...]\n"
    "       simdevice defaults delete SUITE [KEY]\n"
    "       simdevice defaults export SUITE\n"
    "       simdevice defaults import SUITE FILE";

CommandError defaultsUsage(const std::string& problem) {
  // Status 2 marks a usage error, as opposed to 1 for a failure of the store.
  return CommandError{problem + "\n" + kDefaultsUsage, 2};
}

enum class Missing { kCreate, kRefuse };

// The suite of that name; one that does not exist yet is made, or refused as `defaults(1)`
// refuses a domain it does not have (a read never creates one).
std::unique_ptr<foundation::UserDefaults> openSuite(Device& device, const std::string& suite,
                                                    Missing missing = Missing::kCreate) {
  // Checked before any path is made from the name, so a name that could leave the container never
  // reaches the opener.
  if (!foundation::isValidSuiteName(suite)) {
    throw CommandError{"invalid suite name \"" + foundation::escapeControlCharacters(suite) +
                           "\": it must be a plain name inside the container",
                       2};
  }
  foundation::SqliteSuiteOpener opener(device.layout().appGroup());
  std::error_code ec;
  // The error code is ignored: a database whose existence cannot be checked counts as missing and
  // is refused.
  if (missing == Missing::kRefuse && !std::filesystem::exists(opener.databasePath(suite), ec)) {
    throw CommandError{"the domain " + suite + " does not exist on this device"};
  }
  auto store = opener.open(suite);
  // A null store, whether the suite was new or existing, is reported here as not writable or not a
  // defaults database.
  if (!store) {
    throw CommandError{"cannot open the suite " + suite + " in " + device.layout().appGroup() +
                       " (not writable, or not a defaults database)"};
  }
  return store;
}

std::optional<int64_t> parseInteger(const std::string& text) {
  // Without this check "" would parse as 0, because strtoll would stop at once on the terminating
  // '\0'.
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  // Base 10 only: "12abc" fails the end check, and "9223372036854775808" sets ERANGE. A leading
  // sign is accepted.
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return v;
}

std::optional<double> parseFloat(const std::string& text) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // strtod accepts "inf" and "nan", which isfinite rejects; overflow such as "1e999" sets ERANGE
  // and is rejected as well.
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::string> parseHex(const std::string& text) {
  // Each pair of digits makes one byte, so an odd count cannot be data; "" gives empty data.
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    int byte = 0;
    for (size_t j = i; j < i + 2; ++j) {
      char c = text[j];
      int nibble = c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
      if (nibble < 0) return std::nullopt;
      // The first digit is the high nibble: 'F','F' gives 15*16+15 = 255, and "0aFF" gives the
      // bytes 0x0a 0xff.
      byte = byte * 16 + nibble;
    }
    out += static_cast<char>(byte);
  }
  return out;
}

// The value of `write`: a type flag and its arguments.
PropertyListValue parseWriteValue(const std::vector<std::string>& args) {
  if (args.empty()) throw defaultsUsage("defaults write: missing the value (-string, -int, ...)");
  const std::string& flag = args[0];
  // Each scalar flag takes exactly one argument after it; "-int 1 2" is a usage error.
  auto single = [&]() -> const std::string& {
    if (args.size() != 2)
      throw defaultsUsage("defaults write: " + flag + " takes exactly one value");
    return args[1];
  };
  if (flag == "-string") return PropertyListValue::string(single());
  // The text's bytes are stored as data unchanged, with no hex decoding.
  if (flag == "-data-string") return PropertyListValue::data(single());
  if (flag == "-data") {
    auto bytes = parseHex(single());
    if (!bytes) throw defaultsUsage("defaults write: -data needs an even number of hex digits");
    return PropertyListValue::data(*bytes);
  }
  if (flag == "-date") {
    auto date = foundation::parseIso8601(single());
    if (!date) throw defaultsUsage("defaults write: -date needs ISO 8601 with Z or an offset");
    return PropertyListValue::date(*date);
  }
  if (flag == "-int" || flag == "-integer") {
    auto v = parseInteger(single());
    if (!v) throw defaultsUsage("defaults write: -int needs a whole number in the 64-bit range");
    return PropertyListValue::integer(*v);
  }
  if (flag == "-float") {
    auto v = parseFloat(single());
    if (!v) throw defaultsUsage("defaults write: -float needs a finite number");
    return PropertyListValue::floating(*v);
  }
  if (flag == "-bool" || flag == "-boolean") {
    const std::string& v = single();
    if (v != "true" && v != "false")
      throw defaultsUsage("defaults write: -bool takes true or false");
    return PropertyListValue::boolean(v == "true");
  }
  if (flag == "-dict") {
    // The flag plus an even number of words: "-dict a 1 b 2" is 5 arguments. Every value is stored
    // as a string, and a repeated key keeps its last value.
    if (args.size() < 3 || args.size() % 2 != 1) {
      throw defaultsUsage("defaults write: -dict takes pairs of KEY VALUE");
    }
    foundation::PropertyListDictionary dict;
    for (size_t i = 1; i < args.size(); i += 2)
      dict[args[i]] = PropertyListValue::string(args[i + 1]);
    return PropertyListValue::dictionary(std::move(dict));
  }
  throw defaultsUsage("defaults write: unknown value type " + flag);
}

std::string hexBytes(const std::string& bytes) {
  std::string out;
  char buf[3];
  for (unsigned char c : bytes) {
    // Each byte becomes two lowercase hex digits; iterating as unsigned char keeps bytes of 0x80
    // and above from turning negative.
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// The value as `defaults read` prints it.
std::string printed(const PropertyListValue& value, int indent = 0) {
  // Four spaces per nesting level; the entries of a container are indented one level deeper than
  // its closing bracket.
  std::string pad(static_cast<size_t>(indent) * 4, ' ');
  switch (value.type()) {
    case foundation::PropertyListType::kString:
      return *value.asString();
    case foundation::PropertyListType::kData:
      // Two bytes 0x0a 0xff print as "{length = 2, bytes = 0x0aff}".
      return "{length = " + std::to_string(value.asData()->size()) + ", bytes = 0x" +
             hexBytes(*value.asData()) + "}";
    case foundation::PropertyListType::kDate:
      return foundation::logDescription(*value.asDate());
    case foundation::PropertyListType::kInteger:
      return std::to_string(*value.asInteger());
    case foundation::PropertyListType::kFloat:
      return foundation::Json(*value.asFloat()).dump();
    case foundation::PropertyListType::kBoolean:
      // Booleans print as 1 or 0.
      return *value.asBoolean() ? "1" : "0";
    case foundation::PropertyListType::kDictionary: {
      std::string out = "{\n";
      for (const auto& [k, v] : *value.asDictionary()) {
        // Keys are printed JSON-quoted. {"a": "x"} at depth 0 prints as "{", then four spaces and
        // "\"a\" = x;", then "}", each on its own line.
        out += pad + "    " + foundation::Json(k).dump() + " = " + printed(v, indent + 1) + ";\n";
      }
      return out + pad + "}";
    }
    case foundation::PropertyListType::kArray: {
      std::string out = "(\n";
      const auto& items = *value.asArray();
      for (size_t i = 0; i < items.size(); ++i) {
        out +=
            pad + "    " + printed(items[i], indent + 1) + (i + 1 < items.size() ? "," : "") + "\n";
      }
      return out + pad + ")";
    }
  }
  // Reached only for a type the switch does not list; such a value prints as an empty string.
  return {};
}

foundation::Json exportSuite(const foundation::UserDefaults& store) {
  foundation::Json out = foundation::Json::object();
  for (const auto& [key, value] : store.entries()) out[key] = foundation::toTypedJson(value);
  return out;
}

CommandError missingPair(const std::string& suite, const std::string& key) {
  return CommandError{"the domain/default pair of (" + suite + ", " + key + ") does not exist"};
}

int runDefaults(Device& device, std::vector<std::string> args) {
  if (args.empty()) throw defaultsUsage("defaults: missing the verb");
  std::string verb = args[0];
  // min and max count the arguments after the verb; read's need(1, 2) accepts args of size 2 or 3.
  auto need = [&](size_t min, size_t max) {
    if (args.size() < min + 1 || args.size() > max + 1)
      throw defaultsUsage("defaults " + verb + ": wrong arguments");
  };
  if (verb == "read") {
    need(1, 2);
    // kRefuse keeps read from creating a suite that is not there.
    auto store = openSuite(device, args[1], Missing::kRefuse);
    if (args.size() == 2) {
      foundation::PropertyListDictionary all;
      // The entries are gathered into one dictionary so the whole suite prints in the same nested
      // form as a dictionary value.
      for (auto& [k, v] : store->entries()) all[k] = v;
      std::cout << printed(PropertyListValue::dictionary(std::move(all))) << "\n";
      return 0;
    }
    auto value = store->object(args[2]);
    if (!value) throw missingPair(args[1], args[2]);
    std::cout << printed(*value) << "\n";
    return 0;
  }
  if (verb == "read-type") {
    need(2, 2);
    auto store = openSuite(device, args[1], Missing::kRefuse);
    auto value = store->object(args[2]);
    if (!value) throw missingPair(args[1], args[2]);
    std::cout << "Type is " << foundation::typeName(value->type()) << "\n";
    return 0;
  }
  if (verb == "write") {
    if (args.size() < 4) throw defaultsUsage("defaults write: needs SUITE KEY and a typed value");
    if (args[2].empty()) throw defaultsUsage("defaults write: the key must not be empty");
    // The value is parsed before the suite is opened, so a bad value neither changes nor creates a
    // suite.
    PropertyListValue value =
        parseWriteValue(std::vector<std::string>(args.begin() + 3, args.end()));
    auto store = openSuite(device, args[1]);
    store->set(args[2], value);
    // set() alone is not enough: only a successful synchronize counts as a completed write.
    if (!store->synchronize()) throw CommandError{"defaults write: the suite could not be saved"};
    return 0;
  }
  if (verb == "delete") {
    need(1, 2);
    auto store = openSuite(device, args[1]);
    if (args.size() == 3) {
      if (!store->object(args[2])) throw missingPair(args[1], args[2]);
      store->remove(args[2]);
    } else {
      // Without a key, every key of the suite is removed.
      for (const auto& [key, value] : store->entries()) store->remove(key);
    }
    if (!store->synchronize()) throw CommandError{"defaults delete: the suite could not be saved"};
    return 0;
  }
  if (verb == "export") {
    need(1, 1);
    auto store = openSuite(device, args[1]);
    foundation::Json result = exportSuite(*store);
    // Without --out, the JSON goes to standard output indented by 2; with it, the device writes
    // the result.
    if (device.options.out.empty()) {
      std::cout << result.dump(2) << "\n";
    } else {
      device.writeResult(result);
    }
    return 0;
  }
  if (verb == "import") {
    need(2, 2);
    std::ifstream file(args[2], std::ios::binary);
    if (!file) throw CommandError{"defaults import: cannot read " + args[2]};
    std::stringstream text;
    text << file.rdbuf();
    auto json = foundation::parseJson(text.str());
    // The file must hold a JSON object whose values are typed JSON, the same form export writes.
    if (!json || !json->is_object()) {
      throw CommandError{"defaults import: " + args[2] + " is not a JSON object of typed values"};
    }
    // Check every value before touching the store: a bad file changes nothing.
    std::vector<std::pair<std::string, PropertyListValue>> values;
    for (auto it = json->begin(); it != json->end(); ++it) {
      auto value = foundation::fromTypedJson(it.value());
      if (!value) {
        throw CommandError{"defaults import: key \"" + it.key() +
                           "\": " + value.error().localizedDescription};
      }
      values.emplace_back(it.key(), std::move(value).value());
    }
    auto store = openSuite(device, args[1]);
    // Keys missing from the file are removed and every key in the file is set, so the suite ends
    // up equal to the file.
    for (const auto& [key, old] : store->entries()) {
      if (!json->contains(key)) store->remove(key);
    }
    for (const auto& [key, value] : values) store->set(key, value);
    if (!store->synchronize()) throw CommandError{"defaults import: the suite could not be saved"};
    return 0;
  }
  // Reached only for a verb outside the six handled above.
  throw defaultsUsage("defaults: unknown verb " + verb);
}

}  // namespace

void addDefaultsCommands(Command& app, Device& device) {
  auto defaults = app.subcommand("defaults", "read and write the device's user-defaults suites");
  defaults.footer(kDefaultsUsage);
  // A bare "defaults" is rejected by the parser, which names the verbs there are.
  defaults.requireSubcommands(1);
  static const struct {
    const char* verb;
    const char* description;
    const char* usage;
  } kVerbs[] = {
      {"read", "print a suite, or one of its keys", "SUITE [KEY]"},
      {"read-type", "print the type of a key's value", "SUITE KEY"},
      {"write", "store a typed value under a key", "SUITE KEY -TYPE VALUE"},
      {"delete", "remove a key, or every key of a suite", "SUITE [KEY]"},
      {"export", "the suite as typed JSON", "SUITE"},
      {"import", "replace the suite with the typed JSON of a file", "SUITE FILE"},
  };
  for (const auto& v : kVerbs) {
    auto cmd = defaults.subcommand(v.verb, v.description);
    cmd.footer(kDefaultsUsage);
    cmd.usage({v.usage});
    // The verbs take flags such as -string that are values, not options: they are parsed here.
    cmd.leaveArgumentsUnparsed();
    // cmd is a plain handle copied into the callback, device is captured by reference, and the
    // verb is copied as a string.
    cmd.callback([cmd, &device, verb = std::string(v.verb)] {
      std::vector<std::string> args = cmd.remaining();
      // The verb is put first so that runDefaults sees it in args[0].
      args.insert(args.begin(), verb);
      // --out may follow the verb; it is the device's global option.
      for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--out") {
          device.options.out = args[i + 1];
          args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
          break;
        }
      }
      // device.run receives runDefaults' status, and any CommandError it throws propagates into
      // device.run.
      device.run([&] { return runDefaults(device, args); });
    });
  }
}
}  // namespace simdevice
