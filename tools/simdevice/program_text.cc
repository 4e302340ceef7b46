#include "program_text.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

// The bounds of the placed code (hot_text.ld); null in a build linked without it.
extern "C" [[gnu::weak]] const char calmora_hot_text_start[];
extern "C" [[gnu::weak]] const char calmora_hot_text_end[];

namespace simdevice {
namespace {

void mapCode(uintptr_t begin, uintptr_t end) {
#ifdef MADV_POPULATE_READ
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  begin &= ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ);
#else
  (void)begin;
  (void)end;
#endif
}

bool placed() {
  return calmora_hot_text_start && reinterpret_cast<uintptr_t>(calmora_hot_text_end) >
                                       reinterpret_cast<uintptr_t>(calmora_hot_text_start);
}

// The placed code is mapped before the executable's static constructors run, which run code of
// their own across the text (the C++ runtime's locales, command-line validators): one call
// instead of a fault each. Only the placed build does this, so that nothing runs before a
// sanitizer's runtime is ready.
void mapPlacedCode(int, char**, char**) {
  if (placed()) {
    mapCode(reinterpret_cast<uintptr_t>(calmora_hot_text_start),
            reinterpret_cast<uintptr_t>(calmora_hot_text_end));
  }
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const kMapPlacedCode)(int, char**,
                                                                           char**) = &mapPlacedCode;

}  // namespace

void mapProgramText() {
  if (placed()) return;  // mapped before the static constructors
  // The first object dl_iterate_phdr reports is the executable itself.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
          const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
          mapCode(begin, begin + segment.p_memsz);
        }
        return 1;  // the executable only
      },
      nullptr);
}

}  // namespace simdevice
