// A widget extension for tests of the device's side. "Echo" shows in its entries what the
// process was started with (clock, zone, locale, appearance, OS version, Info.plist settings);
// "Crash", "Hang" and "Twice" answer their placeholder but fail their snapshot and timeline in
// the ways a real provider might. "Hourly" is an Echo that asks again an hour later; "Hog" too,
// and when TEST_EXTENSION_HOG_MB is set its timeline first takes that much memory and holds it.
// Hourly's entries also say how many timelines its process has made: what a process keeps in
// memory, which lives exactly as long as the device keeps the process.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/json.h"
#include "swiftui/view.h"
#include "widgetkit/widget.h"

namespace {

using foundation::Json;

struct EchoEntry {
  foundation::Date date;
  Json fields;
};

Json toJson(const EchoEntry& e) {
  Json out = e.fields;
  out["date"] = widgetkit::entryDateJson(e.date);
  return out;
}

std::string infoString(const widgetkit::WidgetEnvironment& env, const std::string& key) {
  auto info = env.infoDictionary();
  auto it = info.find(key);
  return it != info.end() && it->second.asString() ? *it->second.asString() : std::string();
}

enum class Fault { kNone, kCrash, kHang, kTwice, kHourly, kHog };

// Lives as long as the process.
int gTimelinesInProcess = 0;

// Dirty memory that stays dirty: every page written.
void hogMemory() {
  const char* text = std::getenv("TEST_EXTENSION_HOG_MB");
  if (!text) return;
  const size_t bytes = static_cast<size_t>(std::atol(text)) * 1024 * 1024;
  static std::vector<char>* held = new std::vector<char>(bytes, 1);
  for (size_t i = 0; i < held->size(); i += 4096) (*held)[i] = static_cast<char>(i);
  ::usleep(200 * 1000);  // long enough for the device to look
}

class TestProvider final : public widgetkit::TimelineProvider<EchoEntry> {
 public:
  TestProvider(const widgetkit::WidgetEnvironment& env, Fault fault) : env_(env), fault_(fault) {}

  EchoEntry placeholder(const widgetkit::TimelineProviderContext& c) override {
    return EchoEntry{env_.clock.now(),
                     Json{{"placeholder", true}, {"family", familyName(c.family)}}};
  }
  void getSnapshot(const widgetkit::TimelineProviderContext& c, SnapshotCompletion done) override {
    misbehave();
    done(echo(c));
    if (fault_ == Fault::kTwice) done(echo(c));
  }
  void getTimeline(const widgetkit::TimelineProviderContext& c, TimelineCompletion done) override {
    misbehave();
    if (fault_ == Fault::kHog) hogMemory();
    env_.log.writeLine("[TestProvider] timeline for " + std::string(familyName(c.family)));
    widgetkit::Timeline<EchoEntry> timeline{{echo(c)}, widgetkit::TimelineReloadPolicy::never()};
    if (fault_ == Fault::kHourly) {
      timeline.entries.front().fields["timelinesInProcess"] = ++gTimelinesInProcess;
      timeline.entries.front().fields["process"] = static_cast<int>(::getpid());
    }
    if (fault_ == Fault::kHourly || fault_ == Fault::kHog) {
      timeline.policy =
          widgetkit::TimelineReloadPolicy::after(env_.clock.now().addingSeconds(3600));
    }
    done(timeline);
    if (fault_ == Fault::kTwice) done(timeline);
  }

 private:
  void misbehave() {
    if (fault_ == Fault::kCrash) {
      // Die by the signal itself, also where a sanitizer's handler would catch it and exit.
      ::signal(SIGSEGV, SIG_DFL);
      ::raise(SIGSEGV);
    }
    if (fault_ == Fault::kHang) {
      for (;;) ::pause();
    }
  }

  EchoEntry echo(const widgetkit::TimelineProviderContext& c) {
    return EchoEntry{
        env_.clock.now(),
        Json{
            {"placeholder", false},
            {"family", familyName(c.family)},
            {"timeZone", env_.calendar.timeZone().identifier()},
            {"locale", env_.locale.identifier()},
            {"appearance", env_.appearance == device::Appearance::kDark ? "dark" : "light"},
            {"osVersion", env_.osVersion.text()},
            {"background", widgetkit::byContainerBackgroundSupport(
                               env_.osVersion, [] { return "container"; }, [] { return "plain"; })},
            {"ApiBaseUrl", infoString(env_, "ApiBaseUrl")},
            {"ApiKey", infoString(env_, "ApiKey")}}};
  }

  const widgetkit::WidgetEnvironment& env_;
  Fault fault_;
};

class TestWidget final : public widgetkit::Widget {
 public:
  TestWidget(std::string kind, Fault fault) : kind_(std::move(kind)), fault_(fault) {}
  widgetkit::WidgetConfiguration body(const widgetkit::WidgetEnvironment& env) const override {
    return widgetkit::StaticConfiguration(kind_, std::make_shared<TestProvider>(env, fault_),
                                          nullptr)
        .configurationDisplayName(kind_ + "_TITLE")
        .description(kind_ + "_DESC");
  }

 private:
  std::string kind_;
  Fault fault_;
};

class TestBundle final : public widgetkit::WidgetBundle {
 public:
  widgetkit::WidgetList body(const widgetkit::WidgetEnvironment&) const override {
    widgetkit::WidgetList list;
    list.push_back(std::make_unique<TestWidget>("Echo", Fault::kNone));
    list.push_back(std::make_unique<TestWidget>("Crash", Fault::kCrash));
    list.push_back(std::make_unique<TestWidget>("Hang", Fault::kHang));
    list.push_back(std::make_unique<TestWidget>("Twice", Fault::kTwice));
    list.push_back(std::make_unique<TestWidget>("Hourly", Fault::kHourly));
    list.push_back(std::make_unique<TestWidget>("Hog", Fault::kHog));
    return list;
  }
  static int main() { return widgetkit::widgetBundleMain<TestBundle>(); }
};

}  // namespace

int main(int argc, char** argv) {
  return widgetkit::NSExtensionMain(argc, argv, &TestBundle::main);
}
