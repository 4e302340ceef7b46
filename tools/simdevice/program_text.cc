/*
 * Faults in the executable's code segments ahead of use, with one madvise populate call over each
 * executable loadable segment of the first object dl_iterate_phdr reports.
 */
#include "program_text.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace simdevice {
namespace {

void mapCode(uintptr_t begin, uintptr_t end) {
#ifdef MADV_POPULATE_READ
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // madvise needs a page-aligned start; with 4096-byte pages, 0x401234 rounds down to 0x401000.
  begin &= ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ);
#else
  (void)begin;
  (void)end;
#endif
}

}  // namespace

void mapProgramText() {
  // The first object dl_iterate_phdr reports is the executable itself.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
          // dlpi_addr is the load offset, which turns the segment's address into its place in
          // memory.
          const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
          mapCode(begin, begin + segment.p_memsz);
        }
        // A non-zero return stops dl_iterate_phdr here, so shared libraries are not walked.
        return 1;  // the executable only
      },
      nullptr);
}

}  // namespace simdevice
