// The streak widget end to end on the simulated device: the store written with `defaults`, the
// clock frozen with `--now`, the zone set with `--tz`, and every request answered by the
// extension in a process of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "foundation/json.h"
#include "support/dates.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using foundation::Json;

// The defaults suite every test writes and reads; the streak record is stored under its streakData
// key.
constexpr const char* kSuite = "group.com.calmora.calmorapp.widgets";
constexpr const char* kFlameEndLine =
    "[StreakProvider] Setting flame to flameEnd (Optimized Check: !isActiveToday && "
    "isWithinTimeWindow && !isStreakBrokenBeforeYesterday)";

using testsupport::at;
using testsupport::secondsSince1970;
using testsupport::utc;

// Splits on newlines without keeping them; a trailing newline adds no empty last line, so back()
// is the last log line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each test gets a fresh temporary directory, so the device starts empty. The same container is
// reused for every sim call within a test, and that is how the store carries state from one
// extension process to the next.
class StreakOnDevice : public ::testing::Test {
 protected:
  testsupport::ProcessResult sim(std::vector<std::string> args) {
    // The container goes first, ahead of the caller's options, so every command of a test
    // addresses the same device.
    args.insert(args.begin(), {SIMDEVICE_PATH, "--container", dir_ / "device"});
    return testsupport::runProcess(args);
  }
  void writeRecord(const std::string& json) {
    auto r = sim({"defaults", "write", kSuite, "streakData", "-data-string", json});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // Builds the record the extension reads: a count and the last streak's time as decimal seconds.
  // For example, 7 with 2025-06-09T18:00:00+02:00 gives {"count":7,"timestamp":<seconds of 16:00
  // UTC>}.
  void writeRecord(int count, const char* lastStreak) {
    writeRecord("{\"count\":" + std::to_string(count) +
                ",\"timestamp\":" + secondsSince1970(lastStreak) + "}");
  }
  struct Answer {
    Json entry;
    Json policy;
    std::vector<std::string> lines;
  };
  // Asks for one timeline at a frozen time and zone, writes the JSON to a file, and returns three
  // things: the single entry, the reload policy and the extension's log lines from stdout. The
  // file is parsed with exceptions turned off.
  Answer timeline(const char* now, const char* zone = "Europe/Madrid") {
    const std::string out = dir_ / "timeline.json";
    auto r = sim({"--now", now, "--tz", zone, "--out", out, "widget", "timeline", "StreakWidget"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::ifstream file(out);
    Json result = Json::parse(file, nullptr, /*allow_exceptions=*/false);
    EXPECT_EQ(result["kind"], "StreakWidget");
    EXPECT_EQ(result["entries"].size(), 1u);
    // Only the first entry is returned; the expectation above requires exactly one.
    return {result["entries"][0], result["policy"], splitLines(r.out)};
  }
  // Reads the whole suite through defaults export and returns one key's stored object, or null
  // when the key is absent. Stored values are objects with a type and a value, as the date check
  // in the index test shows.
  Json stored(const char* key) {
    auto r = sim({"defaults", "export", kSuite});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Json all = Json::parse(r.out);
    return all.contains(key) ? all[key] : Json(nullptr);
  }

  testsupport::TempDir dir_;
};

// One record of 7, last kept at 18:00 the evening before. Each case puts the clock at or just
// before a slot boundary in Madrid. The next refresh is the start of the following slot: 07:59 is
// dawn until 08:00, 20:00 to 21:59 is night until 22:00, and 22:00 onward is late night until
// midnight.
TEST_F(StreakOnDevice, SlotBoundariesAcrossMidnight) {
  writeRecord(7, "2025-06-09T18:00:00+02:00");
  static const struct {
    const char* now;
    const char* background;
    const char* flame;
    const char* type;
    const char* next;
  } cases[] = {
      {"2025-06-10T07:59:00+02:00", "streakBg_dawn", "flame", "successCounter",
       "2025-06-10T08:00:00+02:00"},
      {"2025-06-10T08:00:00+02:00", "streakBg_morning", "flame", "successCounter",
       "2025-06-10T10:00:00+02:00"},
      {"2025-06-10T19:59:00+02:00", "streakBg_dusk", "flame", "successCounter",
       "2025-06-10T20:00:00+02:00"},
      {"2025-06-10T20:00:00+02:00", "streakBg_night", "flameEnd", "successCounter",
       "2025-06-10T22:00:00+02:00"},
      {"2025-06-10T21:59:00+02:00", "streakBg_night", "flameEnd", "successCounter",
       "2025-06-10T22:00:00+02:00"},
      {"2025-06-10T22:00:00+02:00", "streakBg_lateNight", "flameEnd", "successCounter",
       "2025-06-11T00:00:00+02:00"},
      {"2025-06-10T23:59:00+02:00", "streakBg_lateNight", "flameEnd", "successCounter",
       "2025-06-11T00:00:00+02:00"},
      // Past the second midnight the streak is lost.
      {"2025-06-11T00:00:00+02:00", "streakBg_fail2", "flame", "failMessage",
       "2025-06-11T08:00:00+02:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    Answer a = timeline(c.now);
    EXPECT_EQ(a.entry["backgroundImageName"], c.background);
    EXPECT_EQ(a.entry["flameImageName"], c.flame);
    EXPECT_EQ(a.entry["displayType"], c.type);
    // The expected refresh is passed through utc before comparing with the policy date. For
    // example, 2025-06-11T00:00:00+02:00 is the instant 22:00 UTC on 10 June.
    EXPECT_EQ(a.policy, (Json{{"type", "after"}, {"date", utc(c.next)}}));
    // The last log line repeats the outcome. Count and the time text show only for successCounter,
    // so the lost case logs Count=0 and ShowTimeText=false. The next update is the same instant,
    // written by logDescription.
    EXPECT_EQ(a.lines.back(), std::string("[StreakProvider] Timeline generated. Entry: Count=") +
                                  (std::string(c.type) == "successCounter" ? "7" : "0") +
                                  ", Bg=" + c.background + ", Type=" + c.type + ", ShowTimeText=" +
                                  (std::string(c.type) == "successCounter" ? "true" : "false") +
                                  ", Flame=" + c.flame +
                                  ". Next update: " + foundation::logDescription(at(c.next)));
  }
}

// No record is written, so these exercise the refresh times alone. Each now falls on or just
// before a daylight-saving change, and the next refresh keeps the offset in force then. For
// example, 01:30-05:00 on 9 March in New York refreshes at 08:00-04:00, after the clocks have gone
// forward.
TEST_F(StreakOnDevice, RefreshTimesOnDaylightSavingDays) {
  static const struct {
    const char* zone;
    const char* now;
    const char* next;
  } cases[] = {
      {"America/New_York", "2025-03-09T01:30:00-05:00", "2025-03-09T08:00:00-04:00"},
      {"America/New_York", "2025-03-08T23:00:00-05:00", "2025-03-09T00:00:00-05:00"},
      {"America/New_York", "2025-11-02T01:30:00-05:00", "2025-11-02T08:00:00-05:00"},
      {"America/New_York", "2025-11-01T22:00:00-04:00", "2025-11-02T00:00:00-04:00"},
      {"Europe/Madrid", "2025-03-30T01:59:00+01:00", "2025-03-30T08:00:00+02:00"},
      {"Europe/Madrid", "2025-10-26T23:59:00+01:00", "2025-10-27T00:00:00+01:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.now);
    EXPECT_EQ(timeline(c.now, c.zone).policy["date"], utc(c.next));
  }
}

// Every request is a new extension process: only the store carries the rotation.
TEST_F(StreakOnDevice, IndicesAdvanceOncePerDayAcrossProcesses) {
  // The streak was kept at 07:00 today, so the first request of the day moves the success index
  // from 0 to 1. The second request, in a new process, finds the move already made.
  writeRecord(3, "2025-06-10T07:00:00+02:00");
  EXPECT_EQ(timeline("2025-06-10T07:30:00+02:00").lines[1],
            "[StreakProvider] Maintained Today. Index updated: 0 -> 1.");
  Answer later = timeline("2025-06-10T21:00:00+02:00");
  EXPECT_EQ(later.lines[1], "[StreakProvider] Maintained Today. Index already updated today.");
  // Stored index 1 goes with streakBg_success2 here, and index 2 with streakBg_success3 below.
  EXPECT_EQ(later.entry["backgroundImageName"], "streakBg_success2");
  EXPECT_EQ(stored("streakImageIndex")["value"], 1);

  // A new day's record: the first request on 11 June moves the index once more, to 2.
  writeRecord(4, "2025-06-11T09:00:00+02:00");
  EXPECT_EQ(timeline("2025-06-11T09:00:10+02:00").entry["backgroundImageName"],
            "streakBg_success3");
  EXPECT_EQ(stored("streakImageIndex")["value"], 2);

  // Lost: the fail index moves once a day, the success index goes back to 0 every time.
  EXPECT_EQ(timeline("2025-06-13T10:00:00+02:00").entry["failMessageKey"], "STREAK_FAIL_MESSAGE_2");
  // By 13 June the streak last kept on 11 June is broken. The 10:00 request already moved the fail
  // index, so at 18:00 it stays at 1, while the success index is reset to 0 again.
  Answer again = timeline("2025-06-13T18:00:00+02:00");
  EXPECT_EQ(again.lines[1], "[StreakProvider] Streak Broken. Fail Index already updated today.");
  EXPECT_EQ(again.lines[2],
            "[StreakProvider] Resetting success image index to 0 due to broken streak.");
  EXPECT_EQ(stored("streakFailImageIndex")["value"], 1);
  EXPECT_EQ(stored("streakImageIndex")["value"], 0);
  // The fail index's day is stored as 08:00Z, which is 10:00 in Madrid, the instant of the first
  // broken-streak request rather than midnight.
  EXPECT_EQ(stored("failIndexLastUpdateDate"),
            (Json{{"type", "date"}, {"value", "2025-06-13T08:00:00Z"}}));
}

// Each case clears the suite, writes one raw record and asks at 12:30 Madrid. The expected lines
// are the whole log in order, so the order of the warnings matters too.
TEST_F(StreakOnDevice, BadRecordsGiveTheirOutcomeAndLogLines) {
  // 09:00 in Madrid is 07:00 UTC, kept as decimal text so cases can splice it into their JSON.
  const std::string today = secondsSince1970("2025-06-10T09:00:00+02:00");
  const char* kNoDate = "[StreakProvider] Timestamp missing or invalid in deserialized streak data";
  // With no usable record, 12:30 Madrid falls in the afternoon slot, and the next update at 12:00
  // UTC is 14:00 Madrid.
  static const char* kInitialEnd =
      "[StreakProvider] Timeline generated. Entry: Count=0, Bg=streakBg_afternoon, "
      "Type=failMessage, ShowTimeText=true, Flame=flame. Next update: 2025-06-10 12:00:00 +0000";
  struct Case {
    std::string record;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"{\"count\":", {}},  // not JSON: the parse error's own description follows the prefix
      {"[7]",
       {"[StreakProvider] Failed to cast deserialized object to [String: Any]",
        "[StreakProvider] Initial State.", kInitialEnd}},
      {"{\"count\":7.5,\"timestamp\":" + today + "}",
       {"[StreakProvider] Deserialized streakCount: 0, lastStreakDate: 2025-06-10 07:00:00 +0000",
        "[StreakProvider] Maintained Today. Index updated: 0 -> 1.",
        "[StreakProvider] Timeline generated. Entry: Count=0, Bg=streakBg_success2, "
        "Type=successCounter, ShowTimeText=false, Flame=flame. Next update: 2025-06-10 "
        "12:00:00 +0000"}},
      {"{\"count\":7,\"timestamp\":0}",
       {kNoDate, "[StreakProvider] Deserialized streakCount: 7, lastStreakDate: nil",
        "[StreakProvider] Initial State.", kInitialEnd}},
      {"{\"count\":7,\"timestamp\":-1}",
       {kNoDate, "[StreakProvider] Deserialized streakCount: 7, lastStreakDate: nil",
        "[StreakProvider] Initial State.", kInitialEnd}},
      {"{\"count\":\"7\",\"timestamp\":\"" + today + "\"}",
       {kNoDate, "[StreakProvider] Deserialized streakCount: 0, lastStreakDate: nil",
        "[StreakProvider] Initial State.", kInitialEnd}},
      {"{\"count\":7,\"timestamp\":" + today + "000}",
       {"[StreakProvider] Deserialized streakCount: 7, lastStreakDate: " +
            foundation::logDescription(foundation::Date{std::stod(today) * 1000}),
        "[StreakProvider] Streak Broken. Fail Index updated: 0 -> 1.",
        "[StreakProvider] Resetting success image index to 0 due to broken streak.",
        "[StreakProvider] Timeline generated. Entry: Count=0, Bg=streakBg_fail2, "
        "Type=failMessage, ShowTimeText=false, Flame=flame. Next update: 2025-06-10 "
        "12:00:00 +0000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    // Deleting the whole suite also drops the indices left by the previous case, so each case
    // starts from index 0.
    ASSERT_EQ(sim({"defaults", "delete", kSuite}).exitCode, 0);
    writeRecord(c.record);
    Answer a = timeline("2025-06-10T12:30:00+02:00");
    // For text that is not JSON, the first line carries the parser's own message after a fixed
    // prefix. Only the prefix and the two lines after it are checked.
    if (c.lines.empty()) {
      ASSERT_EQ(a.lines.size(), 3u);
      EXPECT_EQ(a.lines[0].rfind("[StreakProvider] Error deserializing streak data: ", 0), 0u);
      EXPECT_EQ(a.lines[1], "[StreakProvider] Initial State.");
      EXPECT_EQ(a.lines[2], kInitialEnd);
    } else {
      EXPECT_EQ(a.lines, c.lines);
    }
  }
}

// A count of 99 is stored, yet the placeholder shows 5 and the snapshot 10. The snapshot also
// writes no fail index into the store.
TEST_F(StreakOnDevice, PlaceholderAndSnapshotIgnoreTheStore) {
  writeRecord(99, "2025-06-01T09:00:00+02:00");
  const std::string out = dir_ / "entry.json";
  auto p = sim({"--now", "2025-06-10T21:00:00+02:00", "--tz", "Europe/Madrid", "--out", out,
                "widget", "placeholder", "StreakWidget"});
  ASSERT_EQ(p.exitCode, 0) << p.err;
  // The placeholder logs nothing at all; its entry comes only through the --out file.
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(Json::parse(std::ifstream(out))["entry"]["displayStreakCount"], 5);

  auto s = sim({"--now", "2025-06-10T21:00:00+02:00", "--tz", "Europe/Madrid", "--out", out,
                "widget", "snapshot", "StreakWidget"});
  ASSERT_EQ(s.exitCode, 0) << s.err;
  EXPECT_EQ(s.out, "[StreakProvider] Providing specific snapshot: 10 day streak, pending today.\n");
  Json entry = Json::parse(std::ifstream(out))["entry"];
  EXPECT_EQ(entry["displayStreakCount"], 10);
  // 21:00 in Madrid falls in the night slot, as in the slot boundary test.
  EXPECT_EQ(entry["backgroundImageName"], "streakBg_night");
  EXPECT_EQ(stored("streakFailImageIndex"), nullptr);
}

// Every display state drawn by the device, light and dark, on both OS generations: the padding
// by OS version, the texts of the state, the deep link, and a picture of the widget's size.
TEST_F(StreakOnDevice, RendersEveryStateInBothAppearances) {
  // Each state sets up its record relative to its own now. For example, yesterday's record with
  // now at 20:30 means the streak is still open but not kept today, which shows the warning
  // message.
  static const struct {
    const char* name;
    const char* record;  // lastStreak of the record; nothing: no record
    const char* now;
    const char* message;  // English text under the count; nothing: no line
    const char* count;
  } states[] = {
      {"maintained", "2025-06-10T08:00:00+02:00", "2025-06-10T20:30:00+02:00", nullptr, "7"},
      {"yesterday", "2025-06-09T08:00:00+02:00", "2025-06-10T20:30:00+02:00",
       "Don't lose\nyour streak!", "7"},
      {"initial", nullptr, "2025-06-10T08:30:00+02:00", "Good morning!\nStart gently", "0"},
      {"broken", "2025-06-07T08:00:00+02:00", "2025-06-10T12:00:00+02:00",
       "Every day is\na fresh start", "0"},
  };
  static const struct {
    const char* os;
    // The leading inset of the first padding node in the layout tree: -19 on OS 17.0 and 0 on
    // 16.4.
    double padding;
  } systems[] = {{"17.0", -19}, {"16.4", 0}};
  for (const auto& state : states) {
    // Each state starts from an empty suite, and the initial state writes no record at all.
    ASSERT_EQ(sim({"defaults", "delete", kSuite}).exitCode, 0);
    if (state.record) writeRecord(7, state.record);
    for (const char* appearance : {"light", "dark"}) {
      for (const auto& system : systems) {
        SCOPED_TRACE(std::string(state.name) + " " + appearance + " iOS " + system.os);
        // The picture's name omits the OS version, so both OS runs use the same path; only a
        // non-empty file is checked.
        const std::string png = dir_ / (std::string(state.name) + "_" + appearance + ".png");
        const std::string layout = dir_ / "layout.json";
        auto r = sim({"--now", state.now, "--tz", "Europe/Madrid", "--locale", "en_US",
                      "--appearance", appearance, "--os-version", system.os, "widget", "render",
                      "StreakWidget", "--png", png, "--layout", layout});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Opening at the end makes tellg the file's size; a file that cannot be opened gives -1
        // and fails the check.
        EXPECT_GT(std::ifstream(png, std::ios::ate).tellg(), 0);
        Json dump = Json::parse(std::ifstream(layout));
        EXPECT_EQ(dump["widgetURL"], "calmoraapp://streak");
        EXPECT_EQ(dump["root"]["colorScheme"], appearance);

        std::vector<Json> texts;
        std::vector<double> paddings;
        // A depth-first walk in document order, so texts[0] is the first Text drawn, the count,
        // and paddings[0] is the first padding met.
        std::function<void(const Json&)> walk = [&](const Json& node) {
          if (node["kind"] == "Text") texts.push_back(node);
          if (node["kind"] == "padding") paddings.push_back(node["insets"]["leading"]);
          if (node.contains("children")) {
            for (const auto& child : node["children"]) walk(child);
          }
        };
        walk(dump["root"]);
        ASSERT_FALSE(paddings.empty());
        EXPECT_EQ(paddings[0], system.padding);
        // The maintained state has no message line and so only one Text; every other state has the
        // count and a two-line message.
        ASSERT_EQ(texts.size(), state.message ? 2u : 1u);
        EXPECT_EQ(texts[0]["text"], state.count);
        if (state.message) {
          EXPECT_EQ(texts[1]["text"], state.message);
        }
      }
    }
  }
}

}  // namespace
