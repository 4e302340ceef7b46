// The exported entry of the drawing module (see drawing_module.h), and the two font file
// openers it shows in place of HarfBuzz's and FreeType's.
#include <dlfcn.h>

#include <type_traits>

#include "swiftui/font_library.h"
#include "widgetkit/drawing_module.h"
#include "widgetkit/entry_renderer.h"

extern "C" __attribute__((visibility("default"))) widgetkit::EntryRenderer
widgetkit_makeEntryRenderer(const std::string& bundlePath) {
  return widgetkit::makeEntryRenderer([bundlePath] { return bundlePath; });
}

// The entry's type is checked against the one the loader calls through.
static_assert(
    std::is_same_v<decltype(&widgetkit_makeEntryRenderer), widgetkit::DrawingModuleEntry>);

// Pango and Cairo, loaded with the module, find these first: HarfBuzz's blob and FreeType's face
// of a font share one mapping of its file (swiftui::sharedFontBlob). A file that cannot be
// mapped, or read as a face, goes to the library's own opener, which answers as it always did.
extern "C" __attribute__((visibility("default"))) hb_blob_t* hb_blob_create_from_file(
    const char* path) {
  if (hb_blob_t* blob = swiftui::sharedFontBlob(path)) return blob;
  static const auto own =
      reinterpret_cast<hb_blob_t* (*)(const char*)>(::dlsym(RTLD_NEXT, "hb_blob_create_from_file"));
  return own(path);
}

extern "C" __attribute__((visibility("default"))) int FT_New_Face(FT_Library library,
                                                                  const char* path, long index,
                                                                  FT_Face* face) {
  if (swiftui::openSharedFontFace(library, path, index, face)) return 0;
  static const auto own = reinterpret_cast<int (*)(FT_Library, const char*, long, FT_Face*)>(
      ::dlsym(RTLD_NEXT, "FT_New_Face"));
  return own(library, path, index, face);
}
