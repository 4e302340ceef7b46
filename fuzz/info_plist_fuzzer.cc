// Info.plist files (XML or binary) as an installed bundle carries them: reading never fails
// badly, and a dictionary that was read is written as XML and read back with every key.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "bundle/bundle.h"
#include "foundation/json.h"
#include "foundation/property_list.h"
#include "fuzz_check.h"

namespace {

std::string tempPath(const char* name) {
  return "/tmp/calmora-fuzz-" + std::to_string(::getpid()) + "-" + name;
}

// Compared through the typed export, where a NaN equals itself. Strings of a binary list need
// not be UTF-8; the printing marks such bytes instead of giving up.
std::string exported(const foundation::PropertyListDictionary& dict) {
  return foundation::toTypedJson(foundation::PropertyListValue::dictionary(dict))
      .dump(-1, ' ', false, foundation::Json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string input = tempPath("Info.plist");
  static const std::string output = tempPath("Written.plist");
  {
    std::ofstream file(input, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto dict = bundle::readPropertyList(input);
  if (!dict) return 0;
  // XML keeps dates to the second, so the first writing may round a binary list's date; from
  // then on what is written reads back unchanged.
  auto written = bundle::writePropertyList(*dict, output);
  if (!written) return 0;  // a value XML cannot carry is refused, not mangled
  auto first = bundle::readPropertyList(output);
  FUZZ_CHECK(first);
  FUZZ_CHECK(first->size() == dict->size());
  FUZZ_CHECK(bundle::writePropertyList(*first, output));
  auto second = bundle::readPropertyList(output);
  FUZZ_CHECK(second);
  if (exported(*second) != exported(*first)) {
    std::fprintf(stderr, "written: %s\nre-read: %s\n", exported(*first).c_str(),
                 exported(*second).c_str());
  }
  FUZZ_CHECK(exported(*second) == exported(*first));
  return 0;
}
