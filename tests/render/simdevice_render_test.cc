// `simdevice widget render` end to end in a temporary container: picture sizes for families,
// devices, sizes and scales; the streak entry in the layout dump; the content margins by OS
// version; the appearance; and bad command lines that must exit non-zero and write nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "bundle/bundle.h"
#include "render_test_support.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using foundation::Json;
using render_test::filesIn;
using render_test::PixelSize;

// The defaults suite where writeStreak stores the record under the key streakData, for the streak
// widget to read.
constexpr const char* kSuite = "group.com.calmora.calmorapp.widgets";
constexpr const char* kStreakOfSeven = R"({"count":7,"timestamp":1741168800})";  // 5 Mar 10:00Z

// Each test drives the simdevice binary against a container inside its own temporary folder. SetUp
// creates outDir so that --png paths have an existing folder, and so the bad-command test can
// check that the folder stays empty.
class SimdeviceRenderTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(outDir); }

  testsupport::TempDir dir;
  std::string container = dir / "device";
  std::string outDir = dir / "out";
  std::string png = outDir + "/widget.png";
  std::string layout = outDir + "/widget.json";

  // Puts the binary path and --container before the given arguments, so every command uses only
  // this test's container.
  testsupport::ProcessResult simdevice(std::vector<std::string> args) {
    std::vector<std::string> argv = {SIMDEVICE_PATH, "--container", container};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runProcess(argv);
  }

  // Stores a streak record through `defaults write`, and stops the test at once if that command
  // fails.
  void writeStreak(const std::string& record) {
    auto r = simdevice({"defaults", "write", kSuite, "streakData", "-data-string", record});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  Json dump() { return Json::parse(render_test::readFile(layout)); }
};

// Takes the first list by value and appends the second; used to build argument lists from parts.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each case gives global options, render options and the expected pixel size. Examples from the
// cases: 170 points at the default device's 3x gives 510, 148 at 2x gives 296, and --width 200
// --height 100 at scale 2 gives 400 x 200. A medium snapshot at 2x is 728 x 340, so 364 x 170
// points.
TEST_F(SimdeviceRenderTest, PictureIsTheWidgetSizeTimesTheScaleCutToTheRoundedShape) {
  const struct {
    std::vector<std::string> device;  // global options
    std::vector<std::string> render;  // after `widget render`
    PixelSize pixels;
  } cases[] = {
      {{}, {"StreakWidget"}, {510, 510}},                           // 170 x 170 at the device's 3x
      {{"--device", "iphone-se-2"}, {"StreakWidget"}, {296, 296}},  // 148 at 2x
      {{"--device", "iphone-13"}, {"Checkin", "--placeholder"}, {1014, 474}},
      {{}, {"StreakWidget", "--scale", "1"}, {170, 170}},
      {{}, {"Checkin", "--snapshot", "--family", "medium", "--scale", "2"}, {728, 340}},
      {{}, {"StreakWidget", "--width", "200", "--height", "100", "--scale", "2"}, {400, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.render));
    // The previous case's picture is removed first, so a stale file cannot pass the size check.
    std::filesystem::remove(png);
    auto r =
        simdevice(concat(concat(c.device, {"widget", "render"}), concat(c.render, {"--png", png})));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(render_test::pngSize(png), c.pixels);
    // The top byte is alpha. The corner pixel is transparent because the picture is cut to the
    // rounded shape, and the centre pixel is fully opaque.
    EXPECT_EQ(render_test::pixelAt(png, 0, 0) >> 24, 0u);  // outside the rounded corner
    EXPECT_EQ(render_test::pixelAt(png, c.pixels.width / 2, c.pixels.height / 2) >> 24, 0xFFu);
  }
}

