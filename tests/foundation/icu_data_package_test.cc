// ICU's data package laid out again: every item keeps its bytes and is found by name, the listed
// items come first, a length ICU derives from the table never falls short of an item, and bytes
// that are not a package are refused.
#include "foundation/icu_data/icu_data_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

using Bytes = std::vector<uint8_t>;
using icu_data::Item;

void put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void pad16(Bytes& b) { b.resize((b.size() + 15) / 16 * 16); }

// A package as ICU's tools write one: a 32-byte header, the table, the names, then the items
// in name order, each at a multiple of 16. Names get the "pkg/" prefix.
Bytes makePackage(const std::map<std::string, std::string>& items) {
  Bytes p(32, 0);
  p[0] = 32;  // header size
  p[2] = 0xda;
  p[3] = 0x27;
  const size_t base = p.size();
  p.resize(base + 4 + items.size() * 8);
  put32(p, base, static_cast<uint32_t>(items.size()));
  size_t i = 0;
  for (const auto& [name, bytes] : items) {
    put32(p, base + 4 + i++ * 8, static_cast<uint32_t>(p.size() - base));
    const std::string full = "pkg/" + name;
    p.insert(p.end(), full.begin(), full.end());
    p.push_back(0);
  }
  i = 0;
  for (const auto& [name, bytes] : items) {
    pad16(p);
    put32(p, base + 4 + i++ * 8 + 4, static_cast<uint32_t>(p.size() - base));
    p.insert(p.end(), bytes.begin(), bytes.end());
  }
  pad16(p);
  return p;
}

const std::map<std::string, std::string> kItems = {
    {"a.res", std::string(40, 'a')},
    {"brkitr/b.brk", std::string(16, 'b')},
    {"c.res", std::string(5000, 'c')},  // spans a page
    {"d.icu", "d"},
};

// Unprefixed names in the order the items' bytes lie.
std::vector<std::string> physicalOrder(const std::vector<Item>& items) {
  std::vector<Item> sorted = items;
  std::sort(sorted.begin(), sorted.end(),
            [](const Item& x, const Item& y) { return x.offset < y.offset; });
  std::vector<std::string> names;
  for (const Item& item : sorted) names.push_back(icu_data::unprefixedName(item.name));
  return names;
}

