// What the extension gives back once the drawing module is loaded: the code and constant data
// of libraries drawing never calls and the loader's tables of the libraries it bound, never a
// page the loader wrote or reads again.
#include "widgetkit/drawing_module.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using widgetkit::AddressRange;
using widgetkit::cleanLibraryMappings;

// One mapping as /proc/PID/smaps shows it, with the fields the choice reads.
std::string mapping(const std::string& range, const std::string& perms, const std::string& offset,
                    const std::string& path, int anonymousKb = 0, int privateDirtyKb = 0,
                    int swapKb = 0) {
  return range + " " + perms + " " + offset + " fe:00 332541    " + path + "\n" +
         "Size:                 44 kB\nRss:                  44 kB\n" +
         "Shared_Dirty:          0 kB\nPrivate_Dirty:  " + std::to_string(privateDirtyKb) +
         " kB\nAnonymous:  " + std::to_string(anonymousKb) +
         " kB\nSwap:  " + std::to_string(swapKb) + " kB\nSwapPss:  " + std::to_string(swapKb) +
         " kB\nVmFlags: rd mr mw me\n";
}

TEST(DrawingModuleTest, OnlyCleanCodeAndDataOfTheListedLibrariesAreGivenBack) {
  const std::string x11 = "/usr/lib/x86_64-linux-gnu/libX11.so.6.4.0";
  const std::string md =
      mapping("7f00900000-7f00910000", "r-xp", "00010000", "/usr/lib/x86_64-linux-gnu/libmd.so.0");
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
              "/usr/lib/x86_64-linux-gnu/libmount.so.1.1.0", 0, 8) +  // written (a breakpoint)
      // Relocated, sealed, then swapped out: nothing resident, yet not the file's bytes.
      mapping("7f00700000-7f00701000", "r--p", "00031000",
              "/usr/lib/x86_64-linux-gnu/libblkid.so.1.1.0", 0, 0, 4) +
      // Records that do not show the mapping clean: a line alone, then one cut short at the end.
      "7f00800000-7f00810000 r-xp 00010000 fe:00 332542    "
      "/usr/lib/x86_64-linux-gnu/libbsd.so.0\n" +
      md.substr(0, md.find("Shared_Dirty:"));
  const std::vector<std::string_view> listed = {"libX11",   "libxcb", "libmount",
                                                "libblkid", "libbsd", "libmd"};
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

