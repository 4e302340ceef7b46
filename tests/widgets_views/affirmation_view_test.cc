/*
 * Tests the affirmation widget's entry view, its colour helpers, its content and its declaration
 * by laying views out with the viewtest helpers and reading the JSON dump of nodes. The cases
 * cover which text is shown when the affirmation is absent, empty or a placeholder, how the colour
 * name picks the text colour and the picture, how the padding depends on the offered width, and
 * when the widget URL is set. They also cover where the background picture goes on each OS
 * version.
 */
#include "widgets/affirmation/affirmation_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "view_test_support.h"
#include "widgets/affirmation/affirmation_widget.h"

namespace widgets {
namespace {

using namespace viewtest;

// The view exposes this text as placeholderText, and the cases below treat it like a missing
// affirmation.
constexpr const char* kSpanishPlaceholder =
    "Yo sé que cualquiera sería afortunado de tener mi amistad.";

// The entry's date is left at its default. hasUid defaults to true, so only the link test builds
// an entry without a user id.
AffirmationEntry entryWith(std::optional<std::string> text, std::optional<std::string> color,
                           bool hasUid = true) {
  return AffirmationEntry{{}, std::move(text), std::move(color), hasUid};
}

TEST(AffirmationWidgetEntryView, DisplayTextFallsBackToTheLocalizedPlaceholder) {
  // The text falls back only when it is absent, empty, or an exact copy of one of the two
  // placeholders. A blank, or a text that differs only in case, is drawn as given. Here lookUp
  // resolves the placeholder key to Open Calmora.
  static const struct {
    const char* name;
    std::optional<std::string> affirmation;
    std::string shown;
  } cases[] = {
      {"an affirmation of the user", "Eres suficiente.", "Eres suficiente."},
      {"absent", std::nullopt, "Open Calmora"},
      {"empty", "", "Open Calmora"},
      {"the built-in Spanish placeholder", kSpanishPlaceholder, "Open Calmora"},
      {"the localized placeholder itself", "Open Calmora", "Open Calmora"},
      {"blanks are a text", " ", " "},
      {"the placeholder differing in case is a text", "open calmora", "open calmora"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AffirmationWidgetEntryView view{entryWith(c.affirmation, "blush"), lookUp};
    EXPECT_EQ(view.placeholderText, kSpanishPlaceholder);
    EXPECT_EQ(view.displayText(), c.shown);
    // The text is drawn verbatim, never looked up as a key.
    std::vector<json> texts = nodesOfKind(layOut(view.body()).dump, "Text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]["text"], c.shown);
    EXPECT_FALSE(texts[0].contains("key"));
  }
}

// When the lookup echoes its keys, the fallback shows the key itself, which names the string the
// view looks up.
TEST(AffirmationWidgetEntryView, DisplayTextWithoutATableEntryShowsTheKey) {
  AffirmationWidgetEntryView view{entryWith(kSpanishPlaceholder, "blush"),
                                  [](std::string_view key) { return std::string(key); }};
  EXPECT_EQ(view.displayText(), "AFFIRMATION_PLACEHOLDER_NO_UID");
}

TEST(AffirmationWidgetEntryView, ColourNameChoosesTextColourAndPicture) {
  // Only the exact lowercase names blush, gold and sky match. Any other name, including a
  // different case, a trailing blank, an empty name or no name, gives #000000 text on the red
  // picture that blush uses.
  static const struct {
    std::optional<std::string> colorName;
    const char* textColor;
    const char* picture;
  } cases[] = {
      {"blush", "#C02121", "affirmationRed"},      {"gold", "#D3810D", "affirmationYellow"},
      {"sky", "#106694", "affirmationBlue"},       {"Gold", "#000000", "affirmationRed"},
      {"SKY", "#000000", "affirmationRed"},        {"sky ", "#000000", "affirmationRed"},
      {"teal", "#000000", "affirmationRed"},       {"", "#000000", "affirmationRed"},
      {std::nullopt, "#000000", "affirmationRed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colorName.value_or("(none)"));
    EXPECT_EQ(affirmationTextColor(c.colorName).hexDescription(), c.textColor);
    EXPECT_EQ(affirmationBackgroundImageName(c.colorName), c.picture);

    // Checks that the same choice reaches the laid-out content and not only the helper functions.
    json dump = layOut(affirmationWidgetContent(entryWith("Hola", c.colorName), lookUp, {17, 0}),
                       {.contentMargin = 16})
                    .dump;
    EXPECT_EQ(nodesOfKind(dump, "Text")[0]["color"], c.textColor);
    std::vector<json> images = nodesOfKind(dump, "Image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]["name"], c.picture);
  }
}

// The text style, and the padding that depends on the width the reader was offered. With the
// fixed-advance measurer a character of Sentient Variable 24 at tracking -0.72 advances
// 12 - 0.72 = 11.28 points and a line is 30 high.
TEST(AffirmationWidgetEntryView, PaddingByOfferedWidthAndCentredText) {
  // The padding switches at 300: widths below it get 12 points on each side, and 300 and above get
  // 6.
  static const struct {
    double width;
    double padding;
  } cases[] = {{299.9, 12}, {300, 6}, {150, 12}, {338, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    AffirmationWidgetEntryView view{entryWith("Hola", "sky"), lookUp};
    json dump = layOut(view.body(), {.size = {c.width, 158}}).dump;

    const json& reader = dump["root"]["children"][0];
    ASSERT_EQ(reader["kind"], "GeometryReader");
    const json& frame = reader["children"][0];
    ASSERT_EQ(frame["kind"], "flexibleFrame");
    EXPECT_EQ(frame["maxWidth"], "infinity");
    EXPECT_EQ(frame["maxHeight"], "infinity");
    EXPECT_EQ(frame["frame"], (json{{"x", 0}, {"y", 0}, {"width", c.width}, {"height", 158}}));

    const json& padding = frame["children"][0];
    ASSERT_EQ(padding["kind"], "padding");
    EXPECT_EQ(padding["insets"],
              (json{{"top", 0}, {"leading", c.padding}, {"bottom", 0}, {"trailing", c.padding}}));

    const json text = nodesOfKind(dump, "Text")[0];
    EXPECT_EQ(text["font"],
              (json{{"size", 24}, {"weight", "regular"}, {"name", "Sentient Variable"}}));
    EXPECT_EQ(text["tracking"], -0.72);
    EXPECT_EQ(text["alignment"], "center");
    EXPECT_EQ(text["color"], "#106694");
    // Hola has four characters, so the text is 4 x 11.28 = 45.12 wide and centred. At width 300 it
    // starts at (300 - 45.12) / 2 = 127.44.
    EXPECT_NEAR(num(text["frame"]["width"]), 4 * 11.28, 1e-3);
    EXPECT_EQ(text["frame"]["height"], 30);
    EXPECT_NEAR(num(text["frame"]["x"]), (c.width - 4 * 11.28) / 2, 1e-3);
    // The single 30-high line is centred: (158 - 30) / 2 = 64.
    EXPECT_EQ(text["frame"]["y"], 64);
  }
}

// The long text wraps onto more lines instead of running past the padding. At 299.9 it must stay
// within 299.9 - 2 x 12 = 275.9.
TEST(AffirmationWidgetEntryView, LongTextWrapsInsideThePadding) {
  static const struct {
    double width;
    double padding;
  } cases[] = {{299.9, 12}, {300, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    AffirmationWidgetEntryView view{
        entryWith("Mereces descansar y mereces celebrar cada paso que das hoy", "gold"), lookUp};
    const json text = nodesOfKind(layOut(view.body(), {.size = {c.width, 158}}).dump, "Text")[0];
    EXPECT_GT(num(text["frame"]["height"]), 30);  // more than one line
    EXPECT_LE(num(text["frame"]["width"]), c.width - 2 * c.padding);
    EXPECT_GE(num(text["frame"]["x"]), c.padding);
  }
}

TEST(AffirmationWidgetContent, LinkOnlyWithAUserId) {
  for (bool hasUid : {true, false}) {
    SCOPED_TRACE(hasUid);
    Laid laid = layOut(affirmationWidgetContent(entryWith("Hola", "gold", hasUid), lookUp, {17, 0}),
                       {.contentMargin = 16});
    std::optional<std::string> expected;
    if (hasUid) expected = "calmoraapp://affirmation";
    EXPECT_EQ(laid.result.widgetURL, expected);
    EXPECT_EQ(swiftui::urlAt(laid.result, {10, 10}), expected);
    EXPECT_EQ(swiftui::urlAt(laid.result, {169, 79}), expected);
    EXPECT_TRUE(nodesOfKind(laid.dump, "Link").empty());
  }
}

// iOS 17 takes the picture as the container background over the whole widget, margins
// included; before, it is drawn behind the view, which then fills the widget. Either way the
// 2:1 picture fills 338 x 158 at 338 x 169, centred.
TEST(AffirmationWidgetContent, BackgroundPictureByOsVersion) {
  // 17.0 and 18.1 lay out with a 16-point content margin and 16.6 with none. The picture's y of
  // -5.5 = (158 - 169) / 2 centres the overflow.
  static const struct {
    device::OsVersion os;
    double contentMargin;
    bool container;
  } cases[] = {{{17, 0}, 16, true}, {{18, 1}, 16, true}, {{16, 6}, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.os.text());
    json dump = layOut(affirmationWidgetContent(entryWith("Hola", "sky"), lookUp, c.os),
                       {.contentMargin = c.contentMargin})
                    .dump;
    const json& children = dump["root"]["children"];
    json background;
    // From 17 on, the background is its own first root child and there is no background node.
    // Before 17, the root has one child and the picture sits inside the only background node.
    if (c.container) {
      ASSERT_EQ(children.size(), 2u);
      background = children[0];
      EXPECT_EQ(background["role"], "containerBackground");
      EXPECT_TRUE(nodesOfKind(dump, "background").empty());
    } else {
      ASSERT_EQ(children.size(), 1u);
      std::vector<json> behind = nodesOfKind(dump, "background");
      ASSERT_EQ(behind.size(), 1u);
      background = behind[0]["children"][0];
      EXPECT_EQ(background["role"], "background");
    }
    ASSERT_EQ(background["kind"], "aspectRatio");
    EXPECT_EQ(background["contentMode"], "fill");
    const json& picture = background["children"][0];
    EXPECT_EQ(picture["name"], "affirmationBlue");
    EXPECT_EQ(picture["resizable"], true);
    EXPECT_EQ(picture["frame"], (json{{"x", 0}, {"y", -5.5}, {"width", 338}, {"height", 169}}));
  }
}

// The placeholder as the gallery shows it, through the declaration.
TEST(AffirmationDeclaration, PlaceholderShowsTheLocalizedTextOnBlushWithoutALink) {
  // The placeholder is served with an empty context, and each OS version lays out with its own
  // margin: 16 from 17 on, and 0 before.
  FakeEnvironment fakes;
  for (device::OsVersion os : {device::OsVersion{17, 0}, device::OsVersion{16, 4}}) {
    SCOPED_TRACE(os.text());
    const widgetkit::WidgetEnvironment env = fakes.make(os, device::Appearance::kLight);
    auto served = Affirmation(env).body(env).placeholder({});
    ASSERT_TRUE(served.ok());
    ASSERT_TRUE(served->view);
    Laid laid = layOut(served->view(), {.contentMargin = os.major >= 17 ? 16.0 : 0.0});
    // The placeholder carries no widget URL and shows the localized fallback text in blush's red
    // colour on the red picture.
    EXPECT_EQ(laid.dump["widgetURL"], nullptr);
    const json text = nodesOfKind(laid.dump, "Text")[0];
    EXPECT_EQ(text["text"], "Open Calmora");
    EXPECT_EQ(text["color"], "#C02121");
    EXPECT_EQ(nodesOfKind(laid.dump, "Image")[0]["name"], "affirmationRed");
  }
}

}  // namespace
}  // namespace widgets
