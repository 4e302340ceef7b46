/*
 * Tests the bundle reader against a temporary directory. It covers Info.plist reading and writing
 * for every value type, string-table lookups with their language fallback, the choice of image
 * rendition, the listed font files and resource paths, which must all stay inside the bundle root.
 * Each test writes its files with write() and then builds a Bundle with Bundle::at, so the bundle
 * sees only what that test wrote. Several tests feed malformed property lists and require an error
 * or a partial read rather than a crash. A last test, compiled only when the build defines the
 * extension's directory, checks the built extension's Info.plist keys, its four string tables and
 * every picture at each scale.
 */
#include "bundle/bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace bundle {
namespace {
namespace fs = std::filesystem;
using foundation::Locale;
using foundation::PropertyListValue;

class BundleTest : public ::testing::Test {
 protected:
  // Every test starts with an Assets folder under the root.
  void SetUp() override { fs::create_directories(root_ / "Assets"); }

  // Parent folders are created first. Binary mode writes bytes such as NUL and 0xFF unchanged.
  void write(const fs::path& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }

  testsupport::TempDir temp_;
  // root_ is declared after temp_, so it is initialized from an already built temporary directory.
  // Swapping the two members would read temp_ before it exists.
  const fs::path root_ = temp_.path();
};

TEST_F(BundleTest, InfoPlistRoundTripsEveryType) {
  // One value of each property-list type, a nested dictionary and array, and a key and string
  // holding characters XML must escape (&, <, >).
  foundation::PropertyListDictionary info = {
      {"CFBundleIdentifier", PropertyListValue::string("com.example.widget")},
      {"NSExtension", PropertyListValue::dictionary(
                          {{"NSExtensionPointIdentifier",
                            PropertyListValue::string("com.apple.widgetkit-extension")}})},
      {"Languages", PropertyListValue::array(
                        {PropertyListValue::string("es"), PropertyListValue::string("en")})},
      {"Count", PropertyListValue::integer(42)},
      {"Ratio", PropertyListValue::floating(0.25)},
      {"Enabled", PropertyListValue::boolean(true)},
      {"Built", PropertyListValue::date(foundation::Date::fromSecondsSince1970(1741204800))},
      {"Blob", PropertyListValue::data(std::string("\x00\x01\xFF", 3))},
      {"Url & key", PropertyListValue::string("http://h/?a=1&b=<2>")},
  };
  ASSERT_TRUE(writePropertyList(info, (root_ / "Info.plist").string()));
  auto back = readPropertyList((root_ / "Info.plist").string());
  ASSERT_TRUE(back) << back.error().localizedDescription;
  EXPECT_EQ(*back, info);
  // The Bundle reads the same file into the same dictionary.
  EXPECT_EQ(Bundle::at(root_.string()).infoDictionary(), info);
}

TEST_F(BundleTest, UnreadableInfoPlistsAreErrorsButNotForTheBundle) {
  // A missing file, text that is not a property list, and a root that is an array are all errors.
  // The Bundle still builds, with an empty info dictionary.
  EXPECT_FALSE(readPropertyList((root_ / "none.plist").string()));
  write("Info.plist", "this is not a property list");
  EXPECT_FALSE(readPropertyList((root_ / "Info.plist").string()));
  write("Info.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>");
  EXPECT_FALSE(readPropertyList((root_ / "Info.plist").string())) << "the root must be a dict";
  EXPECT_TRUE(Bundle::at(root_.string()).infoDictionary().empty());
}

// Found by fuzzing: libplist's string getter aborts the process on a NUL inside a string.
TEST_F(BundleTest, InfoPlistStringHoldingANulByteIsReadUpToItInsteadOfAborting) {
  // The length 142 is passed so the string keeps its embedded NUL. The array holding a key element
  // must come back as a one-string array.
  write("Info.plist", std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                  "<key>ApiKey</key><string>a\0b</string>"
                                  "<key>Keys</key><array><key>k</key></array>"
                                  "</dict></plist>",
                                  142));
  auto info = readPropertyList((root_ / "Info.plist").string());
  ASSERT_TRUE(info) << info.error().localizedDescription;
  EXPECT_EQ(info->at("ApiKey"), PropertyListValue::string("a"));
  EXPECT_EQ(info->at("Keys"), PropertyListValue::array({PropertyListValue::string("k")}));
}

