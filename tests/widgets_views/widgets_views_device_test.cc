// The placeholders of the affirmation, check-in and mood diary widgets drawn by the extension in
// a process of its own, as `simdevice widget render` asks for them: every picture the views name
// is in the extension's asset catalogue, and the device's appearance, locale and OS version
// reach the views.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "support/layout_dump.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using foundation::Json;

using testsupport::nodesOfKind;

// Each test gets its own temporary directory. `render` runs the binary at `SIMDEVICE_PATH` with a
// fixed clock, time zone, locale and device, then reads back the layout JSON the process writes.
class WidgetPlaceholdersOnDevice : public ::testing::Test {
 protected:
  // Renders the placeholder of `kind` and returns its layout dump.
  Json render(const std::string& kind, const std::string& appearance,
              const std::string& osVersion = "17.0", const std::string& locale = "es_MX") {
    // Files are named by kind and appearance. Two cases with the same appearance reuse a name,
    // which works only because each dump is read right after its run.
    const std::string png = dir_ / (kind + "-" + appearance + ".png");
    const std::string layout = dir_ / (kind + "-" + appearance + ".json");
    // `--now` carries Mexico City's own offset, so the device's local time is 10:00 that day.
    auto r = testsupport::runProcess({SIMDEVICE_PATH,
                                      "--container",
                                      dir_ / "device",
                                      "--now",
                                      "2025-03-05T10:00:00-06:00",
                                      "--tz",
                                      "America/Mexico_City",
                                      "--locale",
                                      locale,
                                      "--appearance",
                                      appearance,
                                      "--os-version",
                                      osVersion,
                                      "--device",
                                      "iphone-13",
                                      "widget",
                                      "render",
                                      kind,
                                      "--placeholder",
                                      "--png",
                                      png,
                                      "--layout",
                                      layout});
    // `EXPECT` rather than `ASSERT`, so a failed run still goes on to parse and report what it
    // left behind, with its stderr.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::ifstream file(layout);
    // The non-throwing parse turns a missing or malformed file into a discarded value, which the
    // next check reports instead of the test aborting.
    Json dump = Json::parse(file, nullptr, /*allow_exceptions=*/false);
    EXPECT_FALSE(dump.is_discarded());
    // An `Image` node marked `missing` names a picture that the asset catalogue could not supply.
    for (const Json& image : nodesOfKind(dump, "Image")) {
      EXPECT_FALSE(image.contains("missing")) << kind << ": " << image["name"];
    }
    return dump;
  }

  testsupport::TempDir dir_;
};

// Both appearances give the same placeholder: one localized text in a fixed colour, no widget URL,
// a container background, and the red affirmation picture.
TEST_F(WidgetPlaceholdersOnDevice, AffirmationShowsTheLocalizedTextWithoutALink) {
  for (const char* appearance : {"light", "dark"}) {
    SCOPED_TRACE(appearance);
    Json dump = render("AffirmationWidget", appearance);
    EXPECT_EQ(dump["widgetURL"], nullptr);
    std::vector<Json> texts = nodesOfKind(dump, "Text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]["text"], "Abre Calmora para recibir tu afirmación del día.");
    EXPECT_EQ(texts[0]["color"], "#C02121");
    EXPECT_EQ(dump["root"]["children"][0]["role"], "containerBackground");
    EXPECT_EQ(nodesOfKind(dump, "Image")[0]["name"], "affirmationRed");
  }
}

// The appearance picks the colours and the OS version picks the background role. The 16.4 case
// checks that the background modifier is used there.
TEST_F(WidgetPlaceholdersOnDevice, CheckinFollowsAppearanceLocaleAndOsVersion) {
  static const struct {
    const char* appearance;
    const char* os;
    const char* background;
    const char* title;
  } cases[] = {
      {"light", "17.0", "#FAF6F2", "#873A00"},
      {"dark", "17.0", "#242E33", "#A7DCDA"},
      {"dark", "16.4", "#242E33", "#A7DCDA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.appearance) + " " + c.os);
    Json dump = render("Checkin", c.appearance, c.os);
    std::vector<Json> fills = nodesOfKind(dump, "Color");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]["color"], c.background);
    // On 17.0 the single fill is the container background; otherwise it is drawn as a `background`
    // modifier.
    EXPECT_EQ(fills[0]["role"], std::string(c.os) == "17.0" ? "containerBackground" : "background");
    std::vector<Json> texts = nodesOfKind(dump, "Text");
    ASSERT_EQ(texts.size(), 2u);
    // The es_MX locale reaches the title through the extension's own strings.
    EXPECT_EQ(texts[0]["text"], "¿Cómo te sientes hoy?");
    EXPECT_EQ(texts[0]["color"], c.title);
    EXPECT_EQ(texts[1]["text"], "05 de marzo, 2025");
    // The placeholder has no user id, so its five icons are plain images.
    EXPECT_TRUE(nodesOfKind(dump, "Link").empty());
    EXPECT_EQ(nodesOfKind(dump, "Image").size(), 5u);
  }
}

TEST_F(WidgetPlaceholdersOnDevice, BinnacleDrawsTheSampleWeek) {
  static const struct {
    const char* appearance;
    const char* emptyDay;
  } cases[] = {{"light", "emptyDay"}, {"dark", "emptyDayDark"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appearance);
    // The dark appearance swaps the empty-day picture for its dark variant.
    Json dump = render("Binnacle", c.appearance);
    EXPECT_EQ(dump["widgetURL"], nullptr);
    // Pictures and labels are gathered in dump order, matching the seven days left to right.
    std::vector<std::string> pictures, labels;
    for (const Json& image : nodesOfKind(dump, "Image")) pictures.push_back(image["name"]);
    for (const Json& text : nodesOfKind(dump, "Text")) labels.push_back(text["text"]);
    EXPECT_EQ(pictures, (std::vector<std::string>{"veryWell", "well", "neutral", "bad", "veryBad",
                                                  c.emptyDay, "well"}));
    // 5 March 2025 is a Wednesday.
    EXPECT_EQ(labels, (std::vector<std::string>{"Jue", "Vie", "Sáb", "Dom", "Lun", "Ayer", "Hoy"}));
  }
}

}  // namespace
