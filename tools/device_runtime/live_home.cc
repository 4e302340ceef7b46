#include "live_home.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "device/device_profile.h"
#include "extension_service.h"
#include "fetch_failure.h"
#include "foundation/calendar.h"
#include "foundation/json.h"
#include "home_service.h"
#include "product_preview.h"
#include "time_text.h"
#include "widgetkit/widget_center.h"

namespace simdevice {
namespace {

using foundation::Date;
using foundation::Json;

// Members of a request that must be strings when given: a refusal naming the first that is
// not (reading one as a string would throw, and the page would get a server error).
std::optional<Refusal> stringMembers(const Json& request, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    auto it = request.find(key);
    if (it != request.end() && !it->is_string()) {
      return Refusal{400, std::string(key) + ": a string"};
    }
  }
  return std::nullopt;
}

constexpr size_t kConsoleLines = 400;
// The exit status of a request the app refused (AppSession's refusal status).
constexpr int kAppRefused = 2;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A picture's version, growing with every drawing: the archive names pictures
// w<widget>-<run>-<entry index or op>.png, and runs count up.
int64_t pictureVersion(const std::string& png) {
  const std::string name = png.substr(png.rfind('/') + 1);
  int widget = 0, run = 0, index = 99;
  if (std::sscanf(name.c_str(), "w%d-%d-%d", &widget, &run, &index) < 2) return 0;
  return int64_t{run} * 100 + std::min(index, 99);
}

std::string appearanceName(device::Appearance a) {
  return a == device::Appearance::kDark ? "dark" : "light";
}

// The product's publish buttons; a table the device cannot read is the product's fault, told
// before the page starts.
PublishActions productPublishActions() {
  auto actions = PublishActions::parse(preview::productPreview().publishActions);
  if (!actions) {
    throw CommandError{"the product's publish buttons: " + actions.error().localizedDescription};
  }
  return std::move(actions).value();
}

}  // namespace

LiveHome::LiveHome(Device& device)
    : device_(device), env_(device.environment()), publishActions_(productPublishActions()) {}

LiveHome::~LiveHome() {
  std::lock_guard<std::mutex> lock(mu_);
  try {
    app_.end();
  } catch (const CommandError&) {
    // The device stops however the app went.
  }
  if (extension_) extension_->end("the device stopped");
  if (service_) saveLocked();
}

void LiveHome::start() {
  std::lock_guard<std::mutex> lock(mu_);
  timelineservice::ProcessExtensionOptions options;
  options.executable = extensionExecutable();
  options.deadline = extensionDeadline();
  options.memoryLimitKiB = extensionMemoryLimitKiB();
  options.scratchDir = device_.layout().widgetKitDir();
  options.lifetime = device_.extensionLifetime(timelineservice::ExtensionLifetime::keep());
  options.settings = [this] { return env_.processEnvironment(); };  // runs hold mu_
  options.container = device_.layout().root;
  device::makeDirectories(device_.layout().widgetArchive());
  extension_ = std::make_unique<timelineservice::ProcessExtension>(options);
  // The page's clock is the device's, for every command on the container to read: --now or
  // the clock the last page left (a page started again continues from it); a device never set
  // starts frozen at the real time.
  const device::DeviceClockSetting clock = device_.deviceClock().setting();
  device_.storeClock(clock.mode == device::DeviceClockSetting::Mode::kReal
                         ? device::DeviceClockSetting::frozen(realNow())
                         : clock);
  rebuildServiceLocked();
  // A home screen looked at later than the clock (set back by another command) continues from
  // the clock.
  service_->rewindTo(nowLocked());
  catchUpLocked(nowLocked());
  extension_->changedOnDisk();  // what is on disk now is what the page started with
}

void LiveHome::rebuildServiceLocked() {
  if (service_) saveLocked();
  // The host app and the extension runs that deliver transfers inherit the device's settings
  // from our environment; the kept extension is given them (options.settings).
  env_.exportToProcessEnvironment();
  timelineservice::ServiceOptions options = homeServiceOptions(device_.layout(), env_);
  options.settleTransfers = [this](Date at) -> std::vector<std::string> {
    try {
      return settleTransfersAt(device_.layout(), *extension_, at);
    } catch (const CommandError& e) {
      // A transfer record the device cannot read back is left as it is; the page goes on,
      // and its console says which.
      consoleLocked("device", e.what());
      return {};
    }
  };
  service_ = std::make_unique<timelineservice::TimelineService>(std::move(options), *extension_);
  refuseDamagedHome(*service_);
}

