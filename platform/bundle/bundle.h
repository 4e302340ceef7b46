// Bundle: an installed deliverable's resources as Foundation's Bundle shows them: its
// information property list (Info.plist, read with libplist), its string tables
// (<lang>.lproj/Localizable.strings) and its compiled asset catalogue (PNG renditions at
// 1x, 2x and 3x). Read-only after loading; safe to share between threads. The file formats have
// readers of their own: property_list_file.h and strings_file.h.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/property_list_file.h"
#include "bundle/strings_file.h"
#include "foundation/calendar.h"
#include "foundation/property_list.h"

namespace bundle {

class Bundle {
 public:
  // Loads the bundle folder. Missing pieces are not errors: a bundle without an Info.plist has
  // an empty info dictionary, one without tables looks every key up as itself.
  static Bundle at(std::string path);

  const std::string& path() const { return path_; }

  // The Info.plist as a dictionary; empty when there is none or it does not parse. Read on the
  // first call, once: a process that asks for none (a timeline request) reads none.
  const foundation::PropertyListDictionary& infoDictionary() const;

  // The text of `key` in the table of the locale's language (then "es", the development
  // language); the key itself when no table has it.
  std::string localizedString(std::string_view key, const foundation::Locale& locale) const;

  // The path of the picture's rendition at `scale` (1, 2 or 3; the nearest one that exists),
  // or nothing when the catalogue has no picture of that name.
  std::optional<std::string> imagePath(std::string_view name, int scale) const;

  // The font files the bundle registers (Info.plist UIAppFonts: paths inside the bundle), in
  // its order. An entry that leaves the bundle, or names no file, is left out.
  std::vector<std::string> appFontPaths() const;

  // The path of a plain resource file ("main", "jsbundle"), or nothing when missing.
  std::optional<std::string> pathForResource(std::string_view name, std::string_view ext) const;

 private:
  // language -> key -> text
  using Tables =
      std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;
  // Read on the first lookup: a process that looks up no text (a timeline request) reads none.
  struct LazyTables {
    std::once_flag once;
    Tables tables;
  };
  const Tables& tables() const;

  struct LazyInfo {
    std::once_flag once;
    foundation::PropertyListDictionary info;
  };

  std::string path_;
  std::shared_ptr<LazyInfo> info_ = std::make_shared<LazyInfo>();
  std::shared_ptr<LazyTables> tables_ = std::make_shared<LazyTables>();
};

}  // namespace bundle
