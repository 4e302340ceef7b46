// The timeline service against a fake extension in a temporary container: placing, policy dates
// across a jump of the clock, reload requests off the journal with the refresh budget, a failing
// extension, a settings change, and the state a next command continues from.
#include "timeline_service/timeline_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/file_system.h"
#include "foundation/json.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "widgetkit/widget_center.h"

namespace timelineservice {
namespace {

using foundation::Date;
using foundation::Json;
using testsupport::readFile;

const Date kStart{1'741'161'600};  // 2025-03-05T08:00:00Z
constexpr double kHour = 3600;

// "Hourly" asks again an hour after each timeline; "Quiet" never does. Every timeline has one
// entry dated at the run. Records each run; fails runs while `failing` is set.
class FakeExtension final : public WidgetExtension {
 public:
  struct Run {
    Date at;
    std::vector<std::string> ops;  // "timeline Hourly", ...
  };

  ExtensionRun run(Date at, const std::vector<Json>& requests) override {
    ExtensionRun result;
    Run seen{at, {}};
    for (const Json& r : requests) {
      const std::string op = r.value("op", "");
      seen.ops.push_back(op + (r.contains("kind") ? " " + r["kind"].get<std::string>() : ""));
      if (failing) {
        result.failure = "the widget extension was ended for using 64.0 MB of dirty memory";
        break;
      }
      if (op == "list") {
        result.replies.push_back(Json{
            {"ok", true},
            {"widgets", Json::array({Json{{"kind", "Hourly"}, {"families", {"systemSmall"}}},
                                     Json{{"kind", "Quiet"}, {"families", {"systemMedium"}}}})}});
      } else if (op == "placeholder") {
        result.replies.push_back(
            Json{{"ok", true}, {"entry", Json{{"date", foundation::iso8601(at)}, {"p", true}}}});
      } else if (op == "timeline") {
        const bool hourly = r["kind"] == "Hourly";
        result.replies.push_back(
            Json{{"ok", true},
                 {"entries", Json::array({Json{{"date", foundation::iso8601(at)}, {"p", false}}})},
                 {"policy", hourly ? Json{{"type", "after"},
                                          {"date", foundation::iso8601(at.addingSeconds(kHour))}}
                                   : Json{{"type", "never"}}}});
      } else {
        result.replies.push_back(Json{{"ok", true}});
      }
    }
    runs.push_back(std::move(seen));
    return result;
  }

  // The moments at which the widget of `kind` got a timeline.
  std::vector<Date> timelinesOf(const std::string& kind) const {
    std::vector<Date> at;
    for (const auto& r : runs) {
      for (const auto& op : r.ops) {
        if (op == "timeline " + kind) at.push_back(r.at);
      }
    }
    return at;
  }

  std::vector<Run> runs;
  bool failing = false;
};

// One widget, "Scripted", whose timelines carry the entries and the policy a test sets.
class ScriptedExtension final : public WidgetExtension {
 public:
  ExtensionRun run(Date at, const std::vector<Json>& requests) override {
    ExtensionRun result;
    for (const Json& r : requests) {
      const std::string op = r.value("op", "");
      if (op == "list") {
        result.replies.push_back(Json{
            {"ok", true},
            {"widgets", Json::array({Json{{"kind", "Scripted"}, {"families", {"systemSmall"}}}})}});
      } else if (op == "timeline") {
        result.replies.push_back(Json{{"ok", true}, {"entries", entries}, {"policy", policy}});
      } else {
        result.replies.push_back(
            Json{{"ok", true}, {"entry", Json{{"date", foundation::iso8601(at)}}}});
      }
    }
    return result;
  }

  Json entries = Json::array();
  Json policy;
};

class TimelineServiceTest : public ::testing::Test {
 protected:
  TimelineServiceTest() {
    device::makeDirectories(layout.widgetKitDir());
    device::makeDirectories(layout.widgetArchive());
  }

  ServiceOptions options(const std::string& locale = "en_US") {
    ServiceOptions o;
    o.layout = layout;
    o.locale = locale;
    o.appearance = "light";
    return o;
  }

  void requestReload(const std::string& kind, bool appInForeground) {
    const uint64_t before = journalSize(layout);
    widgetkit::JournalWidgetCenter(layout.reloadJournal()).reloadTimelines(kind);
    if (appInForeground) recordForegroundSpan(layout, before, journalSize(layout));
  }

  testsupport::TempDir dir;
  device::ContainerLayout layout{dir.path()};
  FakeExtension extension;
};

TEST_F(TimelineServiceTest, TheFirstLookPlacesEveryWidgetWithItsPlaceholderAndTimeline) {
  TimelineService service(options(), extension);
  service.catchUp(kStart);
  ASSERT_EQ(service.widgets().size(), 2u);
  EXPECT_EQ(service.widgets()[0].kind, "Hourly");
  EXPECT_EQ(service.widgets()[1].family, "systemMedium");
  for (const auto& w : service.widgets()) {
    ASSERT_TRUE(w.placeholder);
    ASSERT_NE(w.shownAt(kStart), nullptr);
    EXPECT_EQ((*w.shownAt(kStart)->fields)["p"], false);
  }
  EXPECT_EQ(service.widgets()[0].nextRefresh, kStart.addingSeconds(kHour));
  EXPECT_FALSE(service.widgets()[1].nextRefresh);
}

TEST_F(TimelineServiceTest, AJumpRunsEveryPolicyDateInBetweenInOrderAndTheNextCommandContinues) {
  {
    TimelineService service(options(), extension);
    service.catchUp(kStart);
    service.advanceTo(kStart.addingSeconds(3.5 * kHour));
    ASSERT_TRUE(service.save());
  }
  EXPECT_EQ(extension.timelinesOf("Hourly"),
            (std::vector<Date>{kStart, kStart.addingSeconds(kHour), kStart.addingSeconds(2 * kHour),
                               kStart.addingSeconds(3 * kHour)}));
  TimelineService next(options(), extension);
  EXPECT_EQ(next.lookedAt(), kStart.addingSeconds(3.5 * kHour));
  next.catchUp(kStart.addingSeconds(4 * kHour));
  EXPECT_EQ(extension.timelinesOf("Hourly").back(), kStart.addingSeconds(4 * kHour));
  EXPECT_EQ(next.find("Hourly")->shownAt(kStart.addingSeconds(4 * kHour))->date,
            kStart.addingSeconds(4 * kHour));
}

TEST_F(TimelineServiceTest, BackgroundReloadsBeyondTheBudgetAreDeferredForegroundOnesAreFree) {
  struct Case {
    const char* name;
    bool foreground;
    size_t honoured;
    int deferred;
  } cases[] = {{"background", false, 50, 150}, {"foreground", true, 200, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir caseDir;
    layout = device::ContainerLayout{caseDir.path()};
    device::makeDirectories(layout.widgetArchive());
    extension.runs.clear();
    TimelineService service(options(), extension);
    service.catchUp(kStart);
    const size_t placed = extension.timelinesOf("Quiet").size();
    // 200 requests spread over one day, each taken when the service next looks.
    for (int i = 0; i < 200; ++i) {
      const Date at = kStart.addingSeconds(60 + i * 24 * kHour / 200);
      requestReload("Quiet", c.foreground);
      service.catchUp(at);
    }
    const PlacedWidget& quiet = *service.find("Quiet");
    EXPECT_EQ(extension.timelinesOf("Quiet").size() - placed, c.honoured);
    EXPECT_EQ(quiet.budget.deferred(), c.deferred);
    // Deferred, not dropped: once the first reload leaves the window, one reload honours them.
    if (c.deferred > 0) {
      service.catchUp(kStart.addingSeconds(25 * kHour));
      EXPECT_EQ(service.find("Quiet")->budget.deferred(), 0);
      EXPECT_EQ(extension.timelinesOf("Quiet").size() - placed, c.honoured + 1);
      EXPECT_NE(service.find("Quiet")->lastRun->reason.find("150 requests waited"),
                std::string::npos);
    }
  }
}

TEST_F(TimelineServiceTest, AFailedRunKeepsTheLastEntryAndSaysWhy) {
  TimelineService service(options(), extension);
  service.catchUp(kStart);
  extension.failing = true;
  service.advanceTo(kStart.addingSeconds(kHour));
  const PlacedWidget& hourly = *service.find("Hourly");
  EXPECT_EQ(hourly.shownAt(kStart.addingSeconds(kHour))->date, kStart);
  ASSERT_TRUE(hourly.failure);
  EXPECT_EQ(*hourly.failure,
            "the widget extension was ended for using 64.0 MB of dirty memory; the widget keeps "
            "its last entry");
  EXPECT_FALSE(hourly.nextRefresh);  // not retried in a loop
}

TEST_F(TimelineServiceTest, ASaveThatCannotWriteFailsNamingTheFileAndKeepsTheOneBefore) {
  TimelineService service(options(), extension);
  service.catchUp(kStart);
  ASSERT_TRUE(service.save());
  const std::string saved = readFile(layout.homeScreen());
  // Written aside, then renamed: a folder in that place makes the write fail, even for root.
  const std::string aside = layout.homeScreen() + ".new";
  ASSERT_TRUE(std::filesystem::create_directory(aside));

  service.advanceTo(kStart.addingSeconds(2 * kHour));
  auto failed = service.save();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().localizedDescription,
            "cannot write " + layout.homeScreen() + ": Is a directory");
  EXPECT_EQ(readFile(layout.homeScreen()), saved);
  EXPECT_EQ(TimelineService(options(), extension).lookedAt(), kStart);

  std::filesystem::remove(aside);
  ASSERT_TRUE(service.save());
  EXPECT_EQ(TimelineService(options(), extension).lookedAt(), kStart.addingSeconds(2 * kHour));
}

// A failing extension is asked once at the moment a reload falls due, whatever made it due:
// never again and again at that moment. The widget keeps what it showed and says why.
TEST_F(TimelineServiceTest, AFailedReloadIsAskedOnceNotRetriedInALoop) {
  const struct {
    const char* name;
    bool deferred;  // the reload waited for the budget; else a policy date
  } cases[] = {{"policy date", false}, {"deferred reload", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir caseDir;
    layout = device::ContainerLayout{caseDir.path()};
    device::makeDirectories(layout.widgetArchive());
    extension.runs.clear();
    extension.failing = false;
    TimelineService service(options(), extension);
    service.catchUp(kStart);
    const std::string kind = c.deferred ? "Quiet" : "Hourly";
    Date due = kStart.addingSeconds(kHour);  // Hourly's policy date
    if (c.deferred) {
      // One reload spends the budget of one; the next waits a day for room.
      service.setBudgetLimit(1);
      requestReload(kind, /*appInForeground=*/false);
      service.catchUp(kStart.addingSeconds(60));
      requestReload(kind, /*appInForeground=*/false);
      service.catchUp(kStart.addingSeconds(120));
      const RefreshBudget& budget = service.find(kind)->budget;
      ASSERT_EQ(budget.deferred(), 1);
      due = kStart.addingSeconds(60 + 24 * kHour);
      ASSERT_EQ(budget.nextRoom(*budget.deferredSince()), due);
    }
    extension.failing = true;
    service.catchUp(due.addingSeconds(30 * 60));
    const std::vector<Date> asked = extension.timelinesOf(kind);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), due), 1);
    EXPECT_EQ(asked.back(), due);
    const PlacedWidget& w = *service.find(kind);
    ASSERT_TRUE(w.failure);
    EXPECT_FALSE(w.nextRefresh && *w.nextRefresh <= due) << "due again at once";
  }
}

TEST_F(TimelineServiceTest, APolicyDateBeyondTheBudgetWaitsForRoomThenRuns) {
  TimelineService service(options(), extension);
  service.catchUp(kStart);
  service.setBudgetLimit(2);
  service.advanceTo(kStart.addingSeconds(3.5 * kHour));
  // 09:00 and 10:00 spend the two; 11:00 waits for 09:00 to leave the window.
  EXPECT_EQ(extension.timelinesOf("Hourly"), (std::vector<Date>{kStart, kStart.addingSeconds(kHour),
                                                                kStart.addingSeconds(2 * kHour)}));
  const PlacedWidget* hourly = service.find("Hourly");
  EXPECT_EQ(hourly->budget.deferred(), 1);
  EXPECT_EQ(hourly->budget.deferredSince(), kStart.addingSeconds(3 * kHour));
  EXPECT_EQ(service.nextDueAt(), kStart.addingSeconds(25 * kHour));

  service.advanceTo(kStart.addingSeconds(25.5 * kHour));
  EXPECT_EQ(extension.timelinesOf("Hourly").back(), kStart.addingSeconds(25 * kHour));
  hourly = service.find("Hourly");
  EXPECT_EQ(hourly->lastRun->reason, "deferred reload (1 request waited for the budget)");
  EXPECT_EQ(hourly->budget.deferred(), 0);
  EXPECT_EQ(hourly->nextRefresh, kStart.addingSeconds(26 * kHour));
}

// Only the journal's bytes the app wrote in the foreground are free: a request written right
// before or right after them spends the budget.
TEST_F(TimelineServiceTest, AReloadNextToAForegroundSpanIsABackgroundOne) {
  for (bool foregroundFirst : {true, false}) {
    SCOPED_TRACE(foregroundFirst ? "foreground first" : "background first");
    testsupport::TempDir caseDir;
    layout = device::ContainerLayout{caseDir.path()};
    device::makeDirectories(layout.widgetArchive());
    TimelineService service(options(), extension);
    service.catchUp(kStart);
    if (foregroundFirst) requestReload("Hourly", /*appInForeground=*/true);
    requestReload("Quiet", /*appInForeground=*/false);
    if (!foregroundFirst) requestReload("Hourly", /*appInForeground=*/true);
    const Date at = kStart.addingSeconds(60);
    service.catchUp(at);
    EXPECT_EQ(service.find("Hourly")->lastRun->reason,
              "1 reload request (the app in the foreground)");
    EXPECT_EQ(service.find("Hourly")->budget.spentAt(at), 0);
    EXPECT_EQ(service.find("Quiet")->lastRun->reason, "1 reload request");
    EXPECT_EQ(service.find("Quiet")->budget.spentAt(at), 1);
  }
}

TEST_F(TimelineServiceTest, ALongAbsenceReplaysOnlyTheLastTwoDays) {
  {
    TimelineService service(options(), extension);
    service.catchUp(kStart);
    ASSERT_TRUE(service.save());
  }
  const Date back = kStart.addingSeconds(5 * 24 * kHour);
  TimelineService service(options(), extension);
  service.catchUp(back);
  const std::vector<Date> asked = extension.timelinesOf("Hourly");
  ASSERT_GE(asked.size(), 3u);
  // What fell due before the last two days happens once, at their start; then hour by hour.
  EXPECT_EQ(asked[1], back.addingSeconds(-48 * kHour));
  EXPECT_EQ(asked[2], back.addingSeconds(-47 * kHour));
  EXPECT_EQ(asked.back(), back);
  EXPECT_EQ(asked.size(), 2u + 48u);
}

TEST_F(TimelineServiceTest, AClockSetBackRemakesEveryTimelineMadeAheadOfIt) {
  TimelineService service(options(), extension);
  service.catchUp(kStart);
  service.advanceTo(kStart.addingSeconds(3.5 * kHour));  // Hourly last made at +3h, Quiet at 0
  extension.runs.clear();

  const Date back = kStart.addingSeconds(1.5 * kHour);
  service.rewindTo(back);
  service.catchUp(back);
  EXPECT_EQ(service.lookedAt(), back);
  // Only the timeline made ahead of the clock is made again, at the clock, and asks again an
  // hour after it; the one made before the clock stays.
  EXPECT_EQ(extension.timelinesOf("Hourly"), std::vector<Date>{back});
  EXPECT_TRUE(extension.timelinesOf("Quiet").empty());
  const PlacedWidget& hourly = *service.find("Hourly");
  EXPECT_EQ(hourly.lastRun->reason, "clock set back");
  EXPECT_EQ(hourly.shownAt(back)->date, back);
  EXPECT_EQ(hourly.nextRefresh, back.addingSeconds(kHour));
  EXPECT_EQ(service.find("Quiet")->lastRun->at, kStart);

  // Moving forward is no set back.
  extension.runs.clear();
  service.rewindTo(back.addingSeconds(60));
  EXPECT_TRUE(extension.runs.empty());
}

TEST_F(TimelineServiceTest, TheTimelinesPolicyGivesTheNextRefresh) {
  auto in = [](double hours) {
    return Json{{"date", foundation::iso8601(kStart.addingSeconds(hours * kHour))}};
  };
  const struct {
    const char* name;
    Json entries;
    Json policy;
    std::optional<Date> next;
  } cases[] = {
      {"after a date",
       Json::array({in(0)}),
       {{"type", "after"}, {"date", foundation::iso8601(kStart.addingSeconds(5 * kHour))}},
       kStart.addingSeconds(5 * kHour)},
      {"at the end: the latest entry, whatever their order",
       Json::array({in(2), in(0), in(3), in(1)}),
       {{"type", "atEnd"}},
       kStart.addingSeconds(3 * kHour)},
      {"at the end of no entries", Json::array(), {{"type", "atEnd"}}, std::nullopt},
      {"never", Json::array({in(0), in(1)}), {{"type", "never"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir caseDir;
    layout = device::ContainerLayout{caseDir.path()};
    device::makeDirectories(layout.widgetArchive());
    ScriptedExtension scripted;
    scripted.entries = c.entries;
    scripted.policy = c.policy;
    TimelineService service(options(), scripted);
    service.catchUp(kStart);
    EXPECT_EQ(service.find("Scripted")->nextRefresh, c.next);
  }
}

TEST_F(TimelineServiceTest, ALocaleChangeReloadsEveryWidgetAndTellsTheExtensionOnce) {
  {
    TimelineService service(options("en_US"), extension);
    service.catchUp(kStart);
    ASSERT_TRUE(service.save());
  }
  extension.runs.clear();
  TimelineService service(options("es_ES"), extension);
  service.catchUp(kStart.addingSeconds(60));
  ASSERT_EQ(extension.runs.size(), 2u);
  // Told once (a second notice would start the affirmation's fetch twice); every widget gets
  // its placeholder and timeline in the new language.
  EXPECT_EQ(extension.runs[0].ops,
            (std::vector<std::string>{"localeChanged", "placeholder Hourly", "timeline Hourly"}));
  EXPECT_EQ(extension.runs[1].ops,
            (std::vector<std::string>{"placeholder Quiet", "timeline Quiet"}));
  EXPECT_EQ(service.find("Quiet")->lastRun->reason, "locale change");
}

TEST_F(TimelineServiceTest, ATransferStartedByATimelineSettlesThenAndItsReloadIsTakenThen) {
  // Each timeline of "Hourly" starts a transfer; its events ask to reload "Quiet".
  size_t delivered = 0;
  ServiceOptions o = options();
  o.settleTransfers = [&](Date) -> std::vector<std::string> {
    const size_t started = extension.timelinesOf("Hourly").size();
    if (started == delivered) return {};
    delivered = started;
    requestReload("Quiet", /*appInForeground=*/false);
    return {"[Quiet] events received"};
  };
  TimelineService service(o, extension);
  service.catchUp(kStart);
  service.advanceTo(kStart.addingSeconds(2.5 * kHour));
  // Every policy date of "Hourly" brought "Quiet" a timeline at that same moment, in order.
  EXPECT_EQ(extension.timelinesOf("Quiet"),
            (std::vector<Date>{kStart, kStart, kStart.addingSeconds(kHour),
                               kStart.addingSeconds(2 * kHour)}));
  EXPECT_EQ(service.find("Quiet")->lastRun->reason, "1 reload request");
  ASSERT_TRUE(service.lastDelivery());
  EXPECT_EQ(service.lastDelivery()->log, std::vector<std::string>{"[Quiet] events received"});
  EXPECT_EQ(service.lastDelivery()->at, kStart.addingSeconds(2 * kHour));
}

TEST_F(TimelineServiceTest, AJournalDrainedUnderTheServiceIsReadFromItsBeginning) {
  TimelineService service(options(), extension);
  service.catchUp(kStart);
  requestReload("Quiet", false);
  requestReload("Quiet", false);
  service.catchUp(kStart.addingSeconds(60));
  widgetkit::drainReloadJournal(layout.reloadJournal());
  requestReload("Quiet", false);
  const size_t before = extension.timelinesOf("Quiet").size();
  service.catchUp(kStart.addingSeconds(120));
  EXPECT_EQ(extension.timelinesOf("Quiet").size(), before + 1);
}

// A home screen that cannot be read back is the service's load error, and nothing ever writes
// over it: not a save, not a save after the service was caught up as if the device were new.
TEST_F(TimelineServiceTest, ADamagedHomeScreenIsALoadErrorAndIsNeverSavedOver) {
  {
    TimelineService service(options(), extension);
    service.catchUp(kStart);
    ASSERT_TRUE(service.save());
  }
  const std::string cut = readFile(layout.homeScreen()).substr(0, 40);
  std::ofstream(layout.homeScreen(), std::ios::binary | std::ios::trunc) << cut;

  TimelineService damaged(options(), extension);
  ASSERT_TRUE(damaged.loadError());
  EXPECT_NE(damaged.loadError()->localizedDescription.find(layout.homeScreen() + " is damaged"),
            std::string::npos)
      << damaged.loadError()->localizedDescription;
  EXPECT_TRUE(damaged.widgets().empty());
  damaged.catchUp(kStart.addingSeconds(kHour));
  auto saved = damaged.save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().localizedDescription, damaged.loadError()->localizedDescription);
  EXPECT_EQ(readFile(layout.homeScreen()), cut);
}

// A disk that fills up, from the moment a test says so.
class FillingDisk final : public foundation::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  bool full = false;
  foundation::Result<void> replace(const std::string& path, std::string_view bytes) override {
    if (full) {
      return foundation::posixError(foundation::kFileSystemErrorDomain, "cannot write " + path,
                                    ENOSPC);
    }
    return FileSystemWrapper::replace(path, bytes);
  }
};

// The device reports a home screen it cannot write, and the one written before stays whole:
// no full disk needed, the file seam's fake fails the write.
TEST_F(TimelineServiceTest, AWriteThatFailsIsReportedAndTheEarlierHomeScreenStays) {
  FillingDisk disk(foundation::FileSystem::real());
  ServiceOptions o = options();
  o.files = &disk;
  TimelineService service(o, extension);
  service.catchUp(kStart);
  ASSERT_TRUE(service.save());
  const std::string before = readFile(layout.homeScreen());

  disk.full = true;
  service.advanceTo(kStart.addingSeconds(3 * kHour));
  auto saved = service.save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, ENOSPC);
  EXPECT_NE(saved.error().localizedDescription.find("cannot write " + layout.homeScreen()),
            std::string::npos)
      << saved.error().localizedDescription;
  EXPECT_EQ(readFile(layout.homeScreen()), before);

  disk.full = false;  // room again: what the service did since is written
  ASSERT_TRUE(service.save());
  EXPECT_NE(readFile(layout.homeScreen()), before);
  TimelineService again(options(), extension);
  EXPECT_FALSE(again.loadError());
  EXPECT_EQ(again.lookedAt(), kStart.addingSeconds(3 * kHour));
}

}  // namespace
}  // namespace timelineservice