TEST(IcuDataPackageTest, ListedItemsComeFirstAndEveryItemKeepsItsBytesAndName) {
  const Bytes original = makePackage(kItems);
  struct Case {
    const char* name;
    std::vector<std::string> first;
    std::vector<std::string> expected;  // physical order after the layout
  } cases[] = {
      {"no list keeps the table's order", {}, {"a.res", "brkitr/b.brk", "c.res", "d.icu"}},
      {"one item moves to the front", {"d.icu"}, {"d.icu", "a.res", "brkitr/b.brk", "c.res"}},
      {"the list's order is kept",
       {"c.res", "brkitr/b.brk"},
       {"c.res", "brkitr/b.brk", "a.res", "d.icu"}},
      {"names the package lacks and repeats are ignored",
       {"gone.res", "d.icu", "pkg/a.res", "d.icu"},
       {"d.icu", "a.res", "brkitr/b.brk", "c.res"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto laidOut = icu_data::layOut(original, c.first);
    ASSERT_TRUE(laidOut) << laidOut.error().localizedDescription;
    EXPECT_EQ(laidOut->size(), original.size());
    auto items = icu_data::readItems(*laidOut);
    ASSERT_TRUE(items) << items.error().localizedDescription;
    EXPECT_EQ(physicalOrder(*items), c.expected);
    for (const Item& item : *items) {
      EXPECT_EQ(item.offset % icu_data::kItemAlignment, 0u) << item.name;
      const std::string& bytes = kItems.at(icu_data::unprefixedName(item.name));
      EXPECT_EQ(std::string(laidOut->begin() + item.offset,
                            laidOut->begin() + item.offset + bytes.size()),
                bytes)
          << item.name;
    }
    EXPECT_TRUE(icu_data::checkSameItems(original, *laidOut));
  }
}

// ICU takes an item's length to be the distance from its offset to the next table entry's,
// and checks some items against it: moved items must get that length or more, or a negative
// one, which ICU reads as unknown. Never a shorter one.
TEST(IcuDataPackageTest, ALengthIcuDerivesFromTheTableNeverFallsShortOfAnItem) {
  const Bytes original = makePackage(kItems);
  for (const auto& first : std::vector<std::vector<std::string>>{
           {"d.icu"}, {"c.res", "a.res"}, {"d.icu", "c.res", "brkitr/b.brk", "a.res"}}) {
    auto laidOut = icu_data::layOut(original, first);
    ASSERT_TRUE(laidOut);
    auto items = icu_data::readItems(*laidOut);
    ASSERT_TRUE(items);
    for (size_t i = 0; i + 1 < items->size(); ++i) {
      const auto length = static_cast<int32_t>(static_cast<uint32_t>((*items)[i + 1].offset) -
                                               static_cast<uint32_t>((*items)[i].offset));
      const std::string& bytes = kItems.at(icu_data::unprefixedName((*items)[i].name));
      EXPECT_TRUE(length < 0 || static_cast<size_t>(length) >= bytes.size())
          << (*items)[i].name << " gets length " << length;
    }
  }
}

TEST(IcuDataPackageTest, LayingOutAgainWithNoListRestoresTheOriginalBytes) {
  const Bytes original = makePackage(kItems);
  auto moved = icu_data::layOut(original, {"d.icu", "c.res"});
  ASSERT_TRUE(moved);
  ASSERT_NE(*moved, original);
  auto back = icu_data::layOut(*moved, {});
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, original);
}

TEST(IcuDataPackageTest, BytesThatAreNotAPackageAreRefused) {
  const Bytes good = makePackage(kItems);
  const size_t table = 32, firstName = table + 4, firstData = table + 8;
  // The good package with one 32-bit word of its table changed.
  auto withWord = [&](size_t at, uint32_t value) {
    Bytes b = good;
    put32(b, at, value);
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"too short", Bytes(good.begin(), good.begin() + 6)},
      {"no magic number",
       [&] {
         Bytes b = good;
         b[2] = 0;
         return b;
       }()},
      {"header beyond the end",
       [&] {
         Bytes b = good;
         b[0] = 0xfc;
         b[1] = 0xff;
         return b;
       }()},
      {"more items than fit", withWord(table, 1u << 30)},
      {"no items", withWord(table, 0)},
      {"a name outside the package", withWord(firstName, 1u << 30)},
      {"an unterminated name",
       [&] {
         Bytes b = good;
         put32(b, firstName, static_cast<uint32_t>(b.size() - 1 - table));
         b.back() = 'x';
         return b;
       }()},
      {"names out of order",
       [&] {
         Bytes b = good;
         uint32_t first, second;
         std::memcpy(&first, b.data() + firstName, 4);
         std::memcpy(&second, b.data() + firstName + 8, 4);
         put32(b, firstName, second);
         put32(b, firstName + 8, first);
         return b;
       }()},
      {"a misaligned item", withWord(firstData, 0x51)},
      {"two items at one offset",
       [&] {
         Bytes b = good;
         uint32_t second;
         std::memcpy(&second, b.data() + firstData + 8, 4);
         put32(b, firstData, second);
         return b;
       }()},
      {"an item inside the table", withWord(firstData, 0x10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(icu_data::readItems(c.bytes));
    auto laidOut = icu_data::layOut(c.bytes, {"d.icu"});
    ASSERT_FALSE(laidOut);
    EXPECT_EQ(laidOut.error().domain, icu_data::kErrorDomain);
  }
}

TEST(IcuDataPackageTest, ADifferenceInAnItemIsFound) {
  const Bytes original = makePackage(kItems);
  auto laidOut = icu_data::layOut(original, {"c.res"});
  ASSERT_TRUE(laidOut);
  auto items = icu_data::readItems(*laidOut);
  ASSERT_TRUE(items);
  Bytes changed = *laidOut;
  changed[(*items)[0].offset + 3] ^= 1;  // a.res
  auto check = icu_data::checkSameItems(original, changed);
  ASSERT_FALSE(check);
  EXPECT_NE(check.error().localizedDescription.find("pkg/a.res"), std::string::npos);
  EXPECT_FALSE(icu_data::checkSameItems(original, makePackage({{"a.res", "a"}})));
}

#ifdef CALMORA_ICU_DATA_LAID_OUT
// The package the product's executables link: Debian's items, each with its bytes, the listed
// ones first in the list's order.
TEST(IcuDataPackageTest, TheLinkedPackageHoldsDebiansItemsWithTheListedOnesFirst) {
  const std::string debian = testsupport::readFile(CALMORA_ICU_DATA_DEBIAN);
  const std::string laidOut = testsupport::readFile(CALMORA_ICU_DATA_LAID_OUT);
  const Bytes a(debian.begin(), debian.end()), b(laidOut.begin(), laidOut.end());
  ASSERT_TRUE(icu_data::checkSameItems(a, b));

  std::vector<std::string> listed;
  std::istringstream order(testsupport::readFile(CALMORA_ICU_DATA_ORDER));
  for (std::string line; std::getline(order, line);) {
    if (!line.empty() && line[0] != '#') listed.push_back(line);
  }
  auto items = icu_data::readItems(b);
  ASSERT_TRUE(items);
  ASSERT_GT(items->size(), listed.size());
  std::vector<std::string> front = physicalOrder(*items);
  front.resize(listed.size());
  EXPECT_EQ(front, listed);  // a name the package lacks would be left out and show here
}
#endif

}  // namespace
