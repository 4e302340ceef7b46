#include "widgetkit/drawing_module.h"

#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "device/module.h"
#include "foundation/json.h"
#include "widgetkit/render_error.h"

namespace widgetkit {
namespace {

constexpr int kCanvasMapThreshold = 128 * 1024;  // glibc's own initial threshold

constexpr std::array<std::string_view, 23> kNeverCalled = {
    "libX11",   "libX11-xcb",    "libXau",     "libXdmcp",     "libXext",       "libXrender",
    "libxcb",   "libxcb-render", "libxcb-shm", "libbsd",       "libmd",         "libmount",
    "libblkid", "libselinux",    "libpcre2-8", "libgraphite2", "libbrotlidec",  "libbrotlicommon",
    "libthai",  "libdatrie",     "libexpat",   "libffi",       "libgmodule-2.0"};

// Drops the pages of clean file mappings: a later read brings them in again from the file.
void giveBack(const std::vector<AddressRange>& ranges) {
  for (const AddressRange& r : ranges) {
    ::madvise(reinterpret_cast<void*>(r.begin), r.end - r.begin, MADV_DONTNEED);
  }
}

// Gives back the pages the loader read from the libraries drawing never calls: they would stay
// resident for the process's life, never read again (about 1 MB).
void releaseLibrariesNeverCalled() {
  std::ifstream file("/proc/self/smaps");
  std::stringstream smaps;
  smaps << file.rdbuf();
  giveBack(cleanLibraryMappings(smaps.str(), kLibrariesDrawingNeverCalls));
}

// The names of the objects loaded in the process.
std::set<std::string> loadedObjects() {
  std::set<std::string> names;
  ::dl_iterate_phdr(
      [](dl_phdr_info* object, size_t, void* out) {
        static_cast<std::set<std::string>*>(out)->insert(object->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

// Gives back the loader's tables of the objects loaded since `before` was taken: the module and
// the libraries it brought, all bound when it was loaded. Read once to bind them, they would stay
// resident for the process's life (about 1 MB over some 40 libraries). Their frame tables too,
// mapped with the constant data beside them and read only by unwinding (about 0.2 MB).
void releaseLoaderTablesOfObjectsLoadedSince(const std::set<std::string>& before) {
  struct Walk {
    const std::set<std::string>& before;
    std::vector<AddressRange> pages;
  } walk{before, {}};
  ::dl_iterate_phdr(
      [](dl_phdr_info* object, size_t, void* data) {
        auto& w = *static_cast<Walk*>(data);
        if (!w.before.contains(object->dlpi_name)) {
          for (const AddressRange& r : loaderTablePages(*object)) w.pages.push_back(r);
          for (const AddressRange& r : unwindTablePages(*object)) w.pages.push_back(r);
        }
        return 0;
      },
      &walk);
  giveBack(walk.pages);
}

// The module's renderer, or why there is none. The module stays loaded for the process's life:
// its renderer keeps fonts and pictures that later renders reuse.
foundation::Result<EntryRenderer> loadDrawingModule(const std::string& bundlePath) {
  // Each picture is drawn on a canvas of its own (2.2 MB for a medium widget at 3x), freed once
  // it is written. glibc raises its threshold for mapping blocks of their own when the first
  // such block is freed, so later canvases came from the heap and stayed resident after their
  // picture; at its initial value, fixed, every canvas goes back to the system when freed.
  mallopt(M_MMAP_THRESHOLD, kCanvasMapThreshold);
  const std::set<std::string> before = loadedObjects();
  auto entry = device::moduleEntry(kDrawingModuleName, kDrawingModuleEntry,
                                   kWidgetRenderErrorDomain, "the drawing module");
  if (!entry) return entry.error();
  releaseLibrariesNeverCalled();
  releaseLoaderTablesOfObjectsLoadedSince(before);
  return reinterpret_cast<DrawingModuleEntry>(entry.value())(bundlePath);
}

}  // namespace

const std::span<const std::string_view> kLibrariesDrawingNeverCalls = kNeverCalled;

std::vector<AddressRange> cleanLibraryMappings(std::string_view smaps,
                                               std::span<const std::string_view> libraries) {
  // A mapping qualifies only once its record shows each of these at zero: a page the loader
  // wrote is anonymous while resident and counts as swap once swapped out, and a record cut
  // short or without them gives nothing back.
  constexpr std::array<std::string_view, 4> kCleanFields = {
      "Anonymous:", "Private_Dirty:", "Shared_Dirty:", "Swap:"};
  constexpr unsigned kAllClean = (1u << kCleanFields.size()) - 1;
  std::vector<AddressRange> out;
  std::optional<AddressRange> current;  // the mapping being read, while it qualifies
  unsigned clean = 0;                   // the fields of kCleanFields its record showed at zero
  auto finish = [&] {
    if (current && clean == kAllClean) out.push_back(*current);
    current.reset();
  };
  size_t at = 0;
  while (at < smaps.size()) {
    size_t eol = smaps.find('\n', at);
    if (eol == std::string_view::npos) eol = smaps.size();
    const std::string_view line = smaps.substr(at, eol - at);
    at = eol + 1;
    // A mapping's first line: "begin-end perms offset dev inode [path]"; the others "Key: value".
    const size_t dash = line.find('-');
    const size_t space = line.find(' ');
    if (dash != std::string_view::npos && space != std::string_view::npos && dash < space &&
        line.find(':') > space) {
      finish();
      const std::string_view perms = line.substr(space + 1, 4);
      const std::string_view offset = line.substr(space + 6, line.find(' ', space + 6) - space - 6);
      const size_t slash = line.rfind('/');
      // The mapping at offset 0 holds the headers and symbol tables, which the loader reads
      // again for every later lookup: it stays.
      if (slash == std::string_view::npos || perms.find('w') != std::string_view::npos ||
          offset.find_first_not_of('0') == std::string_view::npos) {
        continue;
      }
      const std::string_view file = line.substr(slash + 1);
      const std::string_view stem = file.substr(0, file.find(".so"));
      bool listed = false;
      for (std::string_view name : libraries) listed = listed || name == stem;
      if (!listed) continue;
      AddressRange r;
      const std::string text(line.substr(0, space));
      r.begin = std::stoull(text.substr(0, dash), nullptr, 16);
      r.end = std::stoull(text.substr(dash + 1), nullptr, 16);
      current = r;
      clean = 0;
    } else if (current) {
      for (size_t i = 0; i < kCleanFields.size(); ++i) {
        if (!line.starts_with(kCleanFields[i])) continue;
        const std::string value(line.substr(kCleanFields[i].size()));
        if (std::strtoull(value.c_str(), nullptr, 10) != 0) {
          current.reset();
        } else {
          clean |= 1u << i;
        }
      }
    }
  }
  finish();
  return out;
}

namespace {

// The object's dynamic section, when it has one.
const ElfW(Dyn) * dynamicSection(const dl_phdr_info& object) {
  for (int i = 0; i < object.dlpi_phnum; ++i) {
    const ElfW(Phdr)& p = object.dlpi_phdr[i];
    if (p.p_type == PT_DYNAMIC) {
      return reinterpret_cast<const ElfW(Dyn)*>(object.dlpi_addr + p.p_vaddr);
    }
  }
  return nullptr;
}

// Whether the loader wrote into the object's read-only segments (text relocations): their pages
// are then its own copies, not the file's.
bool relocatesReadOnlySegments(const ElfW(Dyn) * dynamic) {
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_TEXTREL || (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL))) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<AddressRange> loaderTablePages(const dl_phdr_info& object) {
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const ElfW(Phdr)* first = nullptr;
  for (int i = 0; i < object.dlpi_phnum && !first; ++i) {
    if (object.dlpi_phdr[i].p_type == PT_LOAD) first = &object.dlpi_phdr[i];
  }
  const ElfW(Dyn)* dynamic = dynamicSection(object);
  // Only a first segment of the file's read-only bytes: the tables sit there behind the headers.
  if (!first || !dynamic || first->p_offset != 0 || first->p_flags != PF_R ||
      first->p_filesz != first->p_memsz || relocatesReadOnlySegments(dynamic)) {
    return {};
  }
  uintptr_t strings = 0;
  std::optional<uintptr_t> nameOffset;
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_STRTAB) strings = d->d_un.d_ptr;
    if (d->d_tag == DT_SONAME) nameOffset = d->d_un.d_val;
  }
  // glibc keeps the string table's address relocated in the dynamic section; a loader that
  // does not leaves it as linked.
  if (strings < object.dlpi_addr) strings += object.dlpi_addr;

  const uintptr_t begin = object.dlpi_addr + first->p_vaddr;
  const uintptr_t end = (begin + first->p_memsz) & ~(page - 1);  // the last page may hold code
  std::vector<AddressRange> kept;
  const auto headers = reinterpret_cast<uintptr_t>(object.dlpi_phdr);
  kept.push_back({begin, headers + object.dlpi_phnum * sizeof(ElfW(Phdr))});
  if (nameOffset && strings) {
    const char* name = reinterpret_cast<const char*>(strings + *nameOffset);
    kept.push_back({strings + *nameOffset, strings + *nameOffset + std::strlen(name) + 1});
  }
  std::vector<AddressRange> out;
  for (uintptr_t at = (begin + page - 1) & ~(page - 1); at < end; at += page) {
    bool keep = false;
    for (const AddressRange& k : kept) keep = keep || (k.begin < at + page && k.end > at);
    if (keep) continue;
    if (!out.empty() && out.back().end == at) {
      out.back().end += page;
    } else {
      out.push_back({at, at + page});
    }
  }
  return out;
}

std::vector<AddressRange> unwindTablePages(const dl_phdr_info& object) {
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const ElfW(Phdr)* index = nullptr;
  for (int i = 0; i < object.dlpi_phnum; ++i) {
    if (object.dlpi_phdr[i].p_type == PT_GNU_EH_FRAME) index = &object.dlpi_phdr[i];
  }
  const ElfW(Dyn)* dynamic = dynamicSection(object);
  if (!index || !dynamic || relocatesReadOnlySegments(dynamic)) return {};
  for (int i = 0; i < object.dlpi_phnum; ++i) {
    const ElfW(Phdr)& p = object.dlpi_phdr[i];
    if (p.p_type != PT_LOAD || index->p_vaddr < p.p_vaddr ||
        index->p_vaddr >= p.p_vaddr + p.p_memsz) {
      continue;
    }
    if (p.p_flags != PF_R || p.p_filesz != p.p_memsz) return {};
    const uintptr_t begin = (object.dlpi_addr + index->p_vaddr + page - 1) & ~(page - 1);
    const uintptr_t end = (object.dlpi_addr + p.p_vaddr + p.p_memsz) & ~(page - 1);
    if (begin >= end) return {};
    return {{begin, end}};
  }
  return {};
}

EntryRenderer drawingOnDemand(const std::string& bundlePath) {
  auto loaded = std::make_shared<std::optional<foundation::Result<EntryRenderer>>>();
  return
      [loaded, bundlePath](const RenderRequest& request, const ServedEntry& entry,
                           const WidgetEnvironment& env) -> foundation::Result<foundation::Json> {
        if (!*loaded) *loaded = loadDrawingModule(bundlePath);
        const foundation::Result<EntryRenderer>& renderer = **loaded;
        if (!renderer) return renderer.error();
        return (*renderer)(request, entry, env);
      };
}

}  // namespace widgetkit
