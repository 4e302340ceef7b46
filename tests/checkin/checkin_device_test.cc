// The check-in widget end to end on the simulated device: the user id written with `defaults`,
// the clock frozen with `--now`, the locale set with `--locale`, the timeline answered by the
// extension in a process of its own and the entry drawn with `widget render`.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "support/layout_dump.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using foundation::Json;
using testsupport::nodesOfKind;

constexpr const char* kSuite = "group.com.calmora.calmorapp.widgets";

class CheckinOnDevice : public ::testing::Test {
 protected:
  testsupport::ProcessResult sim(std::vector<std::string> args) {
    args.insert(args.begin(), {SIMDEVICE_PATH, "--container", dir_ / "device"});
    return testsupport::runProcess(args);
  }
  Json readJson(const std::string& path) {
    std::ifstream file(path);
    return Json::parse(file, nullptr, /*allow_exceptions=*/false);
  }
  // Writes the id, or deletes it (it may not be there).
  void writeUid(const std::optional<std::string>& uid) {
    if (!uid) {
      sim({"defaults", "delete", kSuite, "sharedUid"});
      return;
    }
    auto r = sim({"defaults", "write", kSuite, "sharedUid", "-string", *uid});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // The first timeline entry drawn on a medium widget, as a layout dump.
  Json render(const std::string& locale, const std::string& now = "2025-03-05T10:00:00-06:00") {
    const std::string layout = dir_ / "layout.json";
    auto r =
        sim({"--now", now, "--tz", "America/Mexico_City", "--locale", locale, "widget", "render",
             "Checkin", "--entry", "0", "--png", dir_ / "checkin.png", "--layout", layout});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return readJson(layout);
  }

  testsupport::TempDir dir_;
};

TEST_F(CheckinOnDevice, TimelineCarriesTheStoredIdAndNeverAsksAgain) {
  static const struct {
    const char* name;
    std::optional<std::string> uid;
    bool hasUid;
  } cases[] = {
      {"no id", std::nullopt, false},
      {"empty id", "", false},
      {"one blank", " ", true},
      {"an id", "user-1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeUid(c.uid);
    const std::string out = dir_ / "timeline.json";
    auto r = sim({"--now", "2025-03-05T20:00:00Z", "--out", out, "widget", "timeline", "Checkin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");  // the provider logs nothing
    EXPECT_EQ(readJson(out),
              (Json{{"kind", "Checkin"},
                    {"entries", {{{"date", "2025-03-05T20:00:00Z"}, {"hasUid", c.hasUid}}}},
                    {"policy", {{"type", "never"}}}}));

    // The snapshot reads the id too; the placeholder never does.
    r = sim({"--now", "2025-03-05T20:00:00Z", "--out", out, "widget", "snapshot", "Checkin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readJson(out)["entry"]["hasUid"], c.hasUid);
    r = sim({"--now", "2025-03-05T20:00:00Z", "--out", out, "widget", "placeholder", "Checkin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readJson(out)["entry"]["hasUid"], false);

    // The five icons are links, to their own emotions, only with an id; the widget has none.
    Json dump = render("es_MX");
    EXPECT_EQ(dump["widgetURL"], nullptr);
    std::vector<std::string> links;
    for (const Json& link : nodesOfKind(dump, "Link")) links.push_back(link["destination"]);
    if (c.hasUid) {
      EXPECT_EQ(links, (std::vector<std::string>{
                           "calmoraapp://emotion/veryBad", "calmoraapp://emotion/bad",
                           "calmoraapp://emotion/neutral", "calmoraapp://emotion/well",
                           "calmoraapp://emotion/veryWell"}));
    } else {
      EXPECT_TRUE(links.empty());
    }
    EXPECT_EQ(nodesOfKind(dump, "Image").size(), 5u);
  }
}

TEST_F(CheckinOnDevice, DateLineOfTheFifthOfMarchByLocale) {
  static const struct {
    const char* locale;
    const char* line;
  } cases[] = {
      {"es_MX", "05 de marzo, 2025"},
      {"pt_BR", "05 março 2025"},
      {"fr_FR", "05 mars 2025"},
      {"en_US", "March 5, 2025"},
      {"de_DE", "März 5, 2025"},
      // No language: the default pattern, with the month's name rather than a number.
      {"", "March 5, 2025"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    std::vector<Json> texts = nodesOfKind(render(c.locale), "Text");
    ASSERT_EQ(texts.size(), 2u);  // the title, then the date line
    EXPECT_EQ(texts[1]["text"], c.line);
  }
  // The day is the device's: late on the 5th in Mexico City is already the 6th in UTC.
  std::vector<Json> texts = nodesOfKind(render("es_MX", "2025-03-05T23:30:00-06:00"), "Text");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1]["text"], "05 de marzo, 2025");
}

}  // namespace