// Found by fuzzing: libplist's key getter asserts that a key's stored length is its text's, which
// a mangled binary property list breaks, and the process aborted. Keys are read through the XML
// writer instead: up to a NUL, with the characters XML escapes given back.
TEST_F(BundleTest, InfoPlistKeyHoldingANulByteIsReadUpToItInsteadOfAborting) {
  // {"Api\0Url": "x", "A & <b>": "y"}
  write("Info.plist",
        std::string("bplist00\xd2\x01\x02\x03\x04WApi\x00UrlWA & <b>QxQy\x08\x0d\x15\x1d\x1f"
                    "\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x05"
                    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x21",
                    70));
  // The first key comes back cut at its NUL as "Api", and the second with its escaped characters
  // restored.
  auto info = readPropertyList((root_ / "Info.plist").string());
  ASSERT_TRUE(info) << info.error().localizedDescription;
  EXPECT_EQ(*info,
            (foundation::PropertyListDictionary{{"Api", PropertyListValue::string("x")},
                                                {"A & <b>", PropertyListValue::string("y")}}));

  // The fuzzer's own input: a binary Info.plist whose keys are cut and mangled.
  static constexpr unsigned char kFound[] = {
      0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd8, 0x01, 0x03, 0x05, 0x07, 0x09, 0x0b,
      0x0d, 0x0f, 0x02, 0x04, 0x06, 0x08, 0x0a, 0x0c, 0x0e, 0x10, 0x5a, 0x41, 0x70, 0x69, 0x42,
      0x61, 0x73, 0x65, 0x18, 0x72, 0x6c, 0x5f, 0x10, 0x15, 0x68, 0x74, 0x74, 0x70, 0x3a, 0xfe,
      0xa1, 0xff, 0xff, 0xff, 0xff, 0xff, 0x07, 0x30, 0x2e, 0x31, 0x3a, 0x38, 0x37, 0x38, 0x37,
      0x56, 0x41, 0x70, 0x69, 0x4b, 0x65, 0x79, 0x50, 0x55, 0x43, 0x6f, 0x75, 0x6e, 0x74, 0x13,
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf9, 0x55, 0x00, 0x20, 0x74, 0x69, 0x6f, 0x22,
      0x3f, 0x00, 0x00, 0x00, 0x52, 0x4f, 0x6e, 0x09, 0x54, 0x57, 0x68, 0x65, 0x6e, 0x33, 0x41,
      0xc6, 0xbc, 0x7c, 0xec, 0x00, 0x00, 0x00, 0x55, 0x42, 0x79, 0x74, 0x65, 0x73, 0x44, 0x00,
      0x01, 0x02, 0x03, 0x54, 0x4c, 0x69, 0x73, 0x74, 0xa2, 0x11, 0x12, 0x51, 0xcc, 0xd0, 0x08,
      0x19, 0x24, 0x3c, 0x43, 0x44, 0x4a, 0x53, 0x59, 0x66, 0x61, 0x62, 0x67, 0x70, 0x76, 0x7b,
      0x60, 0x80, 0x83, 0x85, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x86,
  };
  // The bytes are written exactly as they stand.
  write("Info.plist", std::string(reinterpret_cast<const char*>(kFound), sizeof kFound));
  // Either result passes. The test only requires that reading returns.
  foundation::ignoreResult(readPropertyList((root_ / "Info.plist").string()),
                           "read or refused, never aborted");

  // Another: keys in UTF-16 holding a NUL, one of them at the start. Read, they end at the NUL,
  // so writing the dictionary and reading it again keeps every key.
  static constexpr unsigned char kFoundUtf16[] = {
      0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd8, 0x01, 0x03, 0x05, 0x07, 0x09, 0x0b,
      0x0d, 0x04, 0x06, 0x0e, 0x0c, 0x02, 0x0f, 0x0a, 0x08, 0x10, 0x5a, 0x47, 0x70, 0x69, 0x42,
      0x61, 0x73, 0x65, 0x18, 0x72, 0x6c, 0x5f, 0x10, 0x15, 0x68, 0x74, 0x74, 0x70, 0x3a, 0xfe,
      0xa1, 0xff, 0xff, 0xff, 0xff, 0xff, 0x07, 0x30, 0x2e, 0x31, 0x3a, 0x38, 0x37, 0x38, 0x37,
      0x56, 0x41, 0x70, 0x69, 0x4b, 0x65, 0x79, 0x50, 0x66, 0x00, 0x00, 0x00, 0x6e, 0x74, 0x13,
      0xff, 0xff, 0xff, 0xff, 0xff, 0x04, 0xff, 0xf9, 0x55, 0x00, 0x20, 0x74, 0x69, 0x6f, 0x22,
      0x3f, 0x00, 0x00, 0x00, 0x52, 0x4f, 0x6e, 0x09, 0x54, 0x57, 0x68, 0x65, 0x6e, 0x33, 0x41,
      0xc6, 0xbc, 0x7c, 0xec, 0x00, 0x00, 0x00, 0x55, 0x42, 0x79, 0x74, 0x65, 0x73, 0x44, 0x00,
      0x01, 0x02, 0x03, 0x54, 0x4c, 0x69, 0x73, 0x74, 0xa2, 0x11, 0x12, 0x51, 0xcc, 0xd0, 0x08,
      0x19, 0x24, 0x3c, 0x43, 0x44, 0x4a, 0x53, 0x59, 0x66, 0x61, 0x62, 0x67, 0x70, 0x76, 0x7b,
      0x60, 0x80, 0x85, 0x83, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x86,
  };
  write("Info.plist", std::string(reinterpret_cast<const char*>(kFoundUtf16), sizeof kFoundUtf16));
  auto read = readPropertyList((root_ / "Info.plist").string());
  ASSERT_TRUE(read);
  // Writing the read dictionary and reading it back must both succeed.
  ASSERT_TRUE(writePropertyList(*read, (root_ / "Again.plist").string()));
  auto again = readPropertyList((root_ / "Again.plist").string());
  ASSERT_TRUE(again);
  // Equal sizes show that no key was lost or merged with another on the second pass.
  EXPECT_EQ(again->size(), read->size());
}