void LiveHome::catchUpLocked(Date now) {
  service_->catchUp(now);
  saveLocked();
  journalSeen_ = timelineservice::journalSize(device_.layout());
  ++version_;
}

// The page goes on from the home screen it holds; its console says the save failed.
void LiveHome::saveLocked() {
  if (auto saved = service_->save(); !saved) {
    consoleLocked("device", "cannot save the home screen: " + saved.error().localizedDescription);
  }
}

Date LiveHome::nowLocked() const { return device_.clock().now(); }

void LiveHome::moveClockLocked(Date to, const device::DeviceClockSetting& next) {
  moveDeviceClock(device_, *service_, to, next);
  saveLocked();
  journalSeen_ = timelineservice::journalSize(device_.layout());
  app_.clockMoved();
  ++version_;
}

void LiveHome::consoleLocked(const std::string& kind, const std::string& text) {
  console_.push_back(Json{{"seq", ++consoleSeq_},
                          {"at", foundation::iso8601(nowLocked())},
                          {"kind", kind},
                          {"text", text}});
  while (console_.size() > kConsoleLines) console_.pop_front();
  ++version_;
}

void LiveHome::tick() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!service_) return;
  const Date now = nowLocked();
  const auto due = service_->nextDueAt();
  // Due work, or reload requests another command wrote to the journal (a frozen clock too).
  if ((due && *due <= now) || timelineservice::journalSize(device_.layout()) != journalSeen_) {
    catchUpLocked(now);
  }
  // The page shows the processes: one ended for idling changes what it shows.
  if (extension_->endIdle(now)) ++version_;
  noticeNewBuildsLocked(now);
}

void LiveHome::noticeNewBuildsLocked(Date now) {
  // A rebuilt or reinstalled extension: the next request runs it, and every widget asks it for
  // a new timeline now, as the phone does for an app it installs.
  if (extension_->changedOnDisk()) {
    extension_->end("the installed extension changed");
    consoleLocked("device", "the widget extension changed on disk; every widget asks it again");
    service_->reloadAll(now, "the extension changed");
    catchUpLocked(now);
  }
  // A changed script: the app is launched again with it.
  if (app_.scriptChanged()) {
    Json ignored;
    consoleLocked("device", "the app's script changed on disk; the app is launched again");
    try {
      app_.end();
    } catch (const CommandError& e) {
      consoleLocked("result", std::string("the app ended badly: ") + e.what());
    }
    appEventLocked(
        "launch", [&] {
          app_.launch(std::nullopt);
          return Json(nullptr);
        },
        ignored);
  }
}

std::optional<Refusal> LiveHome::time(const Json& request) {
  if (auto refused = stringMembers(request, {"action", "time", "by"})) return refused;
  std::lock_guard<std::mutex> lock(mu_);
  const std::string action = request.value("action", "");
  const Date now = nowLocked();
  const device::DeviceClockSetting setting = device_.deviceClock().setting();
  if (action == "run") {
    const Json speed = request.value("speed", Json(1));
    if (!speed.is_number() || !(speed.get<double>() > 0) || speed.get<double>() > 1e6) {
      return Refusal{400, "speed: a number above 0, at most 1000000"};
    }
    moveClockLocked(now, device::DeviceClockSetting::running(now, realNow(), speed.get<double>()));
    return std::nullopt;
  }
  if (action == "freeze") {
    moveClockLocked(now, device::DeviceClockSetting::frozen(now));
    return std::nullopt;
  }
  std::optional<Date> target;
  if (action == "set") {
    target = foundation::parseIso8601(request.value("time", ""));
    if (!target) return Refusal{400, "time: an ISO 8601 time with Z or an offset"};
  } else if (action == "advance") {
    auto by = parseDuration(request.value("by", ""));
    if (!by) return Refusal{400, "by: a duration such as 90s, 15m, 2h, 1d or 1h30m"};
    target = now.addingSeconds(*by);
  } else {
    return Refusal{400, "action: run, freeze, set or advance"};
  }
  // Forward: everything scheduled in between, in order of time. Back: the service continues
  // from the earlier time, the timelines made ahead of it made again. A running clock runs on
  // from there.
  moveClockLocked(*target, setting.movedTo(*target, realNow()));
  return std::nullopt;
}

