// The gallery: what its checks find in layout dumps, and `simdevice gallery` drawing a chosen
// part of the state table into a folder with its page, manifest, pictures and dumps.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "foundation/json.h"
#include "gallery/layout_findings.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using foundation::Json;
using simdevice::gallery::Finding;
using simdevice::gallery::layoutFindings;
namespace fs = std::filesystem;

// Builds the object form of a frame, as layoutFindings reads it and as findings report it.
Json frame(double x, double y, double w, double h) {
  return Json{{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

// Frames written [x, y, width, height] in the cases, as the dump writes them.
Json withFrames(Json node) {
  // Turns array frames into objects, recursing through children, so cases can be written briefly;
  // nodes without an array frame keep theirs as they are.
  if (auto f = node.find("frame"); f != node.end() && f->is_array()) {
    *f = frame((*f)[0], (*f)[1], (*f)[2], (*f)[3]);
  }
  if (auto c = node.find("children"); c != node.end()) {
    for (Json& child : *c) child = withFrames(child);
  }
  return node;
}

// A 100 x 50 widget holding `child` under a plain stack.
Json dumpWith(Json child) {
  // The root stack exactly fills the 100 by 50 widget, so any overflow comes from the child under
  // test.
  return Json{
      {"size", {{"width", 100}, {"height", 50}}},
      {"root", {{"kind", "VStack"}, {"frame", frame(0, 0, 100, 50)}, {"children", {child}}}}};
}

// Each case lists the finding kinds in the order layoutFindings returns them; an empty list means
// no finding.
TEST(LayoutFindingsTest, FindsCutTextAndOverflowButNotDecoration) {
  using K = Finding::Kind;
  // Children of a fill aspectRatio and of ignoresSafeArea may reach past the widget without a
  // finding, while a fit aspectRatio 60 tall in the 50-tall widget is reported.
  struct Case {
    const char* name;
    const char* child;  // JSON of the one view under the widget's stack
    std::vector<Finding::Kind> expected;
  } cases[] = {
      {"text that fits", R"({"kind": "Text", "text": "hi", "frame": [10, 10, 20, 10]})", {}},
      {"cut text",
       R"({"kind": "Text", "text": "hi", "truncated": true, "frame": [10, 10, 20, 10]})",
       {K::kCutText}},
      {"text past the right edge",
       R"({"kind": "Text", "text": "hi", "frame": [90, 10, 20, 10]})",
       {K::kOverflow}},
      {"image above the top",
       R"({"kind": "Image", "name": "flame", "frame": [10, -3, 20, 10]})",
       {K::kOverflow}},
      {"rounding is no overflow",
       R"({"kind": "Image", "name": "flame", "frame": [-0.4, 0, 100.8, 50.3]})",
       {}},
      {"a picture scaled to fill is cropped on purpose",
       R"({"kind": "aspectRatio", "contentMode": "fill", "frame": [-20, -20, 140, 90],
           "children": [{"kind": "Image", "name": "bg", "frame": [-20, -20, 140, 90]}]})",
       {}},
      {"a background that ignores the safe area",
       R"({"kind": "ignoresSafeArea", "frame": [-3, -3, 106, 56],
           "children": [{"kind": "Image", "name": "bg", "frame": [-3, -3, 106, 56]}]})",
       {}},
      {"a fitted picture that overflows is a finding",
       R"({"kind": "aspectRatio", "contentMode": "fit", "frame": [0, 0, 100, 60],
           "children": [{"kind": "Image", "name": "icon", "frame": [0, 0, 100, 60]}]})",
       {K::kOverflow}},
      {"cut and overflowing at once",
       R"({"kind": "Text", "text": "long", "truncated": true, "frame": [0, 45, 50, 10]})",
       {K::kCutText, K::kOverflow}},
  };
  // In the rounding case the frame starts at -0.4, ends at 100.4 and reaches 50.3 down, each less
  // than half a point past the bounds, so nothing is found; the text at x 90 and width 20 ends at
  // 110 and overflows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Finding::Kind> kinds;
    for (const Finding& f : layoutFindings(dumpWith(withFrames(Json::parse(c.child))))) {
      kinds.push_back(f.kind);
    }
    EXPECT_EQ(kinds, c.expected);
  }
}

// A finding's JSON carries the kind in camel case, the text as its label, the frame in object form
// and a message quoting the text.
TEST(LayoutFindingsTest, FindingNamesTheViewAndItsFrame) {
  auto findings = layoutFindings(dumpWith({{"kind", "Text"},
                                           {"text", "Good morning!"},
                                           {"truncated", true},
                                           {"frame", frame(1, 2, 3, 4)}}));
  ASSERT_EQ(findings.size(), 1u);
  Json json = findings[0].toJson();
  EXPECT_EQ(json["kind"], "cutText");
  EXPECT_EQ(json["label"], "Good morning!");
  EXPECT_EQ(json["frame"], frame(1, 2, 3, 4));
  EXPECT_EQ(json["message"], "cut text \"Good morning!\"");
}

// The pixel size a PNG's header gives.
std::pair<int, int> pngSize(const std::string& path) {
  // Reads width and height as big-endian 32-bit integers at byte offsets 16 and 20, where the
  // header chunk after the 8-byte signature keeps them; a file shorter than 24 bytes or without
  // "PNG" at offset 1 gives 0 by 0.
  const std::string bytes = testsupport::readFile(path);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be32 = [&](size_t at) {
    return (uint8_t(bytes[at]) << 24) | (uint8_t(bytes[at + 1]) << 16) |
           (uint8_t(bytes[at + 2]) << 8) | uint8_t(bytes[at + 3]);
  };
  return {int(be32(16)), int(be32(20))};
}

