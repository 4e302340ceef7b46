/*
 * Runs the live page's home screen: a TimelineService over a ProcessExtension, driven by a virtual
 * clock anchored to steady_clock, plus a console of at most 400 entries. Public methods lock mu_
 * themselves, and the *Locked helpers expect it held. start() builds the extension and service,
 * which tap() and reload() dereference, so it comes first. Changing requests catch up to the
 * virtual now, act, and catch up again; each catch-up bumps version_, which state() folds into the
 * version the page watches. App calls run the simdevice executable itself as a child process, with
 * the page's device settings passed as flags.
 */
#include "live_home.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "device/device_profile.h"
#include "extension_service.h"
#include "foundation/calendar.h"
#include "foundation/json.h"
#include "home_service.h"
#include "widgetkit/widget_center.h"

extern char** environ;

namespace simdevice {
namespace {

using foundation::Date;
using foundation::Json;

// Members of a request that must be strings when given: a refusal naming the first that is
// not (reading one as a string would throw, and the page would get a server error).
std::optional<Refusal> stringMembers(const Json& request, std::initializer_list<const char*> keys) {
  // Absent keys pass. Only a present non-string value is refused, and the first such key in `keys`
  // order is the one named.
  for (const char* key : keys) {
    auto it = request.find(key);
    if (it != request.end() && !it->is_string()) {
      return Refusal{400, std::string(key) + ": a string"};
    }
  }
  return std::nullopt;
}

// console_ keeps the newest 400 entries and drops the oldest from the front. `seq` keeps counting,
// so the page can still order what it has.
constexpr size_t kConsoleLines = 400;

// A file that cannot be opened reads as an empty string; picture() and runAppLocked treat empty as
// nothing there.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// runAppLocked passes null here, so an empty or malformed --out file reads as no result.
Json parsedOr(const std::string& text, Json fallback) {
  auto parsed = foundation::parseJson(text);
  return parsed ? std::move(parsed).value() : std::move(fallback);
}

// Blank lines are dropped. A last line without a newline is still kept.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// A temporary file that goes away with its owner.
struct TempFile {
  std::string path;
  explicit TempFile(const std::string& suffix) {
    std::string pattern = "/tmp/simdevice-serve-XXXXXX" + suffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The suffix length tells mkstemps to keep ".log" or ".json" after the random part. The
    // descriptor is closed at once because only the name is needed. On failure `path` stays empty
    // and the destructor unlinks nothing.
    int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd >= 0) {
      ::close(fd);
      path = name.data();
    }
  }
  ~TempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

struct Captured {
  int status = -1;
  std::string output;
};

// Runs simdevice itself with `args`; what it prints (both streams) is the result.
Captured runSelf(const std::vector<std::string>& args) {
  Captured c;
  TempFile out(".log");
  // `raw` points into these strings, so `argv` must outlive the spawn.
  std::vector<std::string> argv = {device::executablePath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // No O_CREAT is needed because mkstemps already created the file. Stderr is duplicated onto the
  // same descriptor, so both streams land interleaved in one file. Stdin comes from /dev/null, so
  // the child never waits for input.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.path.c_str(), O_WRONLY | O_TRUNC,
                                   0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // When the spawn fails, the status stays -1 and the output names the failure.
  if (rc != 0) {
    c.output = "cannot start simdevice";
    return c;
  }
  int status = 0;
  // Retries waitpid when a signal interrupts it, so the child's status is not lost.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A normal exit gives its code; a signal gives 128 plus its number, so SIGKILL (9) yields 137.
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  c.output = readAll(out.path);
  return c;
}

// "90s", "15m", "2h", "1d" in seconds.
std::optional<double> duration(const std::string& text) {
  // strtod must consume everything but the last character, which picks the unit. So "15m" reads
  // 15, stops at 'm', and gives 900; "1.5h" gives 5400. "m", "-5m", "inf" and "15x" all give
  // nullopt.
  if (text.size() < 2) return std::nullopt;
  char* end = nullptr;
  const double n = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() - 1 || !std::isfinite(n) || n < 0) return std::nullopt;
  switch (text.back()) {
    case 's':
      return n;
    case 'm':
      return n * 60;
    case 'h':
      return n * 3600;
    case 'd':
      return n * 86400;
  }
  return std::nullopt;
}

// A picture's version, growing with every drawing: the archive names pictures
// w<widget>-<run>-<entry index or op>.png, and runs count up.
int64_t pictureVersion(const std::string& png) {
  // When there is no '/', rfind's npos plus one is 0 and the whole string is used. "w2-17-3.png"
  // gives 1703. A name with only two numbers, like "w2-17-op.png", keeps index 99 and gives 1799.
  // The clamp to 99 keeps every later run above any earlier one.
  const std::string name = png.substr(png.rfind('/') + 1);
  int widget = 0, run = 0, index = 99;
  if (std::sscanf(name.c_str(), "w%d-%d-%d", &widget, &run, &index) < 2) return 0;
  return int64_t{run} * 100 + std::min(index, 99);
}

std::string appearanceName(device::Appearance a) {
  return a == device::Appearance::kDark ? "dark" : "light";
}

}  // namespace

// Virtual time is anchorVirtual_ plus the real seconds since anchorReal_ times speed_, counted
// only while running_.
LiveHome::LiveHome(const Device& device)
    : device_(device),
      env_(device.environment()),
      anchorVirtual_(device.clock().now()),
      anchorReal_(std::chrono::steady_clock::now()) {}

void LiveHome::start() {
  std::lock_guard<std::mutex> lock(mu_);
  timelineservice::ProcessExtensionOptions options;
  options.executable = extensionExecutable();
  options.deadline = extensionDeadline();
  options.memoryLimitKiB = extensionMemoryLimitKiB();
  options.scratchDir = device_.layout().widgetKitDir();
  // Creates the widget archive directory before the extension and service are built.
  device::makeDirectories(device_.layout().widgetArchive());
  extension_ = std::make_unique<timelineservice::ProcessExtension>(options);
  rebuildServiceLocked();
  // A home screen looked at later than the page's clock continues from the page's clock.
  service_->rewindTo(nowLocked());
  // Runs whatever is due up to the page's clock and saves the result, so the page opens on a
  // current home screen.
  catchUpLocked(nowLocked());
}

// The old service is saved first, so the new one, built on the same layout, starts from what the
// old one held. The environment is exported before building because the extension's processes read
// it from there.
void LiveHome::rebuildServiceLocked() {
  if (service_) saveLocked();
  // The extension's processes take the device's settings from our environment.
  env_.exportToProcessEnvironment();
  timelineservice::ServiceOptions options = homeServiceOptions(device_.layout(), env_);
  // Captures `this` and dereferences extension_ each time it is called, so extension_ must outlive
  // service_.
  options.settleTransfers = [this](Date at) {
    return settleTransfersAt(device_.layout(), *extension_, at);
  };
  service_ = std::make_unique<timelineservice::TimelineService>(std::move(options), *extension_);
}

void LiveHome::catchUpLocked(Date now) {
  service_->catchUp(now);
  saveLocked();
  // Records the journal size after our own catch-up, so tick() reacts only to reload requests
  // written after this point.
  journalSeen_ = timelineservice::journalSize(device_.layout());
  ++version_;
}

// The page goes on from the home screen it holds; its console says the save failed.
void LiveHome::saveLocked() {
  if (auto saved = service_->save(); !saved) {
    consoleLocked("device", "cannot save the home screen: " + saved.error().localizedDescription);
  }
}

// For example, an anchor of 12:00:00 with 30 real seconds elapsed at speed 60 gives 12:30:00.
Date LiveHome::nowLocked() const {
  if (!running_) return anchorVirtual_;
  const double real =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - anchorReal_).count();
  return anchorVirtual_.addingSeconds(real * speed_);
}

