// The mood diary end to end on the simulated device: the mood map and the user id written with
// `defaults`, the clock frozen with `--now`, zone and locale set with `--tz` and `--locale`,
// every request answered by the extension in a process of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using foundation::Json;

// The same suite the app-side test writes to; the `defaults` commands target it inside the
// simulated container.
constexpr const char* kSuite = "group.com.calmora.calmorapp.widgets";
// In Mexico City at -06:00, the seven days run from Thursday 2025-02-27 to this Wednesday, and the
// next local midnight, 2025-03-06 00:00, is 06:00Z.
constexpr const char* kNow = "2025-03-05T10:00:00-06:00";  // a Wednesday
constexpr const char* kTimelineCalled = "[BinnacleProvider] getTimeline called.";
constexpr const char* kCalled = "[BinnacleProvider] readMoodDataFromUserDefaults called.";
constexpr const char* kFallback =
    "[BinnacleProvider] Debug: Generating empty mood days for fallback.";
// Logged when the decoded JSON is not a map of strings to strings; the provider then falls back to
// an empty week.
constexpr const char* kCastFailed =
    "[BinnacleProvider] Failed to cast deserialized mood data to [String: String].";

// The mood list of a week with nothing readable in it.
const std::vector<std::string> kAllEmpty(7, "emptyDay");

// std::getline stops at a final newline without yielding an extra empty line, so the output's
// trailing newline adds nothing.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One per-day line as the provider prints it; moodString is "nil" when the map has no member for
// that date. A string that names no known mood, such as "Well", still gives emptyDay.
std::string processed(const std::string& key, const std::string& label,
                      const std::string& moodString, const std::string& mood) {
  return "Debug: Processed day - Date: " + key + ", Label: " + label +
         ", MoodString: " + moodString + ", MoodType: " + mood;
}

