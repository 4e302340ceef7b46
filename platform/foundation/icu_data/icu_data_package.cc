#include "foundation/icu_data/icu_data_package.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace icu_data {
namespace {

// A package opens with its header's size and two magic bytes; the table follows the header:
// a count, then per item the offsets of its name and of its data, both from the table's start.
constexpr uint8_t kMagic1 = 0xda, kMagic2 = 0x27;

foundation::Error malformed(const std::string& what) {
  return foundation::Error{kErrorDomain, 1, "not an ICU common data package: " + what};
}

uint32_t readU32(std::span<const uint8_t> bytes, size_t at) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;  // packages are in the platform's byte order, as the `l` of their prefix says
}

void writeU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  std::memcpy(bytes.data() + at, &v, sizeof v);
}

struct Table {
  size_t base = 0;       // the table's start: the header's size
  size_t dataStart = 0;  // the first item's offset: header, table and names lie before it
  std::vector<Item> items;
};

foundation::Result<Table> readTable(std::span<const uint8_t> p) {
  if (p.size() < 8) return malformed("too short");
  uint16_t headerSize;
  std::memcpy(&headerSize, p.data(), sizeof headerSize);
  if (p[2] != kMagic1 || p[3] != kMagic2) return malformed("no magic number");
  Table t;
  t.base = headerSize;
  if (t.base % 4 != 0 || t.base + 4 > p.size()) return malformed("bad header size");
  const uint32_t count = readU32(p, t.base);
  if (count == 0 || count > (p.size() - t.base - 4) / 8) return malformed("bad item count");
  const size_t entries = t.base + 4;
  const size_t tableEnd = entries + size_t{count} * 8;

  std::vector<std::pair<size_t, size_t>> byOffset;  // (offset, index in table)
  size_t namesEnd = tableEnd;
  t.items.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t nameAt = t.base + readU32(p, entries + i * 8);
    const size_t dataAt = t.base + readU32(p, entries + i * 8 + 4);
    if (nameAt < tableEnd || nameAt >= p.size()) return malformed("a name outside the package");
    const auto* end =
        static_cast<const uint8_t*>(std::memchr(p.data() + nameAt, 0, p.size() - nameAt));
    if (!end) return malformed("an unterminated name");
    t.items[i].name.assign(reinterpret_cast<const char*>(p.data() + nameAt),
                           reinterpret_cast<const char*>(end));
    namesEnd = std::max(namesEnd, static_cast<size_t>(end - p.data()) + 1);
    if (i > 0 && !(t.items[i - 1].name < t.items[i].name)) {
      return malformed("names out of order at \"" + t.items[i].name + "\"");
    }
    if (dataAt % kItemAlignment != 0 || dataAt >= p.size()) return malformed("a misplaced item");
    t.items[i].offset = dataAt;
    byOffset.emplace_back(dataAt, i);
  }

  // An item runs to the next one in the bytes (whatever the table's order), the last to the end.
  std::sort(byOffset.begin(), byOffset.end());
  t.dataStart = byOffset.front().first;
  if (namesEnd > t.dataStart) return malformed("names overlap the items");
  for (size_t k = 0; k < byOffset.size(); ++k) {
    const size_t next = k + 1 < byOffset.size() ? byOffset[k + 1].first : p.size();
    if (next == byOffset[k].first) return malformed("two items at one offset");
    t.items[byOffset[k].second].size = next - byOffset[k].first;
  }
  return t;
}

}  // namespace

std::string unprefixedName(const std::string& tableName) {
  const size_t slash = tableName.find('/');
  return slash == std::string::npos ? tableName : tableName.substr(slash + 1);
}

foundation::Result<std::vector<Item>> readItems(std::span<const uint8_t> package) {
  auto table = readTable(package);
  if (!table) return table.error();
  return std::move(table.value().items);
}

foundation::Result<std::vector<uint8_t>> layOut(std::span<const uint8_t> package,
                                                const std::vector<std::string>& first) {
  auto read = readTable(package);
  if (!read) return read.error();
  const Table& t = *read;

  std::map<std::string, size_t> byName;
  for (size_t i = 0; i < t.items.size(); ++i) byName[unprefixedName(t.items[i].name)] = i;
  std::vector<size_t> order;
  std::set<size_t> placed;
  for (const std::string& name : first) {
    auto it = byName.find(name);
    if (it != byName.end() && placed.insert(it->second).second) order.push_back(it->second);
  }
  for (size_t i = 0; i < t.items.size(); ++i) {
    if (!placed.count(i)) order.push_back(i);
  }

  // Header, table and names as they were; the items one after another from the same start.
  // Every item's size is a multiple of the alignment but perhaps the last one's, which keeps
  // its bytes and is padded where it no longer comes last.
  std::vector<uint8_t> out(package.begin(), package.begin() + t.dataStart);
  for (size_t i : order) {
    const Item& item = t.items[i];
    out.resize((out.size() + kItemAlignment - 1) / kItemAlignment * kItemAlignment);
    writeU32(out, t.base + 4 + i * 8 + 4, static_cast<uint32_t>(out.size() - t.base));
    out.insert(out.end(), package.begin() + item.offset, package.begin() + item.offset + item.size);
  }
  return out;
}

foundation::Result<void> checkSameItems(std::span<const uint8_t> original,
                                        std::span<const uint8_t> laidOut) {
  auto a = readItems(original);
  if (!a) return a.error();
  auto b = readItems(laidOut);
  if (!b) return b.error();
  auto differ = [](const std::string& what) {
    return foundation::Error{kErrorDomain, 2, "the laid-out package differs: " + what};
  };
  if (a->size() != b->size()) return differ("another number of items");
  for (size_t i = 0; i < a->size(); ++i) {
    const Item& x = (*a)[i];
    const Item& y = (*b)[i];
    if (x.name != y.name) return differ("\"" + y.name + "\" in place of \"" + x.name + "\"");
    // The padding after an item may differ where the item moved from the end.
    const size_t n = std::min(x.size, y.size);
    if (x.size - n >= kItemAlignment || y.size - n >= kItemAlignment ||
        std::memcmp(original.data() + x.offset, laidOut.data() + y.offset, n) != 0) {
      return differ("the bytes of \"" + x.name + "\"");
    }
  }
  return {};
}

}  // namespace icu_data