// Re-anchoring both clocks makes later reads count from `now`. It must happen whenever running_ or
// speed_ changes, or the elapsed real time would be rescaled by the new speed.
void LiveHome::setNowLocked(Date now) {
  anchorVirtual_ = now;
  anchorReal_ = std::chrono::steady_clock::now();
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

// With a frozen clock nothing runs here. A catch-up happens only when work is due or the journal's
// size differs from the last one seen.
void LiveHome::tick() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!running_ || !service_) return;
  const Date now = nowLocked();
  const auto due = service_->nextDueAt();
  // Due work, or reload requests another command wrote to the journal.
  if ((due && *due <= now) || timelineservice::journalSize(device_.layout()) != journalSeen_) {
    catchUpLocked(now);
  }
}

std::optional<Refusal> LiveHome::time(const Json& request) {
  // stringMembers runs before locking because it reads only the request.
  if (auto refused = stringMembers(request, {"action", "time", "by"})) return refused;
  std::lock_guard<std::mutex> lock(mu_);
  const std::string action = request.value("action", "");
  if (action == "run") {
    const Json speed = request.value("speed", Json(1));
    // Written as !(x > 0) so that a NaN is refused as well.
    if (!speed.is_number() || !(speed.get<double>() > 0) || speed.get<double>() > 1e6) {
      return Refusal{400, "speed: a number above 0, at most 1000000"};
    }
    // The current time is read under the old speed before the speed changes, and then re-anchored,
    // so the clock never jumps.
    const Date now = nowLocked();
    running_ = true;
    speed_ = speed.get<double>();
    setNowLocked(now);
    return std::nullopt;
  }
  if (action == "freeze") {
    const Date now = nowLocked();
    running_ = false;
    setNowLocked(now);
    return std::nullopt;
  }
  std::optional<Date> target;
  if (action == "set") {
    target = foundation::parseIso8601(request.value("time", ""));
    if (!target) return Refusal{400, "time: an ISO 8601 time with Z or an offset"};
  } else if (action == "advance") {
    auto by = duration(request.value("by", ""));
    if (!by) return Refusal{400, "by: a duration such as 90s, 15m, 2h or 1d"};
    target = nowLocked().addingSeconds(*by);
  } else {
    return Refusal{400, "action: run, freeze, set or advance"};
  }
  // Stopping the clock keeps nowLocked() fixed while the service runs the extension across the
  // jump.
  const bool wasRunning = running_;
  running_ = false;
  // Forward: everything scheduled in between, in order of time. Back: the service continues
  // from the earlier time.
  catchUpLocked(nowLocked());
  service_->advanceTo(*target);
  service_->rewindTo(*target);
  setNowLocked(*target);
  catchUpLocked(*target);
  running_ = wasRunning;
  // The extension runs inside the last catch-up take real time. Anchoring again here keeps that
  // time from counting once the clock runs again.
  anchorReal_ = std::chrono::steady_clock::now();
  return std::nullopt;
}

