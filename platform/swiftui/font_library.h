// The fonts a process draws with, and no others: the system font's files and the fonts an app
// registers from its bundle (its Info.plist's UIAppFonts). Built on a fontconfig configuration
// of its own, so drawing neither reads the machine's fontconfig files nor scans its font
// folders, and a custom font resolves only when a bundle ships it. Inter plays the system font.
// A library's configuration becomes the process's current one, so that nothing in the process
// loads the machine's. Immutable after creation; share it between the measurer and the
// renderer of one thread.
#pragma once

#include <string>
#include <vector>

typedef struct _PangoFontMap PangoFontMap;

namespace swiftui {

class FontLibrary {
 public:
  // The system font and the font files at `appFonts`; a file that is not a font is left out,
  // as the platform leaves it unregistered.
  explicit FontLibrary(const std::vector<std::string>& appFonts = {});
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  // The Pango font map over these fonts, owned by the library.
  PangoFontMap* fontMap() const { return fontMap_; }

  // The families of the app fonts that registered, e.g. {"Sentient Variable"}.
  const std::vector<std::string>& appFamilies() const { return appFamilies_; }

 private:
  PangoFontMap* fontMap_ = nullptr;
  std::vector<std::string> appFamilies_;
};

// The folder of the system font's files (set at build time).
std::string systemFontDirectory();

// This thread's library of the system font alone: what measurers and renderers draw with when
// they are given no library.
const FontLibrary& systemFonts();

}  // namespace swiftui