// Found by fuzzing: a date libplist cannot hold overflowed its 32-bit seconds when written.
TEST_F(BundleTest, InfoPlistDateOutsideWhatThePlistCanHoldIsRefusedNotOverflowed) {
  const std::string path = (root_ / "Info.plist").string();
  // Each of these dates is refused on write even though it sits inside an array, below the top
  // level.
  for (double seconds : {-1.5e9, 3.5e9, 1e300}) {
    foundation::PropertyListDictionary info = {
        {"Built", PropertyListValue::array(
                      {PropertyListValue::date(foundation::Date::fromSecondsSince1970(seconds))})}};
    EXPECT_FALSE(writePropertyList(info, path)) << seconds;
  }
  // Inside the range (XML keeps whole seconds).
  foundation::PropertyListDictionary info = {
      {"Built", PropertyListValue::date(foundation::Date::fromSecondsSince1970(3e9))}};
  // 3e9 seconds is accepted, so the upper limit lies between 3e9 and 3.5e9. It reads back equal
  // because it has no fractional seconds.
  ASSERT_TRUE(writePropertyList(info, path));
  EXPECT_EQ(*readPropertyList(path), info);
}

// Lookup order: the region's table (pt-BR), then the language's (fr for fr_CA, pt for pt_PT), then
// Spanish, then the key itself. The English table does not parse, so en_US falls back to Spanish.
// An empty locale also gets Spanish, and keys no table has, such as "%lld", come back unchanged.
TEST_F(BundleTest, LocalizedStringFallsBackToSpanishThenTheKey) {
  write("es.lproj/Localizable.strings", R"("HELLO" = "Hola"; "ONLY_ES" = "Solo";)");
  write("fr.lproj/Localizable.strings", R"("HELLO" = "Bonjour";)");
  write("pt.lproj/Localizable.strings", R"("HELLO" = "Olá";)");
  write("pt-BR.lproj/Localizable.strings", R"("HELLO" = "Oi";)");
  write("en.lproj/Localizable.strings", R"("HELLO" = "broken)");  // does not parse: left out
  Bundle b = Bundle::at(root_.string());
  const struct {
    const char* locale;
    const char* key;
    const char* expected;
  } cases[] = {
      {"fr_FR", "HELLO", "Bonjour"},   {"fr_CA", "HELLO", "Bonjour"}, {"pt_PT", "HELLO", "Olá"},
      {"pt_BR", "HELLO", "Oi"},        {"fr_FR", "ONLY_ES", "Solo"},  {"de_DE", "HELLO", "Hola"},
      {"en_US", "HELLO", "Hola"},      {"", "HELLO", "Hola"},         {"es_MX", "%lld", "%lld"},
      {"fr_FR", "NOWHERE", "NOWHERE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(b.localizedString(c.key, Locale::named(c.locale)), c.expected)
        << c.locale << " " << c.key;
  }
}

// Tables are read on the first lookup; threads that look up at once, on a bundle and its copy,
// all see them read once and whole.
TEST_F(BundleTest, FirstLookupsFromSeveralThreadsSeeTheWholeTables) {
  // Each thread needs two tables: French for HELLO and the Spanish fallback for ONLY_ES.
  write("es.lproj/Localizable.strings", R"("HELLO" = "Hola"; "ONLY_ES" = "Solo";)");
  write("fr.lproj/Localizable.strings", R"("HELLO" = "Bonjour";)");
  const Bundle b = Bundle::at(root_.string());
  // The copy is made before any lookup, so neither bundle has read its tables yet. Even threads
  // use b and odd threads use the copy.
  const Bundle copy = b;
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      const Bundle& which = i % 2 ? copy : b;
      seen[i] = which.localizedString("HELLO", Locale::named("fr_FR")) + " " +
                which.localizedString("ONLY_ES", Locale::named("fr_FR"));
    });
  }
  for (auto& t : threads) t.join();
  // Every thread must see both the French value and the Spanish fallback. A table seen half read
  // would miss one of them.
  for (const std::string& s : seen) EXPECT_EQ(s, "Bonjour Solo");
}