std::optional<Refusal> LiveHome::settings(const Json& request) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!request.is_object()) return Refusal{400, "a JSON object of settings"};
  // Every key is validated into a copy, so one bad key refuses the whole request and changes
  // nothing.
  device::DeviceEnvironment next = env_;
  for (const auto& [key, value] : request.items()) {
    if (!value.is_string()) return Refusal{400, key + ": a string"};
    const std::string text = value.get<std::string>();
    if (key == "timeZone") {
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
  // Work due before the change is done under the old settings, before env_ is replaced.
  catchUpLocked(now);
  env_ = next;
  consoleLocked("device", "settings: " + request.dump());
  // The new service notices what changed: every widget is drawn again, a new locale told.
  rebuildServiceLocked();
  catchUpLocked(now);
  return std::nullopt;
}

// Always returns nullopt. A failing app is reported in the console as "failed (exit status N)" and
// leaves `result` null unless its --out file holds JSON.
std::optional<Refusal> LiveHome::runAppLocked(const std::vector<std::string>& args,
                                              const std::string& what, Json& result) {
  TempFile out(".json");
  const Date now = nowLocked();
  // The service is up to date before the app runs, so what the app asks for is taken at `now`.
  catchUpLocked(now);
  // --now hands the child the page's virtual time, and --out collects its JSON result in the
  // temporary file.
  std::vector<std::string> argv = {"--container",  env_.container,
                                   "--now",        foundation::iso8601(now),
                                   "--tz",         env_.timeZone,
                                   "--locale",     env_.locale,
                                   "--appearance", appearanceName(env_.appearance),
                                   "--os-version", env_.osVersion.text(),
                                   "--device",     env_.deviceProfile,
                                   "--no-settle",  "--out",
                                   out.path};
  argv.insert(argv.end(), args.begin(), args.end());
  consoleLocked("call", what);
  Captured c = runSelf(argv);
  for (const auto& line : lines(c.output)) consoleLocked("log", line);
  result = parsedOr(readAll(out.path), Json(nullptr));
  if (c.status != 0) {
    consoleLocked("result", "failed (exit status " + std::to_string(c.status) + ")");
  } else if (!result.is_null()) {
    consoleLocked("result", result.dump());
  }
  // Catching up again handles at `now` any reloads the app requested.
  catchUpLocked(now);
  return std::nullopt;
}

std::optional<Refusal> LiveHome::call(const Json& request, Json& result) {
  static const std::vector<std::string> kMethods = {"saveUid",
                                                    "deleteUid",
                                                    "updateStreakData",
                                                    "updateAffirmationData",
                                                    "updateBinnacleMoodData",
                                                    "clearAllWidgetData"};
  std::lock_guard<std::mutex> lock(mu_);
  if (!request.is_object()) return Refusal{400, "a JSON object {\"method\", \"args\"}"};
  if (auto refused = stringMembers(request, {"method"})) return refused;
  const std::string method = request.value("method", "");
  // Only these six method names are accepted; anything else is refused before any process starts.
  if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end()) {
    return Refusal{400, "method: one of WidgetDataManager's methods"};
  }
  const Json args = request.value("args", Json::array());
  if (!args.is_array()) return Refusal{400, "args: an array of JSON values"};
  // Arguments travel as JSON literals: a value from the page never becomes code.
  std::vector<std::string> argv = {"app", "call", method};
  std::string shown = method + "(";
  for (const Json& a : args) {
    argv.push_back(a.dump());
    // Each argument is one argv entry. The comma is skipped only right after "(", so [7, 1234]
    // shows as "updateStreakData(7, 1234)".
    shown += (shown.back() == '(' ? "" : ", ") + a.dump();
  }
  return runAppLocked(argv, shown + ")", result);
}