// A loaded object as the loader shows it: a first segment of four pages, the program headers
// behind the ELF header on the first, the string table on the third, the dynamic section apart.
struct FakeObject {
  static constexpr size_t kPages = 4;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  char* base = static_cast<char*>(
      ::mmap(nullptr, kPages* page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ElfW(Phdr) * headers = reinterpret_cast<ElfW(Phdr) *>(base + 64);
  std::vector<ElfW(Dyn)> dynamic;
  dl_phdr_info info{};

  FakeObject() {
    headers[0] = {};
    headers[0].p_type = PT_LOAD;
    headers[0].p_flags = PF_R;
    headers[0].p_filesz = headers[0].p_memsz = kPages * page;
    headers[1] = {};
    headers[1].p_type = PT_DYNAMIC;
    info.dlpi_addr = reinterpret_cast<ElfW(Addr)>(base);
    info.dlpi_phdr = headers;
    info.dlpi_phnum = 2;
    std::strcpy(base + 2 * page + 100, "libfake.so.1");
    add(DT_STRTAB, reinterpret_cast<uintptr_t>(base) + 2 * page);
    add(DT_SONAME, 100);
  }
  ~FakeObject() { ::munmap(base, kPages * page); }
  void add(ElfW(Sxword) tag, uintptr_t value) { dynamic.push_back({tag, {value}}); }
  // The object as the loader would give it to dl_iterate_phdr's callback.
  const dl_phdr_info& loaded() {
    add(DT_NULL, 0);
    headers[1].p_vaddr = reinterpret_cast<uintptr_t>(dynamic.data()) - info.dlpi_addr;
    return info;
  }
  // Pages [first, last) of the object.
  AddressRange pages(size_t first, size_t last) const {
    return {info.dlpi_addr + first * page, info.dlpi_addr + last * page};
  }
};

TEST(DrawingModuleTest, LoaderTablesLeaveTheHeadersAndTheNameAndOnlyReadOnlyFilePages) {
  struct Case {
    const char* what;
    void (*change)(FakeObject&);
    std::vector<std::pair<size_t, size_t>> given;  // page ranges given back
  };
  const std::vector<Case> cases = {
      {"the name's page stays", [](FakeObject&) {}, {{1, 2}, {3, 4}}},
      {"no name", [](FakeObject& o) { o.dynamic.pop_back(); }, {{1, 4}}},
      {"a name across two pages",
       [](FakeObject& o) {
         std::strcpy(o.base + 3 * o.page - 3, "libx.so");
         o.dynamic.back().d_un.d_val = o.page - 3;
       },
       {{1, 2}}},
      {"the string table as linked, not relocated",
       [](FakeObject& o) { o.dynamic[0].d_un.d_ptr = 2 * o.page; },
       {{1, 2}, {3, 4}}},
      {"a segment ending within a page keeps that page",
       [](FakeObject& o) { o.headers[0].p_filesz = o.headers[0].p_memsz = 3 * o.page + 8; },
       {{1, 2}}},
      {"text relocations", [](FakeObject& o) { o.add(DT_TEXTREL, 0); }, {}},
      {"text relocations as a flag", [](FakeObject& o) { o.add(DT_FLAGS, DF_TEXTREL); }, {}},
      {"a first segment of code", [](FakeObject& o) { o.headers[0].p_flags = PF_R | PF_X; }, {}},
      {"a first segment the loader writes",
       [](FakeObject& o) { o.headers[0].p_flags = PF_R | PF_W; },
       {}},
      {"a first segment with memory past the file",
       [](FakeObject& o) { o.headers[0].p_memsz += o.page; },
       {}},
      {"no dynamic section", [](FakeObject& o) { o.headers[1].p_type = PT_NOTE; }, {}},
  };
  for (const Case& c : cases) {
    FakeObject object;
    c.change(object);
    std::vector<AddressRange> expected;
    for (auto [first, last] : c.given) expected.push_back(object.pages(first, last));
    EXPECT_EQ(widgetkit::loaderTablePages(object.loaded()), expected) << c.what;
  }
}

TEST(DrawingModuleTest, UnwindTablesAreThePagesFromTheirIndexToTheEndOfTheirSegment) {
  struct Case {
    const char* what;
    ElfW(Word) flags = PF_R;            // of the segment after the code
    size_t index = 0x290;               // where the frame tables' index starts in it
    size_t extra = 0;                   // memory past the file's bytes
    bool indexed = true;                // whether the object has an index at all
    std::pair<size_t, size_t> given{};  // the pages given back, from the segment's start
    bool textRelocations = false;
  };
  const std::vector<Case> cases = {
      {"from the page after the index's start, not the last page", PF_R, 0x290, 0, true, {1, 6}},
      {"an index starting a page", PF_R, 0x2000, 0, true, {2, 6}},
      {"a segment the loader writes", PF_R | PF_W, 0x290, 0, true, {}},
      {"memory past the file", PF_R, 0x290, 0x1000, true, {}},
      {"an index in the last page", PF_R, 0x6010, 0, true, {}},
      {"no index", PF_R, 0x290, 0, false, {}},
      {"text relocations", PF_R, 0x290, 0, true, {}, true},
  };
  for (const Case& c : cases) {
    FakeObject object;
    const uintptr_t page = object.page;
    ElfW(Phdr)& segment = object.headers[2];
    segment = {};
    segment.p_type = PT_LOAD;
    segment.p_flags = c.flags;
    segment.p_vaddr = 8 * page;
    segment.p_filesz = 6 * page + 100;
    segment.p_memsz = segment.p_filesz + c.extra;
    ElfW(Phdr)& index = object.headers[3];
    index = {};
    index.p_type = c.indexed ? PT_GNU_EH_FRAME : PT_NOTE;
    index.p_vaddr = segment.p_vaddr + c.index;
    object.info.dlpi_phnum = 4;
    if (c.textRelocations) object.add(DT_TEXTREL, 0);
    std::vector<AddressRange> expected;
    if (c.given.second) expected.push_back(object.pages(8 + c.given.first, 8 + c.given.second));
    EXPECT_EQ(widgetkit::unwindTablePages(object.loaded()), expected) << c.what;
  }
}

// Whether the page at `address` is mapped in this process (its page table entry is present).
bool resident(uintptr_t address) {
  const int pagemap = ::open("/proc/self/pagemap", O_RDONLY);
  uint64_t entry = 0;
  const auto at = static_cast<off_t>(address / ::sysconf(_SC_PAGESIZE) * sizeof entry);
  const bool read = ::pread(pagemap, &entry, sizeof entry, at) == sizeof entry;
  ::close(pagemap);
  EXPECT_TRUE(read) << "cannot read the page table entry of " << std::hex << address;
  return (entry >> 63) != 0;
}

TEST(DrawingModuleTest, ABoundLibraryWithItsTablesGivenBackStillWorksAndALaterLoadLeavesThemOut) {
  // Libraries no build of this test links: curl's (the device's transfers) and bzip2's.
  for (const char* name : {"libcurl.so.4", "libbz2.so.1.0"}) {
    if (void* loaded = ::dlopen(name, RTLD_NOW | RTLD_NOLOAD)) {
      ::dlclose(loaded);
      GTEST_SKIP() << name << " is already loaded";
    }
  }
  void* curl = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!curl) GTEST_SKIP() << "no libcurl.so.4: " << ::dlerror();
  using Version = const char* (*)();
  const auto version = reinterpret_cast<Version>(::dlsym(curl, "curl_version"));
  ASSERT_NE(version, nullptr);
  std::vector<AddressRange> pages;
  ::dl_iterate_phdr(
      [](dl_phdr_info* object, size_t, void* out) {
        if (std::string_view(object->dlpi_name).find("libcurl.so") != std::string_view::npos) {
          *static_cast<std::vector<AddressRange>*>(out) = widgetkit::loaderTablePages(*object);
        }
        return 0;
      },
      &pages);
  ASSERT_FALSE(pages.empty());
  ASSERT_TRUE(resident(pages.front().begin - ::sysconf(_SC_PAGESIZE)));  // its headers
  for (const AddressRange& r : pages) {
    ASSERT_EQ(::madvise(reinterpret_cast<void*>(r.begin), r.end - r.begin, MADV_DONTNEED), 0);
  }
  // Loading another library compares its name with every loaded library's own.
  ::dlopen("libbz2.so.1.0", RTLD_NOW | RTLD_LOCAL);
  for (const AddressRange& r : pages) {
    for (uintptr_t at = r.begin; at < r.end; at += ::sysconf(_SC_PAGESIZE)) {
      EXPECT_FALSE(resident(at)) << "page " << std::hex << at << " read again";
    }
  }
  EXPECT_TRUE(std::string(version()).starts_with("libcurl/")) << version();
  // Both stay loaded: what their initializers allocated stays theirs.
}

}  // namespace