// Each case gives a record (or none), the time and locale, and what the dump must then show: the
// background by prefix, the flame name, the count text, and the message key by prefix, or no
// message line.
TEST_F(SimdeviceRenderTest, LayoutDumpShowsTheStreakEntryInTheDeviceLanguage) {
  const auto strings = bundle::Bundle::at(BUILD_APPEX_PATH);
  const struct {
    const char* state;
    const char* record;  // nullptr: no record
    const char* now;
    const char* locale;
    const char* background;  // prefix
    const char* flame;
    const char* count;
    const char* messageKey;  // prefix; nullptr: no line under the count
  } cases[] = {
      {"maintained today", kStreakOfSeven, "2025-03-05T12:00:00Z", "es_ES", "streakBg_success",
       "flame", "7", nullptr},
      {"active yesterday, morning", kStreakOfSeven, "2025-03-06T10:00:00Z", "es_ES",
       "streakBg_midday", "flame", "7", "STREAK_TEXT_10_12"},
      {"active yesterday, after 20:00", kStreakOfSeven, "2025-03-06T20:30:00Z", "en_US",
       "streakBg_night", "flameEnd", "7", "STREAK_TEXT_20_22"},
      {"initial", nullptr, "2025-03-06T10:00:00Z", "fr_FR", "streakBg_midday", "flame", "0",
       "STREAK_TEXT_10_12"},
      {"broken", kStreakOfSeven, "2025-03-09T10:00:00Z", "es_ES", "streakBg_fail", "flame", "0",
       "STREAK_FAIL_MESSAGE_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    // The container is cleared for every case, so a record from an earlier case cannot carry over.
    // The "initial" case writes no record and expects a count of "0".
    std::filesystem::remove_all(container);
    if (c.record) writeStreak(c.record);
    auto r = simdevice({"--now", c.now, "--tz", "Europe/Madrid", "--locale", c.locale, "widget",
                        "render", "StreakWidget", "--png", png, "--layout", layout});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json d = dump();

    auto images = render_test::nodesOfKind(d, "Image");
    ASSERT_EQ(images.size(), 2u);
    // rfind(prefix, 0) == 0 is a starts-with test, because background names are checked only by
    // their prefix.
    EXPECT_EQ(images[0]["name"].get<std::string>().rfind(c.background, 0), 0u) << images[0];
    EXPECT_EQ(images[1]["name"], c.flame);
    for (const Json& image : images) EXPECT_FALSE(image.contains("missing")) << image;

    auto texts = render_test::nodesOfKind(d, "Text");
    ASSERT_EQ(texts.size(), c.messageKey ? 2u : 1u);
    EXPECT_EQ(texts[0]["text"], c.count);
    EXPECT_EQ(texts[0]["font"]["size"], 36);
    EXPECT_EQ(texts[0]["font"]["weight"], "bold");
    EXPECT_EQ(texts[0]["color"], "#FFFFFF");
    if (!c.messageKey) continue;
    const std::string key = texts[1]["key"];
    EXPECT_EQ(key.rfind(c.messageKey, 0), 0u) << key;
    // The message must be the bundle's own translation of its key in the case's locale, and must
    // differ from the key itself, so a text that falls back to showing its key fails.
    EXPECT_EQ(texts[1]["text"], strings.localizedString(key, foundation::Locale::named(c.locale)));
    EXPECT_NE(texts[1]["text"], key);
    EXPECT_EQ(texts[1]["font"]["size"], 14);
    EXPECT_EQ(texts[1]["font"]["weight"], "semibold");
  }
}

TEST_F(SimdeviceRenderTest, BackgroundCoversTheWidgetWithAndWithoutContentMargins) {
  // From iOS 17 the system keeps 16 points around the content and the view pulls its background
  // out by 19; before, there are no margins and no pull.
  const struct {
    const char* os;
    double margin;
    double x, y, width, height;  // the background picture
  } cases[] = {
      {"17.0", 16, -3, -3, 176, 176},
      {"18.2", 16, -3, -3, 176, 176},
      {"16.4", 0, 0, 0, 170, 170},
  };
  // The record is written once and shared by all cases; only the OS version changes.
  writeStreak(kStreakOfSeven);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.os);
    auto r = simdevice({"--now", "2025-03-06T10:00:00Z", "--os-version", c.os, "widget", "render",
                        "StreakWidget", "--png", png, "--layout", layout, "--out", dir / "r.json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json result = Json::parse(render_test::readFile(dir / "r.json"));
    EXPECT_EQ(result["contentMargins"]["leading"], c.margin);
    // The background frame follows from the margins: with 16 points of margin and a 19-point pull,
    // it starts at 16 - 19 = -3 and is 170 + 2 × 3 = 176 wide. With no margins, it is exactly the
    // widget's 170 × 170.
    const Json frame = render_test::nodesOfKind(dump(), "Image").at(0)["frame"];
    EXPECT_EQ(frame, (Json{{"x", c.x}, {"y", c.y}, {"width", c.width}, {"height", c.height}}));
  }
}

TEST_F(SimdeviceRenderTest, AppearanceChangesTheWidgetsThatFollowIt) {
  // The check-in and mood diary widgets draw their background by the appearance (the
  // affirmation widget's is its colour picture, the same in both). Sampled near the top edge,
  // where the centred content leaves the background bare.
  for (const char* kind : {"Checkin", "Binnacle"}) {
    SCOPED_TRACE(kind);
    // centre[0] holds the light sample and centre[1] the dark one, in the order of the loop below.
    uint32_t centre[2] = {};
    int i = 0;
    for (const char* appearance : {"light", "dark"}) {
      auto r = simdevice({"--appearance", appearance, "widget", "render", kind, "--placeholder",
                          "--scale", "1", "--png", png, "--layout", layout});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(dump()["root"]["colorScheme"], appearance);
      centre[i++] = render_test::pixelAt(png, 182, 6);
    }
    EXPECT_NE(centre[0], centre[1]);
    // The lowest byte is the blue channel; the light sample must have more blue than the dark one.
    EXPECT_GT(centre[0] & 0xFF, centre[1] & 0xFF);  // light is the brighter
  }
}

TEST_F(SimdeviceRenderTest, BadRenderCommandLinesExitNonZeroAndWriteNothing) {
  // folder.png is a directory, so a --png of that name is refused. plain-file is a regular file,
  // so no path beneath it can be created.
  std::filesystem::create_directories(dir / "folder.png");
  { std::ofstream(dir / "plain-file") << "x"; }
  const std::string missingFolder = dir / "missing/widget.png";
  const std::string underAFile = dir / "plain-file/widget.png";
  // Usage errors are expected to exit with 2, and failures to create the output file with 1. Each
  // case also expects a fragment of text in the error output.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {{"widget", "render", "NoSuchWidget", "--png", png}, 2, "NoSuchWidget"},
      {{"widget", "render", "StreakWidget", "--family", "medium", "--png", png}, 2, "support"},
      {{"widget", "render", "StreakWidget", "--family", "large", "--png", png}, 2, "--family"},
      {{"widget", "render", "StreakWidget", "--entry", "5", "--png", png}, 2, "entry 5"},
      {{"widget", "render", "StreakWidget", "--entry", "-1", "--png", png}, 2, "--entry"},
      {{"widget", "render", "StreakWidget", "--entry", "first", "--png", png}, 2, "--entry"},
      {{"widget", "render", "StreakWidget", "--placeholder", "--entry", "0", "--png", png},
       2,
       "exclude"},
      {{"widget", "render", "StreakWidget", "--placeholder", "--snapshot", "--png", png},
       2,
       "exclude"},
      {{"widget", "render", "StreakWidget", "--scale", "4", "--png", png}, 2, "--scale"},
      {{"widget", "render", "StreakWidget", "--scale", "0", "--png", png}, 2, "--scale"},
      {{"widget", "render", "StreakWidget", "--scale", "1.5", "--png", png}, 2, "--scale"},
      {{"widget", "render", "StreakWidget", "--scale", "x", "--png", png}, 2, "--scale"},
      {{"widget", "render", "StreakWidget", "--width", "0", "--height", "100", "--png", png},
       2,
       "--width"},
      {{"widget", "render", "StreakWidget", "--width", "100", "--height", "-5", "--png", png},
       2,
       "--height"},
      {{"widget", "render", "StreakWidget", "--width", "100", "--height", "tall", "--png", png},
       2,
       "--height"},
      {{"widget", "render", "StreakWidget", "--width", "100", "--png", png}, 2, "together"},
      {{"widget", "render", "StreakWidget"}, 2, "--png"},
      {{"widget", "render", "StreakWidget", "--png", png, "--layout", png}, 2, "same file"},
      {{"widget", "render", "StreakWidget", "--png", dir / "folder.png"}, 2, "folder"},
      {{"widget", "render", "StreakWidget", "--png", missingFolder}, 1, "missing"},
      {{"widget", "render", "StreakWidget", "--png", underAFile}, 1, "plain-file"},
      {{"widget", "render", "StreakWidget", "--png", png, "--layout", missingFolder}, 1, "missing"},
      {{"--device", "pixel-7", "widget", "render", "StreakWidget", "--png", png}, 2, "--device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = simdevice(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Every refused command must leave outDir empty, so nothing is written in part before the
    // error.
    EXPECT_TRUE(filesIn(outDir).empty());
  }
}

// An unknown device is refused with exit code 2 and the same message by commands other than
// `widget render` as well.
TEST_F(SimdeviceRenderTest, UnknownDeviceIsRefusedByEveryCommand) {
  for (std::vector<std::string> command :
       {std::vector<std::string>{"widget", "timeline", "StreakWidget"},
        std::vector<std::string>{"defaults", "read", kSuite}}) {
    auto r = simdevice(concat({"--device", "iphone-99"}, command));
    EXPECT_EQ(r.exitCode, 2) << command[0];
    EXPECT_NE(r.err.find("--device: unknown iPhone model iphone-99"), std::string::npos) << r.err;
  }
}

}  // namespace