// An exact scale wins. Otherwise the nearest rendition is used, and "both" at scale 2 takes @3x
// over the 1x file. "hi" has no 1x file, so scale 1 gets @2x. Names that climb out of Assets,
// empty names and unknown names give nothing.
TEST_F(BundleTest, ImagePathPicksTheNearestRendition) {
  write("Assets/both.png", "x");
  write("Assets/both@3x.png", "x");
  write("Assets/hi@2x.png", "x");
  write("Assets/hi@3x.png", "x");
  Bundle b = Bundle::at(root_.string());
  const auto assets = root_ / "Assets";
  const struct {
    const char* name;
    int scale;
    std::optional<fs::path> expected;
  } cases[] = {
      {"both", 1, assets / "both.png"},    {"both", 3, assets / "both@3x.png"},
      {"both", 2, assets / "both@3x.png"}, {"hi", 1, assets / "hi@2x.png"},
      {"hi", 3, assets / "hi@3x.png"},     {"none", 1, std::nullopt},
      {"../Assets/both", 1, std::nullopt}, {"", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    auto path = b.imagePath(c.name, c.scale);
    if (c.expected) {
      ASSERT_TRUE(path) << c.name << "@" << c.scale;
      EXPECT_EQ(fs::path(*path), *c.expected);
    } else {
      EXPECT_FALSE(path) << c.name;
    }
  }
}

// Of the ten listed strings and one integer, only the two plain relative paths to real files come
// back, in listed order. Folders, missing files, paths with "." or "..", absolute paths, empty
// names, a trailing slash and non-strings are all dropped.
TEST_F(BundleTest, AppFontsAreTheListedFilesInsideTheBundle) {
  write("SentientVariable.ttf", "font");
  write("Fonts/Other.otf", "font");
  write("Fonts/Folder.ttf/inside", "a folder, not a file");
  foundation::PropertyListArray listed;
  for (const char* entry : {"SentientVariable.ttf", "Fonts/Other.otf", "Missing.ttf",
                            "Fonts/Folder.ttf", "Fonts/../SentientVariable.ttf", "../x.ttf",
                            "/etc/passwd", "", "Fonts/", "./SentientVariable.ttf"}) {
    listed.push_back(PropertyListValue::string(entry));
  }
  listed.push_back(PropertyListValue::integer(7));
  ASSERT_TRUE(writePropertyList({{"UIAppFonts", PropertyListValue::array(listed)}},
                                (root_ / "Info.plist").string()));
  EXPECT_EQ(Bundle::at(root_.string()).appFontPaths(),
            (std::vector<std::string>{(root_ / "SentientVariable.ttf").string(),
                                      (root_ / "Fonts/Other.otf").string()}));

  // A UIAppFonts value that is not an array gives no fonts at all.
  ASSERT_TRUE(writePropertyList({{"UIAppFonts", PropertyListValue::string("Other.otf")}},
                                (root_ / "Info.plist").string()));
  EXPECT_TRUE(Bundle::at(root_.string()).appFontPaths().empty()) << "not an array";
}

// The name and extension are joined into one path. A folder with that name does not count, and
// ".." in either the name or the extension is refused.
TEST_F(BundleTest, PathForResourceStaysInsideTheBundle) {
  write("main.jsbundle", "console.log(1)");
  fs::create_directories(root_ / "folder.jsbundle");
  Bundle b = Bundle::at(root_.string());
  EXPECT_EQ(b.pathForResource("main", "jsbundle"), (root_ / "main.jsbundle").string());
  EXPECT_FALSE(b.pathForResource("main", "js"));
  EXPECT_FALSE(b.pathForResource("folder", "jsbundle")) << "folders are not files";
  EXPECT_FALSE(b.pathForResource("../etc/passwd", ""));
  EXPECT_FALSE(b.pathForResource("main", "/../../x"));
}

#ifdef PEBBLENOOK_APPEX_DIR
// The extension bundle as the build lays it out.
TEST(ExtensionBundle, InfoPlistTablesAndPictures) {
  // The macro is defined by the build only when the built extension directory is available, so
  // this test is compiled only then.
  Bundle b = Bundle::at(PEBBLENOOK_APPEX_DIR);
  const auto& info = b.infoDictionary();
  ASSERT_TRUE(info.count("CFBundleIdentifier"));
  EXPECT_EQ(*info.at("CFBundleIdentifier").asString(), "com.calmora.calmorapp.Pebblenook");
  const auto* ext = info.at("NSExtension").asDictionary();
  ASSERT_TRUE(ext);
  EXPECT_EQ(*ext->at("NSExtensionPointIdentifier").asString(), "com.apple.widgetkit-extension");
  // These keys must exist and hold strings. Their values are not checked.
  ASSERT_TRUE(info.count("ApiBaseUrl") && info.at("ApiBaseUrl").asString());
  ASSERT_TRUE(info.count("ApiKey") && info.at("ApiKey").asString());

  // Every key must be present in each of the four language tables.
  std::vector<std::string> keys = {"STREAK_WIDGET_TITLE",
                                   "STREAK_WIDGET_DESC",
                                   "AFFIRMATION_WIDGET_TITLE",
                                   "AFFIRMATION_WIDGET_DESC",
                                   "AFFIRMATION_PLACEHOLDER_NO_UID",
                                   "CHECKIN_TITLE",
                                   "CHECKIN_WIDGET_TITLE",
                                   "CHECKIN_WIDGET_DESC",
                                   "BINNACLE_WIDGET_TITLE",
                                   "BINNACLE_WIDGET_DESC",
                                   "TODAY_LABEL",
                                   "YESTERDAY_LABEL",
                                   "Cargando ánimo..."};
  for (const char* slot :
       {"00_08", "08_10", "10_12", "12_14", "14_16", "16_18", "18_20", "20_22", "22_24"}) {
    keys.push_back(std::string("STREAK_TEXT_") + slot);
  }
  for (int i = 1; i <= 4; ++i) keys.push_back("STREAK_FAIL_MESSAGE_" + std::to_string(i));
  for (const char* lang : {"es", "en", "pt", "fr"}) {
    // Each file is read and parsed directly with parseStringsFile. A table that fails to parse
    // then fails here, instead of being skipped by the Bundle and silently falling back to
    // Spanish.
    std::ifstream in(std::string(PEBBLENOOK_APPEX_DIR) + "/" + lang + ".lproj/Localizable.strings");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto table = parseStringsFile(text);
    ASSERT_TRUE(table) << lang;
    for (const auto& key : keys) EXPECT_TRUE(table->count(key)) << lang << " lacks " << key;
    // "%lld" must be in no table, so the count is shown through the plain fallback to the key
    // itself.
    EXPECT_FALSE(table->count("%lld")) << "the count is shown as its digits";
  }
  // The French table spells its apostrophes with \U escapes.
  EXPECT_EQ(b.localizedString("STREAK_FAIL_MESSAGE_1", Locale::named("fr_FR")),
            "Une nouvelle s\u00e9rie\ncommence aujourd\u2019hui");

  std::vector<std::string> pictures = {"flame",
                                       "flameEnd",
                                       "affirmationRed",
                                       "affirmationYellow",
                                       "affirmationBlue",
                                       "veryBad",
                                       "bad",
                                       "neutral",
                                       "well",
                                       "veryWell",
                                       "emptyDay",
                                       "emptyDayDark"};
  for (int i = 1; i <= 5; ++i) pictures.push_back("streakBg_success" + std::to_string(i));
  for (int i = 1; i <= 4; ++i) pictures.push_back("streakBg_fail" + std::to_string(i));
  for (const char* t : {"dawn", "morning", "midday", "afternoon", "lateAfternoon", "evening",
                        "dusk", "night", "lateNight"}) {
    pictures.push_back(std::string("streakBg_") + t);
  }
  // Each picture must have a file at every scale, ending exactly in its own suffix, so a
  // nearest-rendition fallback does not pass.
  for (const auto& name : pictures) {
    for (int scale : {1, 2, 3}) {
      auto path = b.imagePath(name, scale);
      ASSERT_TRUE(path) << name;
      const std::string suffix = scale == 1 ? ".png" : "@" + std::to_string(scale) + "x.png";
      EXPECT_TRUE(path->ends_with(name + suffix)) << *path;
    }
  }
}
#endif

}  // namespace
}  // namespace bundle
