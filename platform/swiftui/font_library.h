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
typedef struct hb_blob_t hb_blob_t;
typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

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

// A font is read by two libraries: HarfBuzz (Pango's shaping) takes its tables from a blob and
// FreeType (Cairo's glyphs) from a face, and each of their own openers maps the file, so every
// page of the font both read is resident twice. These open both over one read-only mapping per
// file, shared while a blob or a face over it lives; the drawing module puts them in place of
// the libraries' openers (hb_blob_create_from_file, FT_New_Face). Each answers nothing when the
// file cannot be mapped (missing, empty, not a file), for the library's own opener to answer
// as it would. Any thread.
//
// A blob over `path`'s bytes, read-only: HarfBuzz copies it rather than write into it.
hb_blob_t* sharedFontBlob(const char* path);
// Opens face `index` of `path` into `face` as FT_New_Face does; false, with the mapping let go,
// when the file cannot be mapped, FreeType cannot open a face from it (FreeType's own opener
// then gives its own error) or the arguments are ones FT_New_Face refuses before it reads.
bool openSharedFontFace(FT_Library library, const char* path, long index, FT_Face* face);

// This thread's library of the system font alone: what measurers and renderers draw with when
// they are given no library.
const FontLibrary& systemFonts();

}  // namespace swiftui