// Each test gets its own temporary directory, so the device container and its stored values belong
// to that test.
class BinnacleOnDevice : public ::testing::Test {
 protected:
  testsupport::ProcessResult sim(std::vector<std::string> args) {
    // Puts the simulator binary and the shared container first, so every command in a test acts on
    // one device.
    args.insert(args.begin(), {SIMDEVICE_PATH, "--container", dir_ / "device"});
    return testsupport::runProcess(args);
  }
  Json readJson(const std::string& path) {
    std::ifstream file(path);
    // The parse does not throw, so a missing or malformed answer file gives a discarded value and
    // the field checks fail instead of aborting the test.
    return Json::parse(file, nullptr, /*allow_exceptions=*/false);
  }
  // Writes the value, or deletes the key (which may not be there).
  void write(const char* key, const std::optional<std::string>& text, const char* type) {
    // Removing a key that is not there may fail, so the exit code of the delete is not checked;
    // writes must succeed.
    if (!text) {
      sim({"defaults", "delete", kSuite, key});
      return;
    }
    auto r = sim({"defaults", "write", kSuite, key, type, *text});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  void writeMoods(const std::optional<std::string>& json) {
    write("moodsDataKey", json, "-data-string");
  }
  void writeUid(const std::optional<std::string>& uid) { write("sharedUid", uid, "-string"); }

  // A parsed answer: the single entry, the reload policy for timelines, the stdout lines, and each
  // day's mood and label in entry order.
  struct Answer {
    Json entry;
    Json policy;
    std::vector<std::string> lines;
    std::vector<std::string> moods;
    std::vector<std::string> labels;
  };
  // Runs one widget request with the clock, zone and locale pinned and reads the JSON the
  // simulator writes. Timeline answers hold an entries list and a policy, while snapshot and
  // placeholder answers hold a single entry.
  Answer request(const char* op, const std::string& now = kNow,
                 const std::string& zone = "America/Mexico_City",
                 const std::string& locale = "es_MX") {
    const std::string out = dir_ / "answer.json";
    auto r = sim(
        {"--now", now, "--tz", zone, "--locale", locale, "--out", out, "widget", op, "Binnacle"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Json result = readJson(out);
    EXPECT_EQ(result["kind"], "Binnacle");
    Answer a;
    if (result.contains("entries")) {
      EXPECT_EQ(result["entries"].size(), 1u);
      a.entry = result["entries"][0];
      a.policy = result["policy"];
    } else {
      a.entry = result["entry"];
    }
    a.lines = splitLines(r.out);
    // The days come oldest first, so the last element is today.
    for (const Json& day : a.entry["moodDays"]) {
      a.moods.push_back(day["mood"]);
      a.labels.push_back(day["dayLabel"]);
    }
    return a;
  }
  Answer timeline(const std::string& now = kNow, const std::string& zone = "America/Mexico_City",
                  const std::string& locale = "es_MX") {
    return request("timeline", now, zone, locale);
  }

  testsupport::TempDir dir_;
};

TEST_F(BinnacleOnDevice, MoodMapsWithTheirDaysMoodsAndLogLines) {
  // The six days before today, all without a member, as every read map logs them.
  const std::vector<std::string> nilDays = {
      processed("2025-03-04", "Ayer", "nil", "emptyDay"),
      processed("2025-03-03", "Lun", "nil", "emptyDay"),
      processed("2025-03-02", "Dom", "nil", "emptyDay"),
      processed("2025-03-01", "Sáb", "nil", "emptyDay"),
      processed("2025-02-28", "Vie", "nil", "emptyDay"),
      processed("2025-02-27", "Jue", "nil", "emptyDay"),
  };
  // Lines logged for a map that decodes: the call lines, the success line, the description,
  // today's line, and then the six earlier days, newest first.
  auto readMap = [&](const std::string& description, const std::string& today) {
    std::vector<std::string> lines = {
        kTimelineCalled, kCalled, "[BinnacleProvider] Successfully deserialized mood data.",
        "[BinnacleProvider] Debug: Found deserialized moods: " + description, today};
    lines.insert(lines.end(), nilDays.begin(), nilDays.end());
    return lines;
  };
  const struct {
    const char* name;
    std::optional<std::string> map;
    std::vector<std::string> moods;
    std::vector<std::string> lines;  // empty: a parse error, checked by its start
  } cases[] = {
      {"today well only",
       R"({"2025-03-05":"well"})",
       {"emptyDay", "emptyDay", "emptyDay", "emptyDay", "emptyDay", "emptyDay", "well"},
       readMap(R"(["2025-03-05": "well"])", processed("2025-03-05", "Hoy", "well", "well"))},
      {"Well with a capital W", R"({"2025-03-05":"Well"})", kAllEmpty,
       readMap(R"(["2025-03-05": "Well"])", processed("2025-03-05", "Hoy", "Well", "emptyDay"))},
      {"a number value",
       R"({"2025-03-05":"well","2025-03-04":7})",
       kAllEmpty,
       {kTimelineCalled, kCalled, kCastFailed, kFallback}},
      {"a top-level array",
       R"(["well"])",
       kAllEmpty,
       {kTimelineCalled, kCalled, kCastFailed, kFallback}},
      {"a bare JSON string", R"("well")", kAllEmpty, {}},
      {"no map",
       std::nullopt,
       kAllEmpty,
       {kTimelineCalled, kCalled,
        "[BinnacleProvider] No serialized mood data found for key moodsDataKey", kFallback}},
      {"members too old or in the future", R"({"2025-02-26":"well","2025-03-06":"bad"})", kAllEmpty,
       readMap(R"(["2025-02-26": "well", "2025-03-06": "bad"])",
               processed("2025-03-05", "Hoy", "nil", "emptyDay"))},
  };
  // Each case replaces or deletes the map before a fresh timeline request. A capitalised mood and
  // members outside the seven days leave every day empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeMoods(c.map);
    const Answer a = timeline();
    EXPECT_EQ(a.moods, c.moods);
    EXPECT_EQ(a.labels,
              (std::vector<std::string>{"Jue", "Vie", "Sáb", "Dom", "Lun", "Ayer", "Hoy"}));
    // The next refresh is local midnight, 2025-03-06 00:00 -06:00, which is 06:00Z.
    EXPECT_EQ(a.policy, (Json{{"type", "after"}, {"date", "2025-03-06T06:00:00Z"}}));
    if (!c.lines.empty()) {
      EXPECT_EQ(a.lines, c.lines);
    } else {
      // The empty-lines case is the bare JSON string, whose error text comes from the JSON
      // decoder, so only the start of that line is checked.
      ASSERT_EQ(a.lines.size(), 4u);
      EXPECT_EQ(a.lines[2].rfind("[BinnacleProvider] Error deserializing mood data: ", 0), 0u)
          << a.lines[2];
      EXPECT_EQ(a.lines[3], kFallback);
    }
  }
}

TEST_F(BinnacleOnDevice, DayLabelsByLanguage) {
  // With no map, only the labels are of interest, and every day is empty.
  writeMoods(std::nullopt);
  static const struct {
    const char* locale;
    std::vector<std::string> labels;
  } cases[] = {
      {"fr_FR", {"Jeu", "Ven", "Sam", "Dim", "Lun", "Hier", "Auj."}},        // "jeu." cut to three
      {"pt_BR", {"Qui.", "Sex.", "Sáb.", "Dom.", "Seg.", "Ontem", "Hoje"}},  // kept whole
      {"es_MX", {"Jue", "Vie", "Sáb", "Dom", "Lun", "Ayer", "Hoy"}},
      {"en_US", {"Thu", "Fri", "Sat", "Sun", "Mon", "Yest.", "Today"}},
      // No language: Spanish throughout, the language the string tables fall back to.
      {"", {"Jue", "Vie", "Sáb", "Dom", "Lun", "Ayer", "Hoy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(timeline(kNow, "America/Mexico_City", c.locale).labels, c.labels);
  }
}

// The seven days and the next refresh follow the local calendar where the clocks change,
// Santiago's at midnight itself.
TEST_F(BinnacleOnDevice, SevenDaysAndMidnightRefreshAcrossClockChanges) {
  static const struct {
    const char* zone;
    const char* now;
    const char* today;
    std::vector<std::string> keys;  // today first, as the lines come
    const char* next;
  } cases[] = {
      {"America/Santiago",
       "2025-09-06T23:59:00-04:00",
       "2025-09-06",
       {"2025-09-06", "2025-09-05", "2025-09-04", "2025-09-03", "2025-09-02", "2025-09-01",
        "2025-08-31"},
       "2025-09-07T04:00:00Z"},  // 01:00 -03:00: the skipped midnight, one minute later
      {"America/Santiago",
       "2025-09-07T09:00:00-03:00",
       "2025-09-07",
       {"2025-09-07", "2025-09-06", "2025-09-05", "2025-09-04", "2025-09-03", "2025-09-02",
        "2025-09-01"},
       "2025-09-08T03:00:00Z"},
      {"America/Santiago",
       "2025-04-05T23:30:00-04:00",
       "2025-04-05",
       {"2025-04-05", "2025-04-04", "2025-04-03", "2025-04-02", "2025-04-01", "2025-03-31",
        "2025-03-30"},
       "2025-04-06T04:00:00Z"},  // after the second 23:00-24:00
      {"Europe/Madrid",
       "2025-03-30T12:00:00+02:00",
       "2025-03-30",
       {"2025-03-30", "2025-03-29", "2025-03-28", "2025-03-27", "2025-03-26", "2025-03-25",
        "2025-03-24"},
       "2025-03-30T22:00:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.now);
    // Only today's key is stored, so it ends up last in the moods only if the zone's calendar puts
    // today where the case says.
    writeMoods(std::string(R"({")") + c.today + R"(":"veryWell"})");
    const Answer a = timeline(c.now, c.zone);
    EXPECT_EQ(a.policy, (Json{{"type", "after"}, {"date", c.next}}));
    EXPECT_EQ(a.moods.back(), "veryWell");
    std::vector<std::string> keys;
    for (const std::string& line : a.lines) {
      const std::string prefix = "Debug: Processed day - Date: ";
      // The ten characters after the prefix are the yyyy-MM-dd key, as the per-day lines print it.
      if (line.rfind(prefix, 0) == 0) keys.push_back(line.substr(prefix.size(), 10));
    }
    EXPECT_EQ(keys, c.keys);
  }
}

// A snapshot shows a fixed sample week without reading the stored map. hasUid is true only for a
// stored non-empty id, the placeholder never has it, and both render modes set widgetURL only when
// hasUid holds.
TEST_F(BinnacleOnDevice, SnapshotShowsTheSampleWeekAndTheUrlNeedsAnId) {
  writeMoods(R"({"2025-03-05":"veryBad"})");
  for (const std::optional<std::string>& uid :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("user-1")}) {
    // An absent id and an empty id both count as no id.
    const bool hasUid = uid && !uid->empty();
    SCOPED_TRACE(hasUid);
    writeUid(uid);
    const Answer snapshot = request("snapshot");
    EXPECT_TRUE(snapshot.lines.empty());  // the map is not read
    EXPECT_EQ(snapshot.moods, (std::vector<std::string>{"veryWell", "well", "neutral", "bad",
                                                        "veryBad", "emptyDay", "well"}));
    EXPECT_EQ(snapshot.entry["hasUid"], hasUid);
    EXPECT_EQ(request("placeholder").entry["hasUid"], false);

    // Each mode renders to a PNG and dumps the layout, whose widgetURL is then checked.
    for (const char* which : {"--snapshot", "--entry"}) {
      SCOPED_TRACE(which);
      const std::string layout = dir_ / "layout.json";
      std::vector<std::string> args = {"--now",    kNow,    "--tz",   "America/Mexico_City",
                                       "--locale", "es_MX", "widget", "render",
                                       "Binnacle", which};
      // --entry takes the index of the timeline entry to render.
      if (std::string(which) == "--entry") args.push_back("0");
      args.insert(args.end(), {"--png", dir_ / "b.png", "--layout", layout});
      auto r = sim(args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const Json dump = readJson(layout);
      EXPECT_EQ(dump["widgetURL"], hasUid ? Json("calmoraapp://binnacle") : Json(nullptr));
    }
  }
}

}  // namespace
