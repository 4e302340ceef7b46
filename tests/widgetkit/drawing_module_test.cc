// What the extension gives back once the drawing module is loaded: only the code and constant
// data of libraries drawing never calls, never a page the loader wrote or reads again.
#include "widgetkit/drawing_module.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using widgetkit::AddressRange;
using widgetkit::cleanLibraryMappings;

// One mapping as /proc/PID/smaps shows it, with the fields the choice reads.
std::string mapping(const std::string& range, const std::string& perms, const std::string& offset,
                    const std::string& path, int anonymousKb = 0, int privateDirtyKb = 0) {
  return range + " " + perms + " " + offset + " fe:00 332541    " + path + "\n" +
         "Size:                 44 kB\nRss:                  44 kB\n" +
         "Shared_Dirty:          0 kB\nPrivate_Dirty:  " + std::to_string(privateDirtyKb) +
         " kB\nAnonymous:  " + std::to_string(anonymousKb) + " kB\nVmFlags: rd mr mw me\n";
}

TEST(DrawingModuleTest, OnlyCleanCodeAndDataOfTheListedLibrariesAreGivenBack) {
  const std::string x11 = "/usr/lib/x86_64-linux-gnu/libX11.so.6.4.0";
  const std::string smaps =
      mapping("7f00000000-7f0001c000", "r--p", "00000000", x11) +          // headers, symbols
      mapping("7f0001c000-7f000a7000", "r-xp", "0001c000", x11) +          // code
      mapping("7f000a7000-7f0013c000", "r--p", "000a7000", x11) +          // constant data
      mapping("7f0013c000-7f0013d000", "r--p", "0013c000", x11, 4, 4) +    // relocated, then sealed
      mapping("7f0013d000-7f00142000", "rw-p", "0013d000", x11, 20, 20) +  // data
      mapping("7f00200000-7f00210000", "r-xp", "00010000",
              "/usr/lib/x86_64-linux-gnu/libxcb-render.so.0.0.0") +  // not listed below
      mapping("7f00300000-7f00310000", "r-xp", "00010000",
              "/usr/lib/x86_64-linux-gnu/libcairo.so.2.11600.0") +
      mapping("7f00400000-7f00500000", "rw-p", "00000000", "", 64, 64) +  // anonymous memory
      mapping("7f00600000-7f00610000", "r-xp", "00020000",
              "/usr/lib/x86_64-linux-gnu/libmount.so.1.1.0", 0, 8);  // written (a breakpoint)
  const std::vector<std::string_view> listed = {"libX11", "libxcb", "libmount"};
  EXPECT_EQ(
      cleanLibraryMappings(smaps, listed),
      (std::vector<AddressRange>{{0x7f0001c000, 0x7f000a7000}, {0x7f000a7000, 0x7f0013c000}}));
}

TEST(DrawingModuleTest, NothingIsGivenBackFromAnEmptyOrUnlistedMap) {
  EXPECT_TRUE(cleanLibraryMappings("", widgetkit::kLibrariesDrawingNeverCalls).empty());
  EXPECT_TRUE(cleanLibraryMappings(mapping("1000-2000", "r-xp", "00001000",
                                           "/usr/lib/x86_64-linux-gnu/libcairo.so.2"),
                                   widgetkit::kLibrariesDrawingNeverCalls)
                  .empty());
}

}  // namespace
