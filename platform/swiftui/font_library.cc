#include "swiftui/font_library.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace swiftui {
namespace {

namespace fs = std::filesystem;

// The upright faces of the system font, by file: italics are never drawn.
std::vector<std::string> systemFontFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(systemFontDirectory(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("Inter-", 0) == 0 && entry.path().extension() == ".otf" &&
        name.find("Italic") == std::string::npos) {
      files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());  // a fixed order, whatever the folder's
  return files;
}

// The families fontconfig read from the font file at `path`; none when it is not a font.
std::vector<std::string> familiesOf(FcConfig* config, const std::string& path) {
  std::vector<std::string> families;
  FcFontSet* fonts = FcConfigGetFonts(config, FcSetApplication);
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch &&
        path == reinterpret_cast<const char*>(file) &&
        FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch) {
      families.emplace_back(reinterpret_cast<const char*>(family));
    }
  }
  return families;
}

// fontconfig keeps the current configuration referenced until another replaces it, so the last
// library's configuration outlives the library. It is released when the process exits: the
// handler is registered before the first library is complete, so it runs after every library
// (static or per thread) is gone.
void releaseCurrentConfigAtExit() {
  static const bool registered = [] {
    std::atexit([] { FcConfigSetCurrent(nullptr); });
    return true;
  }();
  (void)registered;
}

// Pango matches and sorts the fonts for each new pattern on a thread of the font map's own; each
// such task holds a reference to the map, and it works in the map's pattern cache until it lets
// that reference go. Waits until the library's own reference is the only one left.
void waitForTasksOnFontMap(PangoFontMap* map) {
  // Sorting a few fonts takes milliseconds; the bound only keeps a stuck thread from hanging.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (g_atomic_int_get(&G_OBJECT(map)->ref_count) > 1 &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

std::string systemFontDirectory() { return SWIFTUI_SYSTEM_FONT_DIR; }

FontLibrary::FontLibrary(const std::vector<std::string>& appFonts) {
  releaseCurrentConfigAtExit();
  // A configuration of its own: no configuration files, no font folders, no caches on disk.
  FcConfig* config = FcConfigCreate();
  for (const std::string& file : systemFontFiles()) {
    FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
  }
  for (const std::string& file : appFonts) {
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) continue;
    for (std::string& family : familiesOf(config, file)) {
      if (std::find(appFamilies_.begin(), appFamilies_.end(), family) == appFamilies_.end()) {
        appFamilies_.push_back(std::move(family));
      }
    }
  }
  // Current before the font map exists: Pango starts fontconfig's default initialisation with
  // its first font map, which then finds a configuration and loads nothing.
  FcConfigSetCurrent(config);
  fontMap_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap_), config);
  FcConfigDestroy(config);  // the font map holds its own reference
}

const FontLibrary& systemFonts() {
  thread_local const FontLibrary fonts;
  return fonts;
}

FontLibrary::~FontLibrary() {
  if (!fontMap_) return;
  // Handing back the configuration empties the map's caches: no task may still be working in
  // them (a late sort's clean-up then read a freed table), and a task that outlived the library
  // kept the configuration and its fonts alive, at exit too.
  waitForTasksOnFontMap(fontMap_);
  // Pango's font map does not release its configuration when it is finalized; hand it back
  // first, or the configuration and every font pattern in it outlive the library.
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap_), nullptr);
  g_object_unref(fontMap_);
}

}  // namespace swiftui