// The lock is taken only in short blocks, never around the final call(). call() locks mu_ itself,
// and std::mutex cannot be locked twice by one thread.
std::optional<Refusal> LiveHome::publish(const Json& request, Json& result) {
  if (!request.is_object()) return Refusal{400, "a JSON object {\"what\": ...}"};
  if (auto refused = stringMembers(request, {"what", "uid", "text", "color"})) return refused;
  const std::string what = request.value("what", "");
  Json call{{"args", Json::array()}};
  if (what == "uid") {
    call["method"] = "saveUid";
    call["args"].push_back(request.value("uid", "user-1"));
  } else if (what == "streak") {
    const Json count = request.value("count", Json(7));
    if (!count.is_number_integer()) return Refusal{400, "count: an integer"};
    double timestamp;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Floored to whole seconds before it becomes an integer argument.
      timestamp = std::floor(nowLocked().secondsSince1970);
    }
    call["method"] = "updateStreakData";
    call["args"] = Json::array({count, static_cast<int64_t>(timestamp)});
  } else if (what == "affirmation") {
    call["method"] = "updateAffirmationData";
    call["args"] = Json::array(
        {request.value("text", "Hoy me trato con calma y cariño."), request.value("color", "sky")});
  } else if (what == "moods") {
    Json moods = Json::object();
    {
      std::lock_guard<std::mutex> lock(mu_);
      // An unknown time zone falls back to UTC.
      const auto zone =
          foundation::TimeZone::named(env_.timeZone).value_or(foundation::TimeZone::utc());
      const std::vector<std::string> sample = {"well", "neutral", "veryWell", "bad"};
      // For k from 0 to 3 this takes the day k days before now, so today is "well" and three days
      // back is "bad". Keys are formatted in the device's zone with en_US, so they stay
      // yyyy-MM-dd.
      for (size_t k = 0; k < sample.size(); ++k) {
        const Date day = nowLocked().addingSeconds(-86400.0 * double(k));
        moods[foundation::formatDate(day, "yyyy-MM-dd", foundation::Locale::named("en_US"), zone)] =
            sample[k];
      }
    }
    call["method"] = "updateBinnacleMoodData";
    call["args"].push_back(moods);
  } else if (what == "signOut") {
    call["method"] = "clearAllWidgetData";
  } else {
    return Refusal{400, "what: uid, streak, affirmation, moods or signOut"};
  }
  // `this->` is needed because the local Json named `call` hides the member function.
  return this->call(call, result);
}

