// ICU's common data package (the bytes behind `icudtNN_dat`): a header, a table of contents of
// item names sorted by name, then the items. Build tools read one and write it again with the
// items a process reads placed first, so that they share as few pages as possible; the table
// still lists every item by name, so lookups find the same bytes. Pure functions over bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/error.h"

namespace icu_data {

inline constexpr const char* kErrorDomain = "ICUDataPackage";
inline constexpr size_t kItemAlignment = 16;  // ICU reads items in place: they stay aligned

// One item of a package: its name in the table (with the package's prefix, e.g.
// "icudt72l/brkitr/word.brk") and its bytes' place, padding to the next item included.
struct Item {
  std::string name;
  size_t offset = 0;  // from the start of the package
  size_t size = 0;
};

// The items in table order, or why the bytes are not a package this code can lay out.
foundation::Result<std::vector<Item>> readItems(std::span<const uint8_t> package);

// The name an order list uses: the table's name without the package's prefix ("pool.res",
// "brkitr/word.brk"), so that a list outlives a new ICU version's prefix.
std::string unprefixedName(const std::string& tableName);

// `package` with the items named in `first` (unprefixed names, in that order; names the package
// does not hold are ignored) placed first, then every other item in table order. Header, table
// and names keep their bytes and place; only the items' offsets change. The size is the same but
// for the padding of a last item whose size is not a multiple of the alignment and that no longer
// comes last.
foundation::Result<std::vector<uint8_t>> layOut(std::span<const uint8_t> package,
                                                const std::vector<std::string>& first);

// Whether `laidOut` lists the same names as `original` and each name's bytes are the same:
// what a layout must keep, checked before a laid-out package is used.
foundation::Result<void> checkSameItems(std::span<const uint8_t> original,
                                        std::span<const uint8_t> laidOut);

}  // namespace icu_data
