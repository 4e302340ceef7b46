#include "swiftui/image_catalog.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace swiftui {

std::optional<Size> pngPixelSize(const std::string& path) {
  // Signature (8 bytes), then the IHDR chunk: length (4), "IHDR" (4), width (4), height (4).
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, 24> header{};
  // A file shorter than 24 bytes fails this read and gives nothing.
  if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
  static constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                              '\r', '\n', 0x1A, '\n'};
  if (!std::equal(kSignature.begin(), kSignature.end(), header.begin())) return std::nullopt;
  // Bytes 12 to 15 hold the type of the first chunk, which must be IHDR.
  if (std::string_view(reinterpret_cast<const char*>(&header[12]), 4) != "IHDR") {
    return std::nullopt;
  }
  // Reads four bytes as big-endian: 00 00 01 2C gives 300.
  auto be32 = [&](size_t at) {
    return (uint32_t{header[at]} << 24) | (uint32_t{header[at + 1]} << 16) |
           (uint32_t{header[at + 2]} << 8) | uint32_t{header[at + 3]};
  };
  return Size{static_cast<double>(be32(16)), static_cast<double>(be32(20))};
}

namespace {

// The scale a rendition was made for, from its file name (name@2x.png); 1 without a suffix.
// Locators may answer with the nearest rendition rather than the one asked for.
int renditionScale(const std::string& path) {
  const std::string stem = std::filesystem::path(path).stem().string();
  // The suffix must be exactly one digit between '@' and 'x'. icon@2x gives 2, while icon@10x
  // fails the '@' test and gives 1.
  if (stem.size() >= 3 && stem[stem.size() - 3] == '@' && stem.back() == 'x') {
    const char digit = stem[stem.size() - 2];
    if (digit >= '1' && digit <= '9') return digit - '0';
  }
  return 1;
}

}  // namespace

RenditionImageCatalog RenditionImageCatalog::inFolder(std::string folder) {
  return RenditionImageCatalog(
      [folder = std::move(folder)](std::string_view name, int scale) -> std::optional<std::string> {
        std::string file(name);
        // A scale of 1 or less looks only for the plain name.png.
        if (scale > 1) file += "@" + std::to_string(scale) + "x";
        file += ".png";
        std::filesystem::path p = std::filesystem::path(folder) / file;
        std::error_code ec;
        // Errors from the filesystem query leave the result false, so a missing or unreadable
        // folder gives nothing instead of throwing.
        if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
        return p.string();
      });
}

std::optional<ImageCatalog::Rendition> RenditionImageCatalog::rendition(std::string_view name,
                                                                        int scale) {
  // The asked scale first, then larger ones (downscaling looks better), then smaller ones.
  std::array<int, 3> order = scale >= 3   ? std::array<int, 3>{3, 2, 1}
                             : scale == 2 ? std::array<int, 3>{2, 3, 1}
                                          : std::array<int, 3>{1, 2, 3};
  for (int s : order) {
    // The scale comes from the path that was found, not from s, because a locator may return
    // another rendition.
    if (auto path = locator_(name, s)) return Rendition{*path, renditionScale(*path)};
  }
  return std::nullopt;
}

std::optional<Size> RenditionImageCatalog::pointSize(std::string_view name) {
  {
    std::lock_guard lock(mu_);
    if (auto it = sizes_.find(name); it != sizes_.end()) return it->second;
  }
  std::optional<Size> size;
  if (auto r = rendition(name, 1)) {
    if (auto px = pngPixelSize(r->path)) {
      size = Size{px->width / r->scale, px->height / r->scale};
    }
  }
  std::lock_guard lock(mu_);
  // A name with no picture is cached as nothing too. If another thread stored the name meanwhile,
  // emplace keeps the entry that was there first.
  sizes_.emplace(std::string(name), size);
  return size;
}

}  // namespace swiftui
