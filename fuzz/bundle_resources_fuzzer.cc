// String tables and asset names in the extension's bundle: a Localizable.strings file parses
// or is refused, a bundle carrying it answers every lookup, and a picture name never reaches a
// file outside the bundle's asset folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "bundle/bundle.h"
#include "fuzz_check.h"

namespace fs = std::filesystem;

namespace {

// A bundle with one picture inside and one just outside its asset folder.
std::string makeBundle() {
  const fs::path root = fs::temp_directory_path() /
                        ("calmora-fuzz-bundle-" + std::to_string(::getpid())) / "Ext.appex";
  fs::create_directories(root / "Assets");
  fs::create_directories(root / "es.lproj");
  std::ofstream(root / "Assets" / "flame.png") << "png";
  std::ofstream(root / "Assets" / "flame@2x.png") << "png";
  std::ofstream(root / "secret.png") << "not an asset";
  std::ofstream(root.parent_path() / "outside.png") << "not an asset";
  return root.string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = makeBundle();
  const std::string text(reinterpret_cast<const char*>(data), size);

  auto table = bundle::parseStringsFile(text);
  {
    std::ofstream file(root + "/es.lproj/Localizable.strings", std::ios::binary | std::ios::trunc);
    file << text;
  }
  bundle::Bundle bundle = bundle::Bundle::at(root);
  const foundation::Locale locale = foundation::Locale::named("es_ES");
  if (table) {
    for (const auto& [key, value] : *table) {
      FUZZ_CHECK(bundle.localizedString(key, locale) == value);
    }
  }
  // The input as a key (no table has it: the key itself) and as a picture name.
  if (!table || !table->count(text)) FUZZ_CHECK(bundle.localizedString(text, locale) == text);
  for (int scale : {1, 2, 3}) {
    if (auto path = bundle.imagePath(text, scale)) {
      const fs::path found = fs::weakly_canonical(*path);
      FUZZ_CHECK(found.parent_path() == fs::weakly_canonical(fs::path(root) / "Assets"));
    }
  }
  return 0;
}
