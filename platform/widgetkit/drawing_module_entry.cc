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
// mapped, or read as a face, goes to the library's own opener, which answers as it always did
// (fontconfig asks for a face past a file's last, to count them). The library's openers are
// looked up as the module loads: the loader's tables are given back once it is loaded.
namespace {
using OwnBlobOpener = hb_blob_t* (*)(const char*);
using OwnFaceOpener = int (*)(FT_Library, const char*, long, FT_Face*);
const auto ownBlobOpener =
    reinterpret_cast<OwnBlobOpener>(::dlsym(RTLD_NEXT, "hb_blob_create_from_file"));
const auto ownFaceOpener = reinterpret_cast<OwnFaceOpener>(::dlsym(RTLD_NEXT, "FT_New_Face"));
}  // namespace

extern "C" __attribute__((visibility("default"))) hb_blob_t* hb_blob_create_from_file(
    const char* path) {
  if (hb_blob_t* blob = swiftui::sharedFontBlob(path)) return blob;
  return ownBlobOpener(path);
}

extern "C" __attribute__((visibility("default"))) int FT_New_Face(FT_Library library,
                                                                  const char* path, long index,
                                                                  FT_Face* face) {
  if (swiftui::openSharedFontFace(library, path, index, face)) return 0;
  return ownFaceOpener(library, path, index, face);
}
