/*
 * Finds files and strings inside an app bundle folder, given only its path by Bundle::at. The
 * Info.plist dictionary and the per-language Localizable.strings tables are each loaded lazily on
 * first use through std::call_once, into the state behind info_ and tables_. localizedString and
 * appFontPaths read that cached state, while imagePath and pathForResource check the disk on every
 * call. Each lookup first checks that names taken from data stay inside the bundle folder.
 */
#include "bundle/bundle.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

#include "bundle/read_file.h"

namespace bundle {
namespace fs = std::filesystem;
namespace {

constexpr const char* kDevelopmentLanguage = "es";

// Resource names come from data (picture names chosen by providers); they must stay inside the
// bundle folder.
bool isPlainName(std::string_view name) {
  // Rejects empty names, path separators, NUL and a leading dot, so "..", "." and hidden names
  // fail while "logo" passes.
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
         name.front() != '.';
}

}  // namespace

Bundle Bundle::at(std::string path) {
  Bundle b;
  b.path_ = std::move(path);
  return b;
}

const foundation::PropertyListDictionary& Bundle::infoDictionary() const {
  // Runs once per bundle: a missing or unreadable Info.plist leaves the dictionary empty, and it
  // is not read again.
  std::call_once(info_->once, [this] {
    if (auto info = readPropertyList((fs::path(path_) / "Info.plist").string()))
      info_->info = std::move(info).value();
  });
  return info_->info;
}

const Bundle::Tables& Bundle::tables() const {
  std::call_once(tables_->once, [this] {
    std::error_code ec;
    // The error_code overload turns a missing bundle folder into no tables instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(fs::path(path_), ec)) {
      if (!entry.is_directory() || entry.path().extension() != ".lproj") continue;
      auto text = readFile(entry.path() / "Localizable.strings");
      if (!text) continue;
      // A table that does not parse is left out, as the platform leaves it unloaded.
      auto table = parseStringsFile(*text);
      if (!table) continue;
      // Keyed by the folder's stem, so "pt-BR.lproj" is stored as "pt-BR".
      tables_->tables[entry.path().stem().string()] = std::move(table).value();
    }
  });
  return tables_->tables;
}

std::string Bundle::localizedString(std::string_view key, const foundation::Locale& locale) const {
  std::vector<std::string> languages;
  std::string region = locale.identifier();
  std::replace(region.begin(), region.end(), '_', '-');
  // For a locale "pt_BR" the order is "pt-BR", then its language code, then the development
  // language "es"; if no table has the key, the key itself is returned.
  if (!region.empty()) languages.push_back(region);  // "pt-BR.lproj" before "pt.lproj"
  if (auto language = locale.languageCode()) languages.push_back(*language);
  languages.emplace_back(kDevelopmentLanguage);
  const Tables& all = tables();
  for (const std::string& language : languages) {
    auto table = all.find(language);
    if (table == all.end()) continue;
    if (auto it = table->second.find(key); it != table->second.end()) return it->second;
  }
  return std::string(key);
}

std::optional<std::string> Bundle::imagePath(std::string_view name, int scale) const {
  if (!isPlainName(name)) return std::nullopt;
  // The asked scale, then larger renditions (sharper when scaled down), then smaller ones.
  const std::array<int, 3> order = scale >= 3   ? std::array<int, 3>{3, 2, 1}
                                   : scale == 2 ? std::array<int, 3>{2, 3, 1}
                                                : std::array<int, 3>{1, 2, 3};
  const fs::path assets = fs::path(path_) / "Assets";
  for (int s : order) {
    std::string file(name);
    if (s > 1) file += "@" + std::to_string(s) + "x";
    file += ".png";
    std::error_code ec;
    if (fs::is_regular_file(assets / file, ec)) return (assets / file).string();
  }
  return std::nullopt;
}

std::vector<std::string> Bundle::appFontPaths() const {
  std::vector<std::string> paths;
  const foundation::PropertyListDictionary& info = infoDictionary();
  auto listed = info.find("UIAppFonts");
  const foundation::PropertyListArray* fonts =
      listed == info.end() ? nullptr : listed->second.asArray();
  if (!fonts) return paths;
  for (const foundation::PropertyListValue& font : *fonts) {
    const std::string* relative = font.asString();
    if (!relative) continue;
    // Folders inside the bundle are allowed; a way out of it ("..", "/x") is not.
    bool inside = !relative->empty();
    // Checks each segment between slashes; "<=" also checks the part after a trailing slash, so
    // "fonts/" or "a//b" has an empty segment and fails.
    for (size_t start = 0; inside && start <= relative->size();) {
      size_t end = relative->find('/', start);
      if (end == std::string::npos) end = relative->size();
      inside = isPlainName(std::string_view(*relative).substr(start, end - start));
      start = end + 1;
    }
    if (!inside) continue;
    const fs::path p = fs::path(path_) / *relative;
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) paths.push_back(p.string());
  }
  return paths;
}

std::optional<std::string> Bundle::pathForResource(std::string_view name,
                                                   std::string_view ext) const {
  if (!isPlainName(name)) return std::nullopt;
  std::string file(name);
  if (!ext.empty()) {
    // An empty extension uses the name unchanged; one containing '/' is refused.
    if (ext.find('/') != std::string_view::npos) return std::nullopt;
    file += ".";
    file += ext;
  }
  const fs::path p = fs::path(path_) / file;
  std::error_code ec;
  // A directory or a missing path gives nullopt, as does any filesystem error.
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  return p.string();
}

}  // namespace bundle
