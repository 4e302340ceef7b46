#include <glib-object.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <pango/pangofc-fontmap.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"
#include "swiftui/font_library.h"
#include "swiftui/pango_text.h"
#include "swiftui/text_measurer.h"

namespace swiftui {
namespace {

TEST(FixedAdvanceMeasurer, SplitsAWordWiderThanTheLine) {
  FixedAdvanceTextMeasurer m;
  TextStyle style{Font::system(10)};
  TextMeasurement r = m.measure("abcdefghij", style, 20, kInfinity);
  EXPECT_EQ(r.lineCount, 3);  // 4 + 4 + 2 characters of 5 points
  EXPECT_EQ(r.size, (Size{20, 37.5}));
  EXPECT_FALSE(r.truncated);
  // UTF-8: "días" is four characters, not five bytes.
  EXPECT_EQ(m.measure("días", style, kInfinity, kInfinity).size.width, 20);
}

// The extension bundle's custom font beside the system font, as the extension draws.
const FontLibrary& bundleFonts() {
  static const FontLibrary fonts({std::string(PEBBLENOOK_APPEX_DIR) + "/SentientVariable.ttf"});
  return fonts;
}

class PangoMeasurerTest : public ::testing::Test {
 protected:
  PangoTextMeasurer m{&bundleFonts()};
  const std::string kSentence = "Yo sé que cualquiera sería afortunado de tener mi amistad.";
};

TEST_F(PangoMeasurerTest, OneLineHasTheFontsLineHeight) {
  TextMeasurement r = m.measure("Hoy", {Font::system(14)}, kInfinity, kInfinity);
  EXPECT_EQ(r.lineCount, 1);
  EXPECT_GT(r.size.width, 10);
  EXPECT_GT(r.size.height, 14 * 1.0);
  EXPECT_LT(r.size.height, 14 * 1.5);
}

TEST_F(PangoMeasurerTest, WrapsToTheWidthAndCutsToTheHeight) {
  TextStyle style{Font::custom("Sentient Variable", 24), -0.72, TextAlignment::kCenter};
  TextMeasurement wide = m.measure(kSentence, style, kInfinity, kInfinity);
  TextMeasurement wrapped = m.measure(kSentence, style, 200, kInfinity);
  EXPECT_EQ(wide.lineCount, 1);
  EXPECT_GE(wrapped.lineCount, 3);
  EXPECT_LE(wrapped.size.width, 200);
  EXPECT_NEAR(wrapped.size.height, wide.size.height * wrapped.lineCount, 1);

  // Two lines' worth of height: two lines kept, the second ends in an ellipsis.
  TextMeasurement cut = m.measure(kSentence, style, 200, wide.size.height * 2.5);
  EXPECT_EQ(cut.lineCount, 2);
  EXPECT_TRUE(cut.truncated);
  // Less than one line still shows the first.
  EXPECT_EQ(m.measure(kSentence, style, 200, 1).lineCount, 1);
}

TEST_F(PangoMeasurerTest, ALineBreakCutByTheHeightCountsAsTruncated) {
  // Pango drops the paragraph after a line break without an ellipsis; it is cut all the same.
  TextStyle style{Font::system(14, FontWeight::kSemibold), -0.48, TextAlignment::kCenter};
  TextMeasurement whole = m.measure("A moment for you\nthis morning", style, 150, kInfinity);
  ASSERT_EQ(whole.lineCount, 2);
  EXPECT_FALSE(whole.truncated);
  TextMeasurement cut =
      m.measure("A moment for you\nthis morning", style, 150, whole.size.height / 2);
  EXPECT_EQ(cut.lineCount, 1);
  EXPECT_TRUE(cut.truncated);
}

TEST_F(PangoMeasurerTest, RemeasuringAtTheMeasuredWidthKeepsTheLines) {
  // The renderer draws a text in the frame its measurement chose; the breaks must not move.
  TextStyle style{Font::system(14, FontWeight::kSemibold), -0.48, TextAlignment::kCenter};
  for (double width : {60.0, 97.0, 133.5, 170.0}) {
    TextMeasurement first = m.measure(kSentence, style, width, kInfinity);
    TextMeasurement again = m.measure(kSentence, style, first.size.width, kInfinity);
    EXPECT_EQ(again.lineCount, first.lineCount) << width;
  }
}

TEST_F(PangoMeasurerTest, WeightTrackingAndFamilyChangeTheWidth) {
  const double regular = m.measure("12345", {Font::system(36)}, kInfinity, kInfinity).size.width;
  const double bold =
      m.measure("12345", {Font::system(36, FontWeight::kBold)}, kInfinity, kInfinity).size.width;
  const double tight = m.measure("12345", {Font::system(36), -1}, kInfinity, kInfinity).size.width;
  EXPECT_GT(bold, regular);
  EXPECT_NEAR(regular - tight, 4, 0.5);  // one point less between each two of five digits
  const double serif =
      m.measure(kSentence, {Font::custom("Sentient Variable", 24)}, kInfinity, kInfinity)
          .size.width;
  const double sans = m.measure(kSentence, {Font::system(24)}, kInfinity, kInfinity).size.width;
  EXPECT_NE(serif, sans);
  EXPECT_EQ(m.measure("", {Font::system(12)}, kInfinity, kInfinity).size.width, 0);
}

TEST(PangoFamilies, CustomFontFallsBackToTheSystemStandIn) {
  EXPECT_EQ(pangoFamilyFor(Font::system(12)), "Inter, sans-serif");
  EXPECT_EQ(pangoFamilyFor(Font::custom("Sentient Variable", 24)),
            "Sentient Variable, Inter, sans-serif");
  EXPECT_EQ(pangoFamilyFor(Font::custom("Nope", 24)), "Nope, Inter, sans-serif");
}

// A custom font is drawn only when a bundle registered it; any other family, installed on the
// machine or not, is drawn in the system font, since the library sees no other fonts.
TEST(FontLibraries, OnlyTheSystemFontAndRegisteredFontsAreDrawn) {
  const std::string sentence = "Yo sé que cualquiera sería afortunado de tener mi amistad.";
  auto width = [&](const FontLibrary& fonts, const Font& font) {
    return PangoTextMeasurer(&fonts).measure(sentence, {font}, kInfinity, kInfinity).size.width;
  };
  const FontLibrary systemOnly;
  EXPECT_TRUE(systemOnly.appFamilies().empty());
  const double system = width(systemOnly, Font::system(24));
  static const struct {
    const char* family;
    bool registered;  // drawn in its own face with the bundle's fonts
  } cases[] = {
      {"Sentient Variable", true},
      {"Caladea", false},       // the machine has it; the library does not
      {"DejaVu Serif", false},  // likewise
      {"Nope", false},
  };
  for (const auto& c : cases) {
    const Font font = Font::custom(c.family, 24);
    EXPECT_EQ(width(systemOnly, font), system) << c.family;
    if (c.registered) {
      EXPECT_NE(width(bundleFonts(), font), system) << c.family;
    } else {
      EXPECT_EQ(width(bundleFonts(), font), system) << c.family;
    }
  }
  EXPECT_EQ(bundleFonts().appFamilies(), std::vector<std::string>{"Sentient Variable"});
}

TEST(FontLibraries, AFileThatIsNotAFontIsLeftOut) {
  testsupport::TempDir dir;
  const std::string notAFont = dir.path() + "/Broken.ttf";
  std::ofstream(notAFont) << "not a font";
  const FontLibrary fonts({notAFont, dir.path() + "/Missing.ttf"});
  EXPECT_TRUE(fonts.appFamilies().empty());
  PangoTextMeasurer m(&fonts);
  EXPECT_GT(m.measure("Hoy", {Font::custom("Broken", 14)}, kInfinity, kInfinity).size.width, 0);
}

// Found by LeakSanitizer: Pango's font map kept its fontconfig configuration when it was
// finalized, so every library that was gone (an extension's renderer per drawing) left all its
// fonts' patterns behind, some 30 KB a library.
TEST(FontLibraries, ALibraryThatIsGoneLeavesNoFontsInMemory) {
  const std::vector<std::string> appFonts{std::string(PEBBLENOOK_APPEX_DIR) +
                                          "/SentientVariable.ttf"};
  auto drawOnce = [&] {
    const FontLibrary fonts(appFonts);
    PangoTextMeasurer(&fonts).measure("Hoy", {Font::custom("Sentient Variable", 14)}, kInfinity,
                                      kInfinity);
  };
  for (int i = 0; i < 3; ++i) drawOnce();  // Pango's and cairo's own caches, filled once
  const auto before = static_cast<long long>(mallinfo2().uordblks);
  constexpr long long kLibraries = 20;
  for (long long i = 0; i < kLibraries; ++i) drawOnce();
  const long long grown = static_cast<long long>(mallinfo2().uordblks) - before;  // may shrink
  // A library that stays behind is over 40 KB; what remains of a gone one is under 1 KB.
  EXPECT_LT(grown, kLibraries * 10 * 1024) << "the heap grew by " << grown << " bytes";
}

// Pango sorts the fonts for each new pattern on a thread of the font map's own, and each task
// holds the map, its configuration and their fonts until it ends, working in the map's caches.
// A library went without waiting for that work, so on a busy machine a process could end with
// the fonts still held (found by LeakSanitizer under load); and one that emptied the caches
// while a task still worked in them crashed that task (a division by zero in a freed table, about
// one run in fifty under load). Here the test holds the map as such a task would.
TEST(FontLibraries, ALibraryWaitsForWorkStillHoldingItsFontsBeforeItGoes) {
  std::atomic<bool> letGo{false};
  std::atomic<bool> configurationKeptWhileHeld{false};
  std::thread task;
  {
    const FontLibrary fonts;
    PangoFontMap* map = fonts.fontMap();
    g_object_ref(map);
    task = std::thread([map, &letGo, &configurationKeptWhileHeld] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      configurationKeptWhileHeld = pango_fc_font_map_get_config(PANGO_FC_FONT_MAP(map)) != nullptr;
      letGo = true;
      g_object_unref(map);
    });
  }
  EXPECT_TRUE(letGo) << "the library went while its font map was still in use";
  EXPECT_TRUE(configurationKeptWhileHeld)
      << "the library emptied the font map's caches while a task still held it";
  task.join();
}

}  // namespace
}  // namespace swiftui
