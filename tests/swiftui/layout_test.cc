// Golden layouts: every expected frame below was worked out by hand from the layout rules
// (proposals, flexibility order, alignment) with the fixed-advance text measurer (a character
// is half the font size wide, a line 1.25 times the font size high).
#include "swiftui/layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "support/fake_image_catalog.h"
#include "swiftui/layout_dump.h"
#include "swiftui/string_table.h"
#include "swiftui/view.h"

namespace swiftui {
namespace {

// Each case and test builds its own fixture. The catalog answers only the four names below, so any
// other picture, such as "nothing", is missing.
struct Fixture {
  FixedAdvanceTextMeasurer text;
  // The picture cases rest on these ratios: wide is 2:1, tall 1:2 and flame 4:5, so fitting flame
  // to a height of 30 makes it 24 wide.
  testsupport::FakeImageCatalog images{
      {{"wide", {100, 50}}, {"tall", {20, 40}}, {"flame", {32, 40}}, {"bg", {170, 170}}}};
  // Keys found here are replaced by their entry before formatting. Unknown keys are shown as
  // written, as LayoutText checks.
  std::map<std::string, std::string, std::less<>> table = {{"GREETING", "Hola, %@"},
                                                           {"KEEP", "Keep going"}};
  // The lookup captures this, so the services can only be used while the fixture lives.
  LayoutServices services() {
    return {&text, &images, [this](std::string_view key) -> std::optional<std::string> {
              if (auto it = table.find(key); it != table.end()) return it->second;
              return std::nullopt;
            }};
  }
  // Margins shrink the offer on each side: a 170 canvas with 16 on every edge offers 138 at (16,
  // 16).
  LayoutResult run(const View& v, Size canvas, EdgeInsets margins = {},
                   ColorScheme scheme = ColorScheme::kLight) {
    return layout(v, {canvas, scheme, margins}, services());
  }
};

// The n-th node of a kind in pre-order (the widget's content and backgrounds included).
const LayoutNode* nth(const LayoutNode& node, std::string_view kind, int& n) {
  // n is shared by reference and decremented only when the kind matches, after the comparison.
  // Index 1 therefore skips the first match and returns the second, even when the two are in
  // separate subtrees.
  if (node.kind == kind && n-- == 0) return &node;
  for (const auto& c : node.children) {
    if (const LayoutNode* found = nth(c, kind, n)) return found;
  }
  return nullptr;
}

Rect frameOf(const LayoutResult& r, std::string_view kind, int index = 0) {
  // A copy, because nth consumes its counter.
  int n = index;
  const LayoutNode* node = nth(r.root, kind, n);
  EXPECT_NE(node, nullptr) << "no " << kind << " #" << index;
  // A missing node has already failed the test. The impossible rectangle makes the comparisons
  // that follow fail too, instead of dereferencing null.
  return node ? node->frame : Rect{-1, -1, -1, -1};
}

// A box appears as a frame node over a Color node. In the cases, a frame index therefore counts
// fixed frames in pre-order, boxes and picture frames alike.
View box(double w, double h) { return ColorView(Color::sRGB(1, 0, 0)).frame(w, h); }

void expectRect(const Rect& actual, const Rect& expected, const std::string& what) {
  // A tolerance, because frames such as 43.75 and 52.4 come out of double arithmetic.
  EXPECT_NEAR(actual.x, expected.x, 1e-6) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-6) << what;
  EXPECT_NEAR(actual.width, expected.width, 1e-6) << what;
  EXPECT_NEAR(actual.height, expected.height, 1e-6) << what;
}

struct GoldenCase {
  const char* name;
  View view;
  Size canvas;
  // (kind, occurrence) -> expected frame
  std::vector<std::tuple<const char*, int, Rect>> frames;
};

// Each case is traced by hand. In the first, the two boxes and the default spacing of 8 make a 60
// by 38 column, centred at (70, 31), and the second box starts at 31 + 20 + 8 = 59.
TEST(LayoutGolden, StacksFramesPaddingSpacersPicturesAndText) {
  // More traces. The overflowing spacer case needs 100 + 8 + 100 = 208 and centres at (150 - 208)
  // / 2 = -29. Fitting wide to a height of 30 gives 60 by 30, and filling a 100 square gives 200
  // by 100 at x -50. The wrapped text puts "aaaa bbbb" (45) above "cccc", 45 by 25, at 25 + 2.5
  // inside its 50-wide frame. Tracking -1 makes each of the four characters 4 wide, 16 in all.
  const GoldenCase cases[] = {
      {"vstack default spacing, centred children",
       VStack({box(40, 20), box(60, 10)}),
       {200, 100},
       {{"VStack", 0, {70, 31, 60, 38}},
        {"frame", 0, {80, 31, 40, 20}},
        {"frame", 1, {70, 59, 60, 10}}}},
      {"hstack spacing 6, top aligned",
       HStack({box(30, 30), box(20, 10)}, VerticalAlignment::kTop, 6),
       {100, 100},
       {{"HStack", 0, {22, 35, 56, 30}},
        {"frame", 0, {22, 35, 30, 30}},
        {"frame", 1, {58, 35, 20, 10}}}},
      {"vstack leading and trailing alignment",
       VStack({box(40, 10), box(10, 10)}, HorizontalAlignment::kTrailing, 0),
       {100, 100},
       {{"frame", 0, {30, 40, 40, 10}}, {"frame", 1, {60, 50, 10, 10}}}},
      {"spacer takes what the fixed children leave",
       HStack({box(20, 20), Spacer(), box(30, 20)}, VerticalAlignment::kCenter, 0),
       {200, 50},
       {{"HStack", 0, {0, 15, 200, 20}},
        {"Spacer", 0, {20, 25, 150, 0}},
        {"frame", 1, {170, 15, 30, 20}}}},
      {"spacer keeps its minimum length when there is no room",
       HStack({box(100, 10), Spacer(), box(100, 10)}, VerticalAlignment::kCenter, 0),
       {150, 50},
       {{"HStack", 0, {-29, 20, 208, 10}},
        {"Spacer", 0, {71, 25, 8, 0}},
        {"frame", 1, {79, 20, 100, 10}}}},
      {"spacer with explicit minimum and default stack spacing",
       VStack({box(10, 10), Spacer(20)}),
       {100, 30},
       // 10 + 8 spacing + 20 minimum overflow the 30 offered: 38 high, centred.
       {{"VStack", 0, {45, -4, 10, 38}}, {"Spacer", 0, {50, 14, 0, 20}}}},
      {"a text above a spacer keeps the lines it needs",
       VStack({VStack({box(40, 30), VerbatimText("aaaa bbbb cccc").font(Font::system(10))},
                      HorizontalAlignment::kCenter, 0),
               Spacer()}),
       {50, 80},
       // The header is offered 80 less the spacing and the spacer's minimum: 30 + two lines.
       {{"Text", 0, {2.5, 30, 45, 25}}, {"Spacer", 0, {25, 63, 0, 17}}}},
      {"least flexible child first: the capped frame gets its 50, the other the rest",
       HStack({ColorView(Color::white()).frame({.maxWidth = kInfinity}),
               ColorView(Color::white()).frame({.maxWidth = 50})},
              VerticalAlignment::kCenter, 10),
       {210, 40},
       {{"flexibleFrame", 0, {0, 0, 150, 40}}, {"flexibleFrame", 1, {160, 0, 50, 40}}}},
      {"equally flexible children share equally",
       HStack({ColorView(Color::white()), ColorView(Color::white())}, VerticalAlignment::kCenter,
              0),
       {100, 40},
       {{"Color", 0, {0, 0, 50, 40}}, {"Color", 1, {50, 0, 50, 40}}}},
      {"flexible frame fills the offer and aligns its content",
       box(20, 10).frame(
           {.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::topLeading()}),
       {120, 80},
       {{"flexibleFrame", 0, {0, 0, 120, 80}}, {"frame", 0, {0, 0, 20, 10}}}},
      {"flexible frame with a minimum larger than the offer",
       box(20, 10).frame({.minWidth = 150, .maxWidth = 200}),
       {100, 50},
       {{"flexibleFrame", 0, {-25, 20, 150, 10}}, {"frame", 0, {40, 20, 20, 10}}}},
      {"fixed frame aligns a smaller child bottom trailing",
       box(20, 10).frame(100, 50, {HorizontalAlignment::kTrailing, VerticalAlignment::kBottom}),
       {200, 200},
       {{"frame", 0, {50, 75, 100, 50}}, {"frame", 1, {130, 115, 20, 10}}}},
      {"fixed frame of height only keeps the text's width",
       VerbatimText("abcd").font(Font::system(10)).frame(std::nullopt, 30),
       {100, 100},
       {{"frame", 0, {40, 35, 20, 30}}, {"Text", 0, {40, 43.75, 20, 12.5}}}},
      {"padding on all edges",
       box(40, 20).padding(10),
       {100, 100},
       {{"padding", 0, {20, 30, 60, 40}}, {"frame", 0, {30, 40, 40, 20}}}},
      {"negative padding draws beyond the offer",
       ZStack({ColorView(Color::white())}).padding(-19),
       {170, 170},
       {{"padding", 0, {0, 0, 170, 170}}, {"ZStack", 0, {-19, -19, 208, 208}}}},
      {"negative top padding pulls a line 4 points up",
       VStack({box(40, 10), box(40, 20).padding(Edge::kTop, -4)}, HorizontalAlignment::kCenter, 0),
       {100, 100},
       {{"VStack", 0, {30, 37, 40, 26}},
        {"padding", 0, {30, 47, 40, 16}},
        {"frame", 1, {30, 43, 40, 20}}}},
      {"horizontal padding only",
       box(40, 20).padding(Edge::kHorizontal, 12),
       {100, 100},
       {{"padding", 0, {18, 40, 64, 20}}, {"frame", 0, {30, 40, 40, 20}}}},
      {"fit picture by height",
       Image("wide").resizable().aspectRatio(ContentMode::kFit).frame(std::nullopt, 30),
       {200, 200},
       {{"frame", 0, {70, 85, 60, 30}}, {"Image", 0, {70, 85, 60, 30}}}},
      {"fit picture in a square",
       Image("wide").resizable().aspectRatio(ContentMode::kFit),
       {100, 100},
       {{"Image", 0, {0, 25, 100, 50}}}},
      {"fill picture covers and overflows",
       Image("wide").resizable().aspectRatio(ContentMode::kFill),
       {100, 100},
       {{"Image", 0, {-50, 0, 200, 100}}}},
      {"fit picture in a 40 by 40 frame",
       Image("tall").resizable().aspectRatio(ContentMode::kFit).frame(40, 40),
       {100, 100},
       {{"frame", 0, {30, 30, 40, 40}}, {"Image", 0, {40, 30, 20, 40}}}},
      {"picture at its own size until resizable",
       Image("tall"),
       {100, 100},
       {{"Image", 0, {40, 30, 20, 40}}}},
      {"missing picture takes no space",
       HStack({Image("nothing"), box(10, 10)}, VerticalAlignment::kCenter, 0),
       {100, 100},
       {{"Image", 0, {45, 50, 0, 0}}, {"frame", 0, {45, 45, 10, 10}}}},
      {"reader offers its whole size and puts content top-leading",
       GeometryReader([](Size s) { return box(s.width / 2, 10); }),
       {120, 80},
       {{"GeometryReader", 0, {0, 0, 120, 80}}, {"frame", 0, {0, 0, 60, 10}}}},
      {"text wraps at the offered width",
       VerbatimText("aaaa bbbb cccc").font(Font::system(10)).frame(50, std::nullopt),
       {100, 100},
       {{"Text", 0, {27.5, 37.5, 45, 25}}}},
      {"text keeps the lines that fit in a short frame",
       VerbatimText("aaaa bbbb cccc").font(Font::system(10)).frame(50, 20),
       {100, 100},
       {{"Text", 0, {27.5, 43.75, 45, 12.5}}}},
      {"tracking widens every character",
       VerbatimText("abcd").font(Font::system(10)).tracking(-1),
       {100, 100},
       {{"Text", 0, {42, 43.75, 16, 12.5}}}},
  };
  // Every case gets its own fixture and layout, and the frames it names are looked up in that
  // result only.
  for (const auto& c : cases) {
    Fixture f;
    // More traces. The text above a spacer is offered 80 - 8 - 8 = 64 and keeps 30 + 25 = 55,
    // which leaves the spacer 17 at y 63. The capped frame takes 50 of the 200 left after spacing,
    // and the other gets 150. A minimum of 150 in an offer of 100 centres at -25. Negative top
    // padding makes the 20-high box 16 high and draws it at 47 - 4 = 43.
    LayoutResult r = f.run(c.view, c.canvas);
    // Each expected frame is checked on its own, so a failure names the case, the kind and the
    // occurrence.
    for (const auto& [kind, index, expected] : c.frames) {
      expectRect(frameOf(r, kind, index), expected,
                 std::string(c.name) + ": " + kind + " #" + std::to_string(index));
    }
  }
}

// The streak widget's body as the widget code builds it, inside iOS 17's content margins.
View streakLikeBody(std::optional<std::string> message) {
  // The flame is fitted to a height of 30 beside the bold count, 6 apart. The row's 24 + 6 + 36 =
  // 66 sets the column's width.
  View countRow =
      HStack({Image("flame").resizable().aspectRatio(ContentMode::kFit).frame(std::nullopt, 30),
              Text("%lld", {int64_t{12}})
                  .font(Font::system(36, FontWeight::kBold))
                  .foregroundColor(Color::white())},
             VerticalAlignment::kCenter, 6);
  // The message moves up 4 through negative top padding. Without a message, an EmptyView adds
  // nothing to the header's height, as the bare layout shows.
  View messageLine = message ? Text(*message)
                                   .font(Font::system(14, FontWeight::kSemibold))
                                   .tracking(-0.48)
                                   .foregroundColor(Color::white())
                                   .padding(Edge::kTop, -4)
                             : EmptyView();
  // With spacing 0, the header is the row's 45 plus 17.5 of message, less 4: 58.5.
  View header = VStack({countRow, messageLine}, HorizontalAlignment::kCenter, 0);
  // The background fills and ignores the safe area, and the column fills the overlay through its
  // flexible frame. The -19 padding pushes everything 19 past the 16-point margins, to -3.
  return ZStack({Image("bg").resizable().aspectRatio(ContentMode::kFill).ignoresSafeArea(),
                 VStack({header.padding(Edge::kTop, 6), Spacer()})
                     .frame({.maxWidth = kInfinity, .maxHeight = kInfinity})})
      .padding(-19)
      .widgetURL("calmoraapp://streak");
}

TEST(LayoutGolden, StreakWidgetComposition) {
  Fixture f;
  LayoutResult r =
      f.run(streakLikeBody("KEEP"), {170, 170}, EdgeInsets::all(kDefaultWidgetContentMargin));
  // Offered 138 x 138 at (16, 16); -19 on every edge gives the stack 176 x 176 at (-3, -3).
  expectRect(frameOf(r, "ZStack"), {-3, -3, 176, 176}, "overlay");
  // Filling the square 170 picture into 176 by 176 gives exactly that size.
  expectRect(frameOf(r, "Image", 0), {-3, -3, 176, 176}, "background fills");
  // Column: header (64.5 high with its 6 of top padding) + 8 + spacer 103.5 = 176; 66 wide.
  expectRect(frameOf(r, "VStack", 0), {52, -3, 66, 176}, "column");
  // The spacer's x is the column's centre, 52 + 66 / 2 = 85. Its top is -3 + 6 + 58.5 + 8 = 69.5.
  expectRect(frameOf(r, "Spacer"), {85, 69.5, 0, 103.5}, "spacer");
  // The header starts 6 below the column's top of -3.
  expectRect(frameOf(r, "VStack", 1), {52, 3, 66, 58.5}, "header");
  // Count row: flame 24 x 30 (fit to height 30), 6, "12" at 36 points = 36 x 45.
  expectRect(frameOf(r, "HStack"), {52, 3, 66, 45}, "count row");
  // The flame's y centres 30 in the 45-high row: 3 + 7.5 = 10.5.
  expectRect(frameOf(r, "Image", 1), {52, 10.5, 24, 30}, "flame");
  // The count's x follows the flame and the spacing: 52 + 24 + 6 = 82. The message below is
  // centred in the 66-point column, at 52 + (66 - 65.2) / 2 = 52.4.
  expectRect(frameOf(r, "Text", 0), {82, 3, 36, 45}, "count");
  // "Keep going": 10 characters of 7 - 0.48, pulled up 4 under the row.
  expectRect(frameOf(r, "Text", 1), {52.4, 44, 65.2, 17.5}, "message");

  EXPECT_EQ(r.widgetURL, "calmoraapp://streak");
  // No link covers the centre, so the hit test falls back to the widget URL.
  EXPECT_EQ(urlAt(r, {85, 85}), "calmoraapp://streak");

  // Without a message line the header is the count row alone.
  LayoutResult bare =
      f.run(streakLikeBody(std::nullopt), {170, 170}, EdgeInsets::all(kDefaultWidgetContentMargin));
  // The count row alone: 45 high, in the same place.
  expectRect(frameOf(bare, "VStack", 1), {52, 3, 66, 45}, "header without message");
}

TEST(LayoutText, LocalizedKeysFormatsAndVerbatim) {
  Fixture f;
  struct {
    View view;
    std::string shown;
  } cases[] = {
      {Text("%lld", {int64_t{0}}), "0"},  // no table entry: the key is the format
      {Text("GREETING", {std::string("Ana")}), "Hola, Ana"},
      {Text("KEEP"), "Keep going"},
      {Text("MISSING_KEY"), "MISSING_KEY"},
      {VerbatimText("KEEP"), "KEEP"},  // never looked up
      {Text("100%"), "100%"},          // no arguments: not a format
  };
  for (const auto& c : cases) {
    // Each case is one text, so exactly one draw command is expected, and its string is the text
    // after lookup and formatting.
    LayoutResult r = f.run(c.view, {300, 100});
    ASSERT_EQ(r.commands.size(), 1u) << c.shown;
    EXPECT_EQ(r.commands[0].kind, DrawCommand::Kind::kText);
    EXPECT_EQ(r.commands[0].text, c.shown);
  }
}

// Positional specifiers pick arguments by number, and %% prints a percent sign. A specifier with
// no argument, or a lone %, is kept as written.
TEST(LayoutText, FormatSpecifiers) {
  struct {
    const char* format;
    std::vector<TextArgument> args;
    const char* expected;
  } cases[] = {
      {"%lld", {int64_t{5}}, "5"},
      {"%lld", {int64_t{-12}}, "-12"},
      {"%d días", {int64_t{3}}, "3 días"},
      {"%@ y %@", {std::string("a"), std::string("b")}, "a y b"},
      {"%2$@ %1$@", {std::string("a"), std::string("b")}, "b a"},
      {"%.1f%%", {2.25}, "2.2%"},
      {"%lld", {}, "%lld"},
      {"%", {int64_t{1}}, "%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatLocalized(c.format, c.args), c.expected) << c.format;
  }
}

TEST(LayoutEnvironment, ColoursFontsAndSchemeReachTexts) {
  Fixture f;
  // The outer font and colour reach both texts. The colour set on "b" overrides the outer
  // secondary colour in both schemes.
  View v = VStack({VerbatimText("a"), VerbatimText("b").foregroundColor(Color::white(0.6))})
               .font(Font::caption())
               .foregroundColor(Color::secondary());
  LayoutResult light = f.run(v, {100, 100});
  LayoutResult dark = f.run(v, {100, 100}, {}, ColorScheme::kDark);
  ASSERT_EQ(light.commands.size(), 2u);
  // Caption resolves to the 12-point system font.
  EXPECT_EQ(light.commands[0].style.font, Font::system(12));
  // The secondary colour depends on the scheme passed to run.
  EXPECT_EQ(light.commands[0].color.hexDescription(), "#3C3C4399");
  EXPECT_EQ(dark.commands[0].color.hexDescription(), "#EBEBF599");
  EXPECT_EQ(light.commands[1].color.hexDescription(), "#FFFFFF99");  // nearest wins
  EXPECT_EQ(dark.commands[1].color.hexDescription(), "#FFFFFF99");

  // A view that reads the scheme from the environment (as the widget views do).
  View forced = VerbatimText("c").environmentColorScheme(ColorScheme::kDark);
  // The scheme set on the view overrides the light scheme that run passes by default.
  EXPECT_EQ(f.run(forced, {100, 100}).commands[0].color.hexDescription(), "#FFFFFF");
}

TEST(LayoutWidget, ContainerBackgroundCoversMarginsAndLinksHitTest) {
  Fixture f;
  View row = HStack({Link("calmoraapp://emotion/veryBad", box(40, 40)),
                     Link("calmoraapp://emotion/bad", box(40, 40))},
                    VerticalAlignment::kCenter, 8)
                 .containerBackground(Color::sRGB(36 / 255.0, 46 / 255.0, 51 / 255.0));
  // Margins of 16 shrink the content's offer but not the container background.
  LayoutResult r = f.run(row, {364, 170}, EdgeInsets::all(16));
  ASSERT_FALSE(r.commands.empty());
  // The background is the first command, drawn under the row across the whole 364 by 170 canvas.
  EXPECT_EQ(r.commands[0].kind, DrawCommand::Kind::kFill);
  expectRect(r.commands[0].frame, {0, 0, 364, 170}, "container background");
  EXPECT_EQ(r.commands[0].color.hexDescription(), "#242E33");
  // Row 88 wide centred: links at x 138 and 186, y 65.
  EXPECT_EQ(urlAt(r, {150, 80}), "calmoraapp://emotion/veryBad");
  EXPECT_EQ(urlAt(r, {200, 80}), "calmoraapp://emotion/bad");
  EXPECT_EQ(urlAt(r, {180, 80}), std::nullopt);  // the gap between the icons
  // Only the links set targets here; no widget URL was given.
  EXPECT_EQ(r.widgetURL, std::nullopt);
}

TEST(LayoutForEach, ItemsBecomeStackChildrenWithTheirIds) {
  Fixture f;
  std::vector<std::string> days = {"mon", "tue", "wed"};
  // The key function's result becomes each child's id property.
  View row = HStack({ForEach(
                        days, [](const std::string& d) { return d; },
                        [](const std::string&) { return box(30, 30); })},
                    VerticalAlignment::kCenter, 10);
  LayoutResult r = f.run(row, {200, 100});
  int n = 0;
  const LayoutNode* stack = nth(r.root, "HStack", n);
  ASSERT_NE(stack, nullptr);
  // ForEach flattens into the stack: three direct children rather than one.
  ASSERT_EQ(stack->children.size(), 3u);
  EXPECT_EQ((*stack->children[2].properties)["id"], "wed");
  // Three 30s and two gaps of 10 make 110, centred at (200 - 110) / 2 = 45. The third item starts
  // at 45 + 2 × 40 = 125.
  expectRect(stack->frame, {45, 35, 110, 30}, "row");
  expectRect(stack->children[2].frame, {125, 35, 30, 30}, "third item");
}

TEST(LayoutDump, NamesKindsFramesAndProperties) {
  Fixture f;
  LayoutResult r = f.run(streakLikeBody("KEEP"), {170, 170}, EdgeInsets::all(16));
  // The dump is checked as serialized text, so each fragment must appear exactly as written; the
  // font size, for example, must appear as 36.0.
  nlohmann::json dump = layoutDump(r);
  EXPECT_EQ(dump["widgetURL"], "calmoraapp://streak");
  EXPECT_EQ(dump["size"]["width"], 170);
  const std::string text = dump.dump();
  for (const char* expected :
       {R"("name":"flame")", R"("text":"12")", R"("key":"%lld")", R"("weight":"bold")",
        R"("size":36.0)", R"("tracking":-0.48)", R"("color":"#FFFFFF")", R"("contentMode":"fill")",
        R"("kind":"ignoresSafeArea")"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
}

TEST(LayoutDump, MarksTextWhoseFrameCutsLines) {
  // Fixed advance: "aaaa bbbb" at size 10 is 45 points wide on one line, 12.5 high.
  struct Case {
    const char* name;
    std::optional<double> width, height;
    bool cut;
  } cases[] = {
      {"room for the line", 60, 20, false},
      {"two lines in two lines' height", 25, 25, false},
      {"two lines in one line's height", 25, 12.5, true},
  };
  // At width 25 the line wraps into "aaaa" and "bbbb", each 20 wide and 25 high together. A
  // 12.5-high frame holds only one of them, so that text is marked truncated.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    LayoutResult r = f.run(
        VerbatimText("aaaa bbbb").font(Font::system(10)).frame(c.width, c.height), {100, 100});
    int n = 0;
    const LayoutNode* text = nth(r.root, "Text", n);
    ASSERT_NE(text, nullptr);
    // The truncated property must be absent when no line was cut.
    EXPECT_EQ(text->properties->contains("truncated"), c.cut);
  }
}

}  // namespace
}  // namespace swiftui