std::optional<Refusal> LiveHome::settings(const Json& request) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!request.is_object()) return Refusal{400, "a JSON object of settings"};
  device::DeviceEnvironment next = env_;
  std::optional<timelineservice::ExtensionLifetime> lifetime;
  for (const auto& [key, value] : request.items()) {
    if (!value.is_string()) return Refusal{400, key + ": a string"};
    const std::string text = value.get<std::string>();
    if (key == "extensionLifetime") {
      lifetime = timelineservice::ExtensionLifetime::parse(text);
      if (!lifetime) return Refusal{400, "extensionLifetime: keep, fresh or idle=DURATION"};
    } else if (key == "timeZone") {
      if (!foundation::TimeZone::named(text)) return Refusal{400, "unknown time zone " + text};
      next.timeZone = text;
    } else if (key == "locale") {
      if (!foundation::Locale::named(text).languageCode()) {
        return Refusal{400, "unknown locale " + text};
      }
      next.locale = text;
    } else if (key == "appearance") {
      if (text != "light" && text != "dark") return Refusal{400, "appearance: light or dark"};
      next.appearance = text == "dark" ? device::Appearance::kDark : device::Appearance::kLight;
    } else if (key == "osVersion") {
      auto v = device::parseOsVersion(text);
      if (!v) return Refusal{400, "osVersion: X.Y"};
      next.osVersion = *v;
    } else if (key == "device") {
      if (!device::deviceProfileNamed(text)) return Refusal{400, "unknown device " + text};
      next.deviceProfile = text;
    } else {
      return Refusal{400, "unknown setting " + key};
    }
  }
  const Date now = nowLocked();
  catchUpLocked(now);
  if (lifetime) extension_->setLifetime(*lifetime);
  consoleLocked("device", "settings: " + request.dump());
  if (lifetime && request.size() == 1) return std::nullopt;  // no widget depends on it
  env_ = next;
  // The new service notices what changed: every widget is drawn again, a new locale told.
  rebuildServiceLocked();
  catchUpLocked(now);
  return std::nullopt;
}

template <typename Event>
std::optional<Refusal> LiveHome::appEventLocked(const std::string& what, Event event,
                                                Json& result) {
  const Date now = nowLocked();
  // The service is up to date before the app runs, so what the app asks for is taken at `now`.
  catchUpLocked(now);
  consoleLocked("call", what);
  std::optional<Refusal> failure;
  try {
    result = event();
  } catch (const CommandError& e) {
    // The app refusing the request (an unknown method) is a bad request; anything else, the
    // app failing it.
    failure = Refusal{e.exitStatus == kAppRefused ? 400 : 502, e.what()};
  }
  for (const auto& line : appLines_) consoleLocked("log", line);
  appLines_.clear();
  if (failure) {
    consoleLocked("result", "failed: " + failure->message);
  } else if (!result.is_null()) {
    consoleLocked("result", result.dump());
  }
  catchUpLocked(now);
  return failure;
}

std::optional<Refusal> LiveHome::call(const Json& request, Json& result, bool fromCommandLine) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!request.is_object()) return Refusal{400, "a JSON object {\"method\", \"args\"}"};
  if (auto refused = stringMembers(request, {"method"})) return refused;
  const std::string method = request.value("method", "");
  if (method.empty()) return Refusal{400, "method: the name of a method of the app's module"};
  // Arguments from the page travel as JSON literals: a value from the page never becomes code.
  // The command line sends script expressions, as `simdevice app call` takes them.
  Json expressions = Json::array();
  std::string shown = method + "(";
  if (fromCommandLine && request.contains("expressions")) {
    const Json& given = request["expressions"];
    if (!given.is_array()) return Refusal{400, "expressions: an array of script expressions"};
    for (const Json& e : given) {
      if (!e.is_string()) return Refusal{400, "expressions: an array of script expressions"};
      expressions.push_back(e);
    }
  } else {
    const Json args = request.value("args", Json::array());
    if (!args.is_array()) return Refusal{400, "args: an array of JSON values"};
    for (const Json& a : args) expressions.push_back(a.dump());
  }
  for (const Json& e : expressions) {
    shown += (shown.back() == '(' ? "" : ", ") + e.get<std::string>();
  }
  const AppState state = fromCommandLine && request.value("background", false)
                             ? AppState::kBackground
                             : AppState::kForeground;
  return appEventLocked(
      shown + ")", [&] { return app_.call(method, expressions, state, kAppRefused); }, result);
}

std::optional<Refusal> LiveHome::appEvent(const Json& request, Json& result) {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto refused = stringMembers(request, {"verb", "url"})) return refused;
  const std::string verb = request.value("verb", "");
  const std::optional<std::string> url =
      request.contains("url") ? std::optional<std::string>(request["url"]) : std::nullopt;
  if (verb == "launch") {
    return appEventLocked(
        "launch" + (url ? " " + *url : ""), [&] {
          app_.launch(url);
          return Json(nullptr);
        },
        result);
  }
  if (verb != "open" && verb != "continue") return Refusal{400, "verb: open, continue or launch"};
  if (!url) return Refusal{400, "url: the link"};
  return appEventLocked(
      verb + " " + *url, [&] {
        app_.deliver(verb, *url);
        return Json(nullptr);
      },
      result);
}

