// icu_data_layout PACKAGE ORDER OUT: writes ICU's common data PACKAGE to OUT with the items
// listed in ORDER (one unprefixed name a line; '#' starts a comment) placed first, and checks
// that OUT holds every item with its bytes before it replaces OUT. Run by the build.
// icu_data_layout --list PACKAGE: prints each item's offset, size and unprefixed name, one a
// line, in table order (for bench/extension/icu_data_order.py).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/icu_data/icu_data_package.h"

namespace {

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::vector<std::string> readOrder(std::istream& in) {
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    const size_t a = line.find_first_not_of(" \t\r");
    if (a == std::string::npos) continue;
    names.push_back(line.substr(a, line.find_last_not_of(" \t\r") + 1 - a));
  }
  return names;
}

int fail(const std::string& message) {
  std::cerr << "icu_data_layout: " << message << "\n";
  return 1;
}

int list(const std::string& packagePath) {
  std::vector<uint8_t> package;
  if (!readFile(packagePath, package)) return fail("cannot read " + packagePath);
  auto items = icu_data::readItems(package);
  if (!items) return fail(packagePath + ": " + items.error().localizedDescription);
  for (const icu_data::Item& item : *items) {
    std::cout << item.offset << ' ' << item.size << ' ' << icu_data::unprefixedName(item.name)
              << '\n';
  }
  return std::cout.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--list") return list(argv[2]);
  if (argc != 4) return fail("usage: icu_data_layout PACKAGE ORDER OUT | --list PACKAGE");
  const std::string packagePath = argv[1], orderPath = argv[2], outPath = argv[3];
  std::vector<uint8_t> package;
  if (!readFile(packagePath, package)) return fail("cannot read " + packagePath);
  std::ifstream orderFile(orderPath);
  if (!orderFile) return fail("cannot read " + orderPath);

  auto laidOut = icu_data::layOut(package, readOrder(orderFile));
  if (!laidOut) return fail(packagePath + ": " + laidOut.error().localizedDescription);
  if (auto same = icu_data::checkSameItems(package, *laidOut); !same) {
    return fail(same.error().localizedDescription);
  }

  const std::string partial = outPath + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(laidOut->data()),
              static_cast<std::streamsize>(laidOut->size()));
    if (!out.flush()) return fail("cannot write " + partial);
  }
  std::error_code ec;
  std::filesystem::rename(partial, outPath, ec);
  if (ec) return fail("cannot replace " + outPath + ": " + ec.message());
  return 0;
}