std::optional<Refusal> LiveHome::tap(const Json& request, Json& result) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!request.is_object()) return Refusal{400, "a JSON object {\"kind\", \"x\", \"y\"}"};
  if (auto refused = stringMembers(request, {"kind"})) return refused;
  const std::string kind = request.value("kind", "");
  // Only a widget placed on the home screen can be tapped; any other kind answers 404.
  if (!service_->find(kind)) return Refusal{404, "no placed widget of that kind"};
  const Json x = request.value("x", Json()), y = request.value("y", Json());
  if (!x.is_number() || !y.is_number()) return Refusal{400, "x and y: points in the widget"};
  const Date now = nowLocked();
  // Catching up first makes the entry tapped the one shown at `now`.
  catchUpLocked(now);
  // What lies there on the entry shown now: the icon's own link, else the widget URL.
  const auto url = tapLink(*service_, kind, now, {x.get<double>(), y.get<double>()}, 0);
  result = Json{{"link", url ? Json(*url) : Json(nullptr)}};
  if (!url) {
    consoleLocked("tap", "tap on " + kind + ": no link there");
    return std::nullopt;
  }
  consoleLocked("link", "tap on " + kind + " opens " + *url);
  Json ignored;
  // The app's result is discarded, and runAppLocked always returns nullopt, so a link that fails
  // to open still answers success.
  return runAppLocked({"app", "open", *url}, "open " + *url, ignored);
}

std::optional<Refusal> LiveHome::reload(const std::string& kind) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!service_->find(kind)) return Refusal{404, "no placed widget of that kind"};
  const Date now = nowLocked();
  catchUpLocked(now);
  const auto& layout = device_.layout();
  // The journal sizes before and after the request are passed on, so that span of the journal is
  // recorded as foreground.
  const uint64_t before = timelineservice::journalSize(layout);
  widgetkit::JournalWidgetCenter(layout.reloadJournal()).reloadTimelines(kind);
  timelineservice::recordForegroundSpan(layout, before, timelineservice::journalSize(layout));
  consoleLocked("reload", "reload request for " + kind);
  // The catch-up handles the new request now and moves journalSeen_ past it, so tick() does not
  // react to it again.
  catchUpLocked(now);
  return std::nullopt;
}

std::optional<std::string> LiveHome::picture(const std::string& kind) {
  std::lock_guard<std::mutex> lock(mu_);
  // service_ is checked here because picture() can be called before start() has built it.
  const timelineservice::PlacedWidget* w = service_ ? service_->find(kind) : nullptr;
  if (!w) return std::nullopt;
  const timelineservice::ShownEntry* shown = w->shownAt(nowLocked());
  if (!shown || shown->png.empty()) return std::nullopt;
  std::string png = readAll(shown->png);
  // A missing or unreadable picture file counts as no picture.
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
    // An unknown family name is drawn at the small size.
    const auto family = device::familyNamed(w.family).value_or(device::WidgetFamily::kSystemSmall);
    const device::Size size = profile.widgetSize(family);
    const timelineservice::ShownEntry* shown = w.shownAt(now);
    Json links = Json::array();
    Json widgetURL = nullptr;
    if (shown) {
      for (const auto& link : timelineservice::linksOf(*shown)) {
        // The widget-wide URL is kept apart from the framed links; if several are marked, the last
        // one wins.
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
    // A rolling ×31 hash over the shown pictures' versions, in widget order. It changes when time
    // alone brings a new picture to the screen, even if version_ did not move.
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
    });
  }
  Json devices = Json::array();
  for (const auto& p : device::deviceProfiles()) devices.push_back(std::string(p.name));
  const auto& delivery = service_->lastDelivery();
  // Both parts within the integers a page's number holds exactly.
  const int64_t stateVersion = (version_ % (int64_t{1} << 30)) * (int64_t{1} << 20) +
                               static_cast<int64_t>(shownPictures % (size_t{1} << 20));
  // The whole console, up to 400 entries, is sent with every state.
  return Json{{"version", stateVersion},
              {"now", foundation::iso8601(now)},
              {"running", running_},
              {"speed", speed_},
              {"settings",
               {{"timeZone", env_.timeZone},
                {"locale", env_.locale},
                {"appearance", appearanceName(env_.appearance)},
                {"osVersion", env_.osVersion.text()},
                {"device", env_.deviceProfile}}},
              {"devices", devices},
              {"widgets", widgets},
              {"lastDelivery", delivery ? delivery->toJson() : Json(nullptr)},
              {"console", Json(std::vector<Json>(console_.begin(), console_.end()))}};
}

}  // namespace simdevice
