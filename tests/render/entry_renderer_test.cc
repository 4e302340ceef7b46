// The extension's entry renderer in process: it writes the picture and the dump together or
// not at all, refuses what the device should never have sent, and finds pictures and texts in
// the extension bundle.
#include "widgetkit/entry_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render_test_support.h"
#include "support/temp_dir.h"
#include "swiftui/view.h"
#include "test_environment.h"
#include "widgetkit/home_screen.h"
#include "widgets/streak/streak_view.h"

namespace {

using foundation::Json;
using render_test::filesIn;

// Builds one StreakEntry and serves both its JSON and a view made from it, so the dump and the
// picture describe the same entry. The lambda captures the entry by value, so the view can still
// be built after this function returns. The count 12 and the two image names are what
// WritesThePictureAndTheDumpAndNothingElse expects to find in the dump.
widgetkit::ServedEntry streakEntry() {
  widgets::StreakEntry entry{
      .date = foundation::Date{1741204800},
      .displayStreakCount = 12,
      .backgroundImageName = "streakBg_night",
      .displayType = widgets::StreakDisplayType::successCounter,
      .failMessageKey = std::nullopt,
      .timeBasedMessageKey = "STREAK_TEXT_20_22",
      .showTimeBasedText = true,
      .flameImageName = "flameEnd",
  };
  return {entry.date, toJson(entry), [entry] {
            return widgets::StreakWidgetEntryView{entry, /*applyNegativePadding=*/true}.body();
          }};
}

// Each test gets a fresh temporary folder, so filesIn(dir.path()) lists only what the renderer
// wrote. The renderer is made with a function returning BUILD_APPEX_PATH, the bundle where it
// looks up pictures and texts.
class EntryRendererTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  widgetkit_test::TestEnvironment test;
  widgetkit::EntryRenderer render = widgetkit::makeEntryRenderer([] { return BUILD_APPEX_PATH; });

  // A 170 x 170 point streak widget at scale 2, which gives the 340-pixel width checked below. The
  // picture and the dump both go into the test's own folder.
  widgetkit::RenderRequest request() {
    widgetkit::RenderRequest r;
    r.kind = "StreakWidget";
    r.size = {170, 170};
    r.scale = 2;
    r.pngPath = dir / "streak.png";
    r.layoutPath = dir / "streak.json";
    return r;
  }
};

TEST_F(EntryRendererTest, WritesThePictureAndTheDumpAndNothingElse) {
  // The message key's text comes from the test's string table, so the dump's second Text can be
  // matched against it.
  test.strings["STREAK_TEXT_20_22"] = "Keep it going";
  auto reply = render(request(), streakEntry(), test.env);
  ASSERT_TRUE(reply) << reply.error().localizedDescription;
  EXPECT_EQ((*reply)["pixelWidth"], 340);
  EXPECT_EQ((*reply)["hasView"], true);
  // The names are sorted so the check does not depend on the order the directory lists them in.
  auto names = filesIn(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"streak.json", "streak.png"}));  // no staging left

  Json dump = Json::parse(render_test::readFile(dir / "streak.json"));
  std::vector<std::string> pictures;
  for (const Json& image : render_test::nodesOfKind(dump, "Image")) {
    pictures.push_back(image["name"]);
    EXPECT_FALSE(image.contains("missing")) << image.dump();  // found in the bundle's catalogue
  }
  // The order matters: the background image comes first and the flame second.
  EXPECT_EQ(pictures, (std::vector<std::string>{"streakBg_night", "flameEnd"}));
  std::vector<std::string> texts;
  for (const Json& text : render_test::nodesOfKind(dump, "Text")) texts.push_back(text["text"]);
  EXPECT_EQ(texts, (std::vector<std::string>{"12", "Keep it going"}));  // from the string table
}

TEST_F(EntryRendererTest, ADumpThatCannotBeWrittenLeavesNoPictureEither) {
  widgetkit::RenderRequest r = request();
  // Only the dump's folder is missing; the picture's path is valid. The renderer must fail, name
  // that folder in its error, and leave no picture behind.
  r.layoutPath = dir / "no-such-folder/streak.json";
  auto reply = render(r, streakEntry(), test.env);
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().localizedDescription.find("no-such-folder"), std::string::npos);
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

// Each case changes one of scale, width or height in an otherwise valid request. Scales 0, 4 and
// 1.5 are refused, as are sizes that are zero, negative, NaN or infinite. The shared folder is
// checked after every case, so any one case that writes a file fails.
TEST_F(EntryRendererTest, RefusesWhatTheDeviceShouldNotHaveAsked) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    const char* what;
    double scale;
    double width;
    double height;
  } cases[] = {
      {"scale 0", 0, 170, 170},
      {"scale 4", 4, 170, 170},
      {"scale 1.5", 1.5, 170, 170},
      {"width 0", 3, 0, 170},
      {"negative height", 3, 170, -1},
      {"width NaN", 3, nan, 170},
      {"infinite height", 3, 170, std::numeric_limits<double>::infinity()},
  };
  for (const auto& c : cases) {
    widgetkit::RenderRequest r = request();
    r.scale = c.scale;
    r.size = {c.width, c.height};
    EXPECT_FALSE(render(r, streakEntry(), test.env)) << c.what;
    EXPECT_TRUE(filesIn(dir.path()).empty()) << c.what;
  }
}

TEST_F(EntryRendererTest, AMissingBundleIsAnErrorNotABlankPicture) {
  // The bundle locator points to a path that does not exist; the error must name it, and nothing
  // may be written.
  auto renderWithout = widgetkit::makeEntryRenderer([this] { return dir / "Nowhere.appex"; });
  auto reply = renderWithout(request(), streakEntry(), test.env);
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().localizedDescription.find("Nowhere.appex"), std::string::npos);
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST_F(EntryRendererTest, AnEntryWithoutAViewShowsThePlainWidgetBackground) {
  // An entry with an empty JSON object and no view function. It must still render, report hasView
  // false and fill the picture with the system widget background for each appearance.
  widgetkit::ServedEntry bare{foundation::Date{1741204800}, Json::object(), {}};
  for (auto appearance : {device::Appearance::kLight, device::Appearance::kDark}) {
    test.env.appearance = appearance;
    auto reply = render(request(), bare, test.env);
    ASSERT_TRUE(reply) << reply.error().localizedDescription;
    EXPECT_EQ((*reply)["hasView"], false);
    const auto scheme = appearance == device::Appearance::kDark ? swiftui::ColorScheme::kDark
                                                                : swiftui::ColorScheme::kLight;
    const swiftui::Color c = widgetkit::systemWidgetBackground(scheme);
    // Packs the expected colour as 0xAARRGGBB like pixelAt returns it: alpha 0xFF, and each
    // channel scaled from 0..1 to 0..255 and rounded. For example, a channel of 0.5 gives
    // lround(127.5) = 128 = 0x80. The pixel is fully opaque, so premultiplication leaves the
    // channels unchanged.
    const uint32_t expected = 0xFF000000u | (uint32_t(std::lround(c.red * 255)) << 16) |
                              (uint32_t(std::lround(c.green * 255)) << 8) |
                              uint32_t(std::lround(c.blue * 255));
    // (170, 170) is the centre of the 340 x 340 picture at scale 2.
    EXPECT_EQ(render_test::pixelAt(dir / "streak.png", 170, 170), expected);
  }
}

}  // namespace
