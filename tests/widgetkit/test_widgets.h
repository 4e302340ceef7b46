// Widgets for the platform tests: an entry with a counter, and a provider whose answer to each
// request is chosen by the test (once, never, twice, late, throw), static or intent-configured.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "shared/configuration_intent.h"
#include "swiftui/view.h"
#include "widgetkit/widget.h"

namespace widgetkit_test {

// Scripted widgets for the platform tests: an entry with a date and a counter that serialises to
// JSON, and two providers, one static and one intent-configured. Both providers pass each snapshot
// or timeline request to act, which reads the test's Script to answer once, never, twice, later,
// or by throwing. Each provider holds a reference to the test's Script, so the test can change the
// behaviour between requests, and the Script must outlive the provider. The two configuration
// helpers wrap a provider in a shared pointer and pass nullptr as the last argument.
struct CountEntry {
  foundation::Date date;
  int count = 0;
};

// The date goes through widgetkit::entryDateJson and the count goes as a plain number.
inline foundation::Json toJson(const CountEntry& e) {
  return {{"date", widgetkit::entryDateJson(e.date)}, {"count", e.count}};
}

enum class Behaviour { kOnce, kNever, kTwice, kLate, kThrow };

// What a provider does with its completion; `late` keeps it for the test to call afterwards.
struct Script {
  Behaviour behaviour = Behaviour::kOnce;
  std::function<void()> late = {};
};

// kOnce calls the completion with first, and kTwice calls it with first and then second, so tests
// can see a duplicate completion. kNever leaves the request unanswered. kLate copies the
// completion and first into script.late, replacing any call stored earlier, for the test to run
// after the request has returned. kThrow throws std::runtime_error out of the provider method.
template <typename T>
void act(Script& script, const std::function<void(T)>& completion, T first, T second) {
  switch (script.behaviour) {
    case Behaviour::kOnce:
      completion(first);
      break;
    case Behaviour::kNever:
      break;
    case Behaviour::kTwice:
      completion(first);
      completion(second);
      break;
    case Behaviour::kLate:
      script.late = [completion, first] { completion(first); };
      break;
    case Behaviour::kThrow:
      throw std::runtime_error("store exploded");
  }
}

// The two entries are 3600.5 seconds apart, so the second date has half a second. The reload comes
// 10800 seconds after the first entry.
inline widgetkit::Timeline<CountEntry> timelineOf(int a, int b) {
  return {
      {CountEntry{foundation::Date{1741204800}, a}, CountEntry{foundation::Date{1741208400.5}, b}},
      widgetkit::TimelineReloadPolicy::after(foundation::Date{1741215600})};
}

class ScriptedProvider final : public widgetkit::TimelineProvider<CountEntry> {
 public:
  explicit ScriptedProvider(Script& script) : script_(script) {}
  // The count is -1 and the date is 0, so a test can tell the placeholder apart from any scripted
  // answer, whose counts run from 1 to 4.
  CountEntry placeholder(const widgetkit::TimelineProviderContext&) override {
    return CountEntry{foundation::Date{0}, -1};
  }
  void getSnapshot(const widgetkit::TimelineProviderContext&, SnapshotCompletion c) override {
    act<CountEntry>(script_, c, CountEntry{{}, 1}, CountEntry{{}, 2});
  }
  void getTimeline(const widgetkit::TimelineProviderContext&, TimelineCompletion c) override {
    act<widgetkit::Timeline<CountEntry>>(script_, c, timelineOf(1, 2), timelineOf(3, 4));
  }

 private:
  Script& script_;
};

// Behaves like ScriptedProvider and ignores the intent it receives.
class ScriptedIntentProvider final
    : public widgetkit::IntentTimelineProvider<CountEntry, shared::ConfigurationIntent> {
 public:
  explicit ScriptedIntentProvider(Script& script) : script_(script) {}
  CountEntry placeholder(const widgetkit::TimelineProviderContext&) override {
    return CountEntry{foundation::Date{0}, -1};
  }
  void getSnapshot(const shared::ConfigurationIntent&, const widgetkit::TimelineProviderContext&,
                   SnapshotCompletion c) override {
    act<CountEntry>(script_, c, CountEntry{{}, 1}, CountEntry{{}, 2});
  }
  void getTimeline(const shared::ConfigurationIntent&, const widgetkit::TimelineProviderContext&,
                   TimelineCompletion c) override {
    act<widgetkit::Timeline<CountEntry>>(script_, c, timelineOf(1, 2), timelineOf(3, 4));
  }

 private:
  Script& script_;
};

inline widgetkit::WidgetConfiguration staticConfiguration(const std::string& kind, Script& s) {
  return widgetkit::StaticConfiguration(kind, std::make_shared<ScriptedProvider>(s), nullptr);
}

inline widgetkit::WidgetConfiguration intentConfiguration(const std::string& kind, Script& s) {
  return widgetkit::IntentConfiguration(kind, std::make_shared<ScriptedIntentProvider>(s), nullptr);
}

}  // namespace widgetkit_test