// Runs the simdevice binary at SIMDEVICE_PATH with a device container in a fresh temporary folder,
// with gallery and --out already passed, so each test adds only its own flags.
class GalleryCommandTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  // Members are initialised in declaration order, so dir exists before out is built from it.
  std::string out = dir / "gallery";

  testsupport::ProcessResult gallery(std::vector<std::string> args) {
    std::vector<std::string> argv = {SIMDEVICE_PATH, "--container", dir / "device",
                                     "gallery",      "--out",       out};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runProcess(argv);
  }
};

TEST_F(GalleryCommandTest, DrawsEveryChosenStateAndVariantWithItsDumpAndPage) {
  // The streak-* pattern picks every state whose id starts with streak-, next to one state named
  // in full.
  auto r = gallery({"--state", "streak-*", "--state", "checkin-signed-in", "--locales",
                    "en_US,fr_FR", "--appearances", "dark", "--scale", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(out + "/index.html"), std::string::npos) << r.out;
  // The extension's log lines went to the log file, not the terminal.
  EXPECT_EQ(r.out.find("[StreakProvider]"), std::string::npos);
  EXPECT_NE(testsupport::readFile(out + "/gallery.log").find("[StreakProvider]"),
            std::string::npos);

  const Json manifest = Json::parse(testsupport::readFile(out + "/gallery.json"));
  const std::string page = testsupport::readFile(out + "/index.html");
  std::set<std::string> ids;
  size_t pictures = 0;
  for (const Json& state : manifest["states"]) {
    ids.insert(state["id"].get<std::string>());
    // Two languages, one appearance, two phones.
    ASSERT_EQ(state["pictures"].size(), 4u) << state["id"];
    for (const Json& p : state["pictures"]) {
      ++pictures;
      EXPECT_EQ(p["appearance"], "dark");
      ASSERT_TRUE(p["png"].is_string()) << p.dump();
      // Each picture's real pixel size must equal its recorded size rounded to whole pixels, and
      // its layout dump must record the same size.
      const auto [w, h] = pngSize(out + "/" + p["png"].get<std::string>());
      EXPECT_EQ(w, std::lround(p["size"]["width"].get<double>()));
      EXPECT_EQ(h, std::lround(p["size"]["height"].get<double>()));
      const Json dump =
          Json::parse(testsupport::readFile(out + "/" + p["layout"].get<std::string>()));
      EXPECT_EQ(dump["size"], p["size"]);
      // The page must show every picture by its path relative to the output folder.
      EXPECT_NE(page.find("src=\"" + p["png"].get<std::string>() + "\""), std::string::npos);
    }
  }
  EXPECT_EQ(ids.count("checkin-signed-in"), 1u);
  EXPECT_EQ(ids.count("streak-broken"), 1u);
  // A state no --state pattern matches is not drawn.
  EXPECT_EQ(ids.count("checkin-signed-out"), 0u);
  // The manifest's top-level count must equal the pictures listed under all states.
  EXPECT_EQ(manifest["pictures"], pictures);
}

// With one locale, one appearance and one device each state has a single picture, whose entry
// shows the data and time that state was drawn with.
TEST_F(GalleryCommandTest, StatesGetTheirOwnStoreAndTime) {
  auto r = gallery({"--state", "streak-broken", "--state", "streak-time-20-22", "--state",
                    "checkin-*", "--locales", "es_ES", "--appearances", "light", "--devices",
                    "iphone-se-3", "--scale", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Json manifest = Json::parse(testsupport::readFile(out + "/gallery.json"));
  std::map<std::string, Json> entries;
  for (const Json& state : manifest["states"]) {
    entries[state["id"]] = state["pictures"][0]["entry"];
  }
  EXPECT_EQ(entries["streak-broken"]["displayType"], "failMessage");
  EXPECT_EQ(entries["streak-broken"]["displayStreakCount"], 0);
  EXPECT_EQ(entries["streak-time-20-22"]["displayStreakCount"], 12);
  EXPECT_EQ(entries["streak-time-20-22"]["flameImageName"], "flameEnd");
  EXPECT_EQ(entries["streak-time-20-22"]["date"], "2025-03-05T20:00:00Z");
  EXPECT_EQ(entries["checkin-placeholder"]["hasUid"], false);
}

// A bad option value, an unknown device or a pattern that matches no state ends with exit code 2,
// a message that mentions gallery, and no output folder.
TEST_F(GalleryCommandTest, BadCommandLinesWriteNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"scale", {"--scale", "5"}},
      {"jobs", {"--jobs", "0"}},
      {"device", {"--devices", "nokia-3310"}},
      {"no state matches", {"--state", "no-such-state"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = gallery(c.args);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_NE(r.err.find("gallery"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // Without --out the command also exits with 2 and says the option is required.
  auto noOut = testsupport::runProcess({SIMDEVICE_PATH, "--container", dir / "device", "gallery"});
  EXPECT_EQ(noOut.exitCode, 2);
  EXPECT_NE(noOut.err.find("--out DIR is required"), std::string::npos) << noOut.err;
}

}  // namespace