std::optional<Refusal> LiveHome::publish(const Json& request, Json& result) {
  if (!request.is_object()) return Refusal{400, "a JSON object {\"what\": ...}"};
  foundation::Date now;
  std::optional<foundation::TimeZone> zone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    now = nowLocked();
    zone = foundation::TimeZone::named(env_.timeZone);
  }
  auto call = publishActions_.call(request, now, zone.value_or(foundation::TimeZone::utc()));
  if (!call) return Refusal{400, call.error().localizedDescription};
  return this->call(*call, result);
}

std::optional<Refusal> LiveHome::tap(const Json& request, Json& result) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!request.is_object()) return Refusal{400, "a JSON object {\"kind\", \"x\", \"y\"}"};
  if (auto refused = stringMembers(request, {"kind"})) return refused;
  const std::string kind = request.value("kind", "");
  if (!service_->find(kind)) return Refusal{404, "no " + kind + " on the home screen"};
  const Json x = request.value("x", Json()), y = request.value("y", Json());
  const Json link = request.value("link", Json());
  if (!link.is_null() && !(link.is_number_integer() && link.get<int>() > 0)) {
    return Refusal{400, "link: the N-th link of the widget, from 1"};
  }
  if (link.is_null() && (!x.is_number() || !y.is_number())) {
    return Refusal{400, "x and y: points in the widget"};
  }
  const Date now = nowLocked();
  catchUpLocked(now);
  // What lies there on the entry shown now: the icon's own link, else the widget URL.
  const auto url =
      link.is_null() ? tapLink(*service_, kind, now, {x.get<double>(), y.get<double>()}, 0)
                     : tapLink(*service_, kind, now, {}, link.get<int>());
  result = Json{{"link", url ? Json(*url) : Json(nullptr)}};
  if (!url) {
    consoleLocked("tap", "tap on " + kind + ": no link there");
    return std::nullopt;
  }
  consoleLocked("link", "tap on " + kind + " opens " + *url);
  Json ignored;
  return appEventLocked(
      "open " + *url, [&] {
        app_.openURL(*url);
        return Json(nullptr);
      },
      ignored);
}

std::optional<Refusal> LiveHome::reload(const std::string& kind) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!service_->find(kind)) return Refusal{404, "no " + kind + " on the home screen"};
  const Date now = nowLocked();
  catchUpLocked(now);
  const auto& layout = device_.layout();
  const uint64_t before = timelineservice::journalSize(layout);
  widgetkit::JournalWidgetCenter(layout.reloadJournal()).reloadTimelines(kind);
  timelineservice::recordForegroundSpan(layout, before, timelineservice::journalSize(layout));
  consoleLocked("reload", "reload request for " + kind);
  catchUpLocked(now);
  return std::nullopt;
}

Json LiveHome::commandRequest(const Json& request) {
  int64_t from;
  {
    std::lock_guard<std::mutex> lock(mu_);
    from = consoleSeq_;
  }
  const std::string op = request.value("op", "");
  Json result = Json::object();
  std::optional<Refusal> refusal;
  if (op == "call") {
    refusal = call(request, result, /*fromCommandLine=*/true);
  } else if (op == "appEvent") {
    refusal = appEvent(request, result);
  } else if (op == "time") {
    refusal = time(request);
  } else if (op == "tap") {
    refusal = tap(request, result);
  } else {
    refusal = Refusal{400, "this device takes call, appEvent, time and tap"};
  }
  Json lines = Json::array();
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Json& entry : console_) {
      if (entry.value("seq", int64_t{0}) > from && entry.value("kind", "") == "log") {
        lines.push_back(entry.value("text", ""));
      }
    }
  }
  if (refusal) {
    return Json{{"status", refusal->status < 500 ? 2 : 1},
                {"error", refusal->message},
                {"lines", lines}};
  }
  return Json{{"status", 0}, {"result", result}, {"lines", lines}};
}

std::optional<std::string> LiveHome::picture(const std::string& kind) {
  std::lock_guard<std::mutex> lock(mu_);
  const timelineservice::PlacedWidget* w = service_ ? service_->find(kind) : nullptr;
  if (!w) return std::nullopt;
  const timelineservice::ShownEntry* shown = w->shownAt(nowLocked());
  if (!shown || shown->png.empty()) return std::nullopt;
  std::string png = readAll(shown->png);
  if (png.empty()) return std::nullopt;
  return png;
}

