// Preloaded by icu_data_order.py: records which bytes of ICU's built-in data a process reads.
// The package (the symbol named by ICU_DATA_TOUCH_SYMBOL in the executable's own symbol table)
// is made unreadable; each read faults, is recorded at 16-byte grain, and is let through by
// opening the page for one instruction (the trap flag) and closing it again. At exit the
// offsets read, from the package's start, go to ICU_DATA_TOUCH_DIR/PID.touched after a first
// line naming the executable. Slow, and for measuring only.
#define _GNU_SOURCE
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

enum { kPage = 4096, kGrain = 16, kTrapFlag = 0x100, kMaxOpen = 4 };

static uintptr_t g_symbol, g_size;  // the package
static uintptr_t g_begin, g_end;    // the pages it covers
static unsigned char* g_read;       // one bit per grain
static struct sigaction g_previous_segv;

// Pages opened for the faulting instruction, closed again when it has run.
static __thread uintptr_t t_open[kMaxOpen];
static __thread int t_open_count;

static int find_symbol(const char* name) {
  int fd = open("/proc/self/exe", O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return 0;
  const unsigned char* file = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (file == MAP_FAILED) return 0;
  const Elf64_Ehdr* eh = (const Elf64_Ehdr*)file;
  const Elf64_Shdr* sh = (const Elf64_Shdr*)(file + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum && !g_size; ++i) {
    if (sh[i].sh_type != SHT_SYMTAB) continue;
    const Elf64_Sym* syms = (const Elf64_Sym*)(file + sh[i].sh_offset);
    const char* names = (const char*)(file + sh[sh[i].sh_link].sh_offset);
    for (size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); ++k) {
      if (syms[k].st_size && strcmp(names + syms[k].st_name, name) == 0) {
        g_symbol = syms[k].st_value;
        g_size = syms[k].st_size;
        break;
      }
    }
  }
  munmap((void*)file, (size_t)st.st_size);
  return g_size != 0;
}

static void on_fault(int sig, siginfo_t* info, void* context) {
  uintptr_t a = (uintptr_t)info->si_addr;
  if (a < g_begin || a >= g_end || t_open_count == kMaxOpen) {
    sigaction(SIGSEGV, &g_previous_segv, NULL);  // a real fault: as it would have ended
    raise(sig);
    return;
  }
  if (a >= g_symbol && a < g_symbol + g_size) {
    size_t grain = (a - g_symbol) / kGrain;
    g_read[grain / 8] |= (unsigned char)(1u << (grain % 8));
  }
  uintptr_t page = a & ~(uintptr_t)(kPage - 1);
  mprotect((void*)page, kPage, PROT_READ);
  t_open[t_open_count++] = page;
  ((ucontext_t*)context)->uc_mcontext.gregs[REG_EFL] |= kTrapFlag;
}

static void on_step(int sig, siginfo_t* info, void* context) {
  ((ucontext_t*)context)->uc_mcontext.gregs[REG_EFL] &= ~kTrapFlag;
  for (int i = 0; i < t_open_count; ++i) mprotect((void*)t_open[i], kPage, PROT_NONE);
  t_open_count = 0;
}

static void write_offsets(void) {
  const char* dir = getenv("ICU_DATA_TOUCH_DIR");
  char path[4096], exe[4096];
  snprintf(path, sizeof path, "%s/%d.touched", dir ? dir : ".", (int)getpid());
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = 0;
  mprotect((void*)g_begin, g_end - g_begin, PROT_READ);
  FILE* f = fopen(path, "w");
  if (!f) return;
  fprintf(f, "%s\n", exe);
  for (size_t g = 0; g < g_size / kGrain; ++g) {
    if (g_read[g / 8] & (1u << (g % 8))) fprintf(f, "%zu\n", g * kGrain);
  }
  fclose(f);
}

__attribute__((constructor)) static void start(void) {
  const char* name = getenv("ICU_DATA_TOUCH_SYMBOL");
  if (!name || !find_symbol(name)) return;
  g_begin = g_symbol & ~(uintptr_t)(kPage - 1);
  g_end = (g_symbol + g_size + kPage - 1) & ~(uintptr_t)(kPage - 1);
  g_read = calloc(g_size / kGrain / 8 + 1, 1);
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  sa.sa_sigaction = on_fault;
  sigaction(SIGSEGV, &sa, &g_previous_segv);
  sa.sa_sigaction = on_step;
  sigaction(SIGTRAP, &sa, NULL);
  atexit(write_offsets);
  mprotect((void*)g_begin, g_end - g_begin, PROT_NONE);
}
