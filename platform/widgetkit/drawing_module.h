// The drawing module: the entry renderer (entry_renderer.h) built as a shared object beside
// the executables, with Cairo, Pango and the font stack behind it. An extension process loads
// it on its first "render" request, so that answering placeholders, snapshots and timelines
// starts without loading or relocating any drawing library. Used by the widget-bundle entry;
// on the extension's request thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "widgetkit/extension_host.h"

struct dl_phdr_info;  // <link.h>

namespace widgetkit {

// The module's file name, looked up in the executable's folder.
inline constexpr const char* kDrawingModuleName = "libwidgetkit_drawing.so";

// The one symbol the module exports: makes its entry renderer over `bundlePath`.
inline constexpr const char* kDrawingModuleEntry = "widgetkit_makeEntryRenderer";
using DrawingModuleEntry = EntryRenderer (*)(const std::string& bundlePath);

// A renderer for `bundlePath` that loads the drawing module on its first call and forwards to
// its renderer from then on. When the module cannot be loaded, every render answers an error
// that says why. Fits EntryRendererFactory.
EntryRenderer drawingOnDemand(const std::string& bundlePath);

// Libraries the drawing libraries link but do not call drawing these widgets into images:
// Cairo's X11 backends (X11, xcb and what they link), the mount, SELinux and regular-expression
// libraries behind GLib and GIO, HarfBuzz's Graphite shaper (for Graphite fonts), FreeType's
// WOFF2 decoder, Pango's Thai word breaking, fontconfig's XML parser (a font library reads no
// configuration file), GObject's foreign-function calls (closures without a marshaller of their
// own) and GLib's module loader. Loading them reads their tables and runs their
// initializers; a later call only reads its pages in again.
extern const std::span<const std::string_view> kLibrariesDrawingNeverCalls;

// The mappings in `smaps` (the text of /proc/PID/smaps) of a library named in `libraries` (its
// file name up to ".so") that hold only its code and constant data as read from its file: none
// writable, none written (the loader's relocations are anonymous pages in a read-only mapping,
// or swap once swapped out, which must stay), and not the first, whose symbol tables later
// lookups read. A mapping whose record does not show it clean is left alone.
struct AddressRange {
  uintptr_t begin = 0;
  uintptr_t end = 0;
  bool operator==(const AddressRange&) const = default;
};
std::vector<AddressRange> cleanLibraryMappings(std::string_view smaps,
                                               std::span<const std::string_view> libraries);

// The pages of a loaded object's first segment that the loader reads only while it loads and
// binds the object: its symbol, string, version and relocation tables. Once the object is bound
// (loaded with RTLD_NOW, outside the global scope) nothing reads them again but for two places
// that stay: the page of its headers (read by every walk over the loaded objects) and the one
// holding its own name (read by every later load, to tell whether it is loaded). None when that
// segment holds more than read-only data from the file or the loader writes it (text
// relocations).
std::vector<AddressRange> loaderTablePages(const dl_phdr_info& object);

// The pages of a loaded object that only unwinding reads (its frame tables, from the table of
// their index to the end of that read-only segment, where the linker puts them after the
// constant data): the kernel maps them with the constant data read beside them, and a C library
// is never unwound through while drawing. None when the object has no index of frame tables
// or it lies in a segment the loader writes.
std::vector<AddressRange> unwindTablePages(const dl_phdr_info& object);

}  // namespace widgetkit