Json LiveHome::state() {
  std::lock_guard<std::mutex> lock(mu_);
  const auto profile =
      device::deviceProfileNamed(env_.deviceProfile).value_or(device::defaultDeviceProfile());
  const Date now = nowLocked();
  Json widgets = Json::array();
  // The page redraws when the state's version moves: on every change, and when time alone
  // brings a later entry of a timeline to the screen.
  size_t shownPictures = 0;
  for (const auto& w : service_->widgets()) {
    const auto family = device::familyNamed(w.family).value_or(device::WidgetFamily::kSystemSmall);
    const device::Size size = profile.widgetSize(family);
    const timelineservice::ShownEntry* shown = w.shownAt(now);
    Json links = Json::array();
    Json widgetURL = nullptr;
    if (shown) {
      for (const auto& link : timelineservice::linksOf(*shown)) {
        if (link.widgetURL) {
          widgetURL = link.url;
          continue;
        }
        links.push_back(
            Json{{"url", link.url},
                 {"frame",
                  {{"x", link.x}, {"y", link.y}, {"width", link.width}, {"height", link.height}}}});
      }
    }
    Json entries = Json::array();
    for (const auto& e : w.entries) entries.push_back(*e.fields);
    Json lastRun = nullptr;
    if (w.lastRun) {
      lastRun = w.lastRun->toJson();
      // As the page shows it: time and the larger of the two memory figures' names.
      lastRun["milliseconds"] = std::lround(w.lastRun->durationMs);
      lastRun["peakMemoryKiB"] = w.lastRun->peakDirtyKiB;
      if (w.lastRun->failure) lastRun["error"] = *w.lastRun->failure;
    }
    const int64_t version = shown && !shown->png.empty() ? pictureVersion(shown->png) : 0;
    shownPictures = shownPictures * 31 + static_cast<size_t>(version);
    widgets.push_back(Json{
        {"kind", w.kind},
        {"family", w.family},
        {"size", {{"width", size.width}, {"height", size.height}}},
        {"scale", profile.scale},
        {"version", version},
        {"entry", shown ? *shown->fields : Json(nullptr)},
        {"placeholder", w.entries.empty()},
        {"entries", entries},
        {"policy", *w.policy},
        {"nextRefresh", w.nextRefresh ? Json(foundation::iso8601(*w.nextRefresh)) : Json(nullptr)},
        {"budget",
         {{"spent", w.budget.spentAt(now)},
          {"limit", w.budget.limit()},
          {"deferred", w.budget.deferred()},
          {"deferredSince", w.budget.deferredSince()
                                ? Json(foundation::iso8601(*w.budget.deferredSince()))
                                : Json(nullptr)}}},
        {"lastRun", lastRun},
        {"links", links},
        {"widgetURL", widgetURL},
        {"reason", w.failure ? Json(*w.failure) : Json(nullptr)},
        {"fetchFailure", fetchFailure(w.kind, w.lastRun, service_->lastDelivery())},
    });
  }
  Json devices = Json::array();
  for (const auto& p : device::deviceProfiles()) devices.push_back(std::string(p.name));
  const auto& delivery = service_->lastDelivery();
  // Both parts within the integers a page's number holds exactly.
  const int64_t stateVersion = (version_ % (int64_t{1} << 30)) * (int64_t{1} << 20) +
                               static_cast<int64_t>(shownPictures % (size_t{1} << 20));
  const device::DeviceClockSetting clock = device_.deviceClock().setting();
  const bool running = clock.mode == device::DeviceClockSetting::Mode::kRunning;
  return Json{{"version", stateVersion},
              {"now", foundation::iso8601(now)},
              {"running", running},
              {"speed", running ? clock.speed : 1.0},
              {"extensionLifetime", extension_->lifetime().text()},
              {"extensionProcesses", service_->extensionProcesses()},
              {"app", {{"running", app_.running()}, {"launches", app_.launches()}}},
              {"settings",
               {{"timeZone", env_.timeZone},
                {"locale", env_.locale},
                {"appearance", appearanceName(env_.appearance)},
                {"osVersion", env_.osVersion.text()},
                {"device", env_.deviceProfile}}},
              {"devices", devices},
              {"publishActions", publishActions_.buttons()},
              {"widgets", widgets},
              {"lastDelivery", delivery ? delivery->toJson() : Json(nullptr)},
              {"console", Json(std::vector<Json>(console_.begin(), console_.end()))}};
}

}  // namespace simdevice
