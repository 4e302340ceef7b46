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

#include "extension_service.h"
#include "foundation/calendar.h"
#include "device/device_profile.h"
#include "widgetkit/extension_channel.h"
#include "widgetkit/widget_center.h"

extern char** environ;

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
constexpr double kBudgetWindow = 24 * 3600;
// A jump runs at most this many refreshes, so a jump of years cannot hang the page.
constexpr int kMaxRefreshesPerJump = 2000;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Json parsedOr(const std::string& text, Json fallback) {
  auto parsed = foundation::parseJson(text);
  return parsed ? std::move(parsed).value() : std::move(fallback);
}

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
  std::vector<std::string> argv = {device::executablePath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.path.c_str(), O_WRONLY | O_TRUNC,
                                   0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    c.output = "cannot start simdevice";
    return c;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  c.output = readAll(out.path);
  return c;
}

// "90s", "15m", "2h", "1d" in seconds.
std::optional<double> duration(const std::string& text) {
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

std::optional<Date> policyDate(const Json& policy, const Json& entries) {
  const std::string type = policy.value("type", "");
  if (type == "after") return foundation::parseIso8601(policy.value("date", ""));
  if (type == "atEnd" && !entries.empty()) {
    return foundation::parseIso8601(entries.back().value("date", ""));
  }
  return std::nullopt;
}

// The links of a layout dump: each Link view's destination and frame, innermost last.
void collectLinks(const Json& node, Json& out) {
  if (!node.is_object()) return;
  if (auto d = node.find("destination"); d != node.end() && d->is_string()) {
    out.push_back(Json{{"url", *d}, {"frame", node.value("frame", Json::object())}});
  }
  if (auto c = node.find("children"); c != node.end() && c->is_array()) {
    for (const Json& child : *c) collectLinks(child, out);
  }
}

bool contains(const Json& frame, double x, double y) {
  const double fx = frame.value("x", 0.0), fy = frame.value("y", 0.0);
  return x >= fx && y >= fy && x < fx + frame.value("width", 0.0) &&
         y < fy + frame.value("height", 0.0);
}

std::string whyText(int why) {
  static const char* names[] = {"first timeline",    "policy date",      "reload request",
                                "background reload", "settings changed", "deferred request"};
  return names[why];
}

// Sends our standard output to `path` while a child is started, so that the child's log
// lines land there; ours come back right after.
class StdoutCapture {
 public:
  explicit StdoutCapture(const std::string& path) {
    std::fflush(stdout);
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return;
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~StdoutCapture() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

}  // namespace

LiveHome::LiveHome(const Device& device)
    : device_(device),
      env_(device.environment()),
      anchorVirtual_(device.clock().now()),
      anchorReal_(std::chrono::steady_clock::now()) {}

void LiveHome::start() {
  std::lock_guard<std::mutex> lock(mu_);
  ExtensionRun list = runExtension({Json{{"op", "list"}}});
  if (!list.replies.empty() && list.replies.front().value("ok", false)) {
    for (const Json& w : list.replies.front()["widgets"]) {
      Widget widget;
      widget.kind = w.value("kind", "");
      const Json families = w.value("families", Json::array());
      widget.family = families.empty() ? "systemSmall" : families.front().get<std::string>();
      widgets_.push_back(std::move(widget));
    }
  }
  // The platform shows placeholders until the first timelines come.
  for (Widget& w : widgets_) {
    Json run;
    drawLocked(w, "placeholder", run);
  }
  for (Widget& w : widgets_) refreshLocked(w, Why::kFirst);
  takeReloadsLocked(/*background=*/false);
}

Date LiveHome::nowLocked() const {
  if (!running_) return anchorVirtual_;
  const double real =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - anchorReal_).count();
  return anchorVirtual_.addingSeconds(real * speed_);
}

void LiveHome::setNowLocked(Date now) {
  anchorVirtual_ = now;
  anchorReal_ = std::chrono::steady_clock::now();
  ++version_;
}

device::DeviceEnvironment LiveHome::environmentLocked() const {
  device::DeviceEnvironment env = env_;
  env.clock = device::DeviceClockSetting::frozen(nowLocked());
  return env;
}

LiveHome::Widget* LiveHome::find(const std::string& kind) {
  for (Widget& w : widgets_) {
    if (w.kind == kind) return &w;
  }
  return nullptr;
}

void LiveHome::consoleLocked(const std::string& kind, const std::string& text) {
  console_.push_back(Json{{"seq", ++consoleSeq_},
                          {"at", foundation::iso8601(nowLocked())},
                          {"kind", kind},
                          {"text", text}});
  while (console_.size() > kConsoleLines) console_.pop_front();
  ++version_;
}

// One run of the extension for a widget: its timeline (unless only a placeholder is wanted)
// and a picture of the entry to show. Log lines, peak memory and time go to `run`.
void LiveHome::drawLocked(Widget& w, const Json& renderEntry, Json& run) {
  const auto profile =
      device::deviceProfileNamed(env_.deviceProfile).value_or(device::defaultDeviceProfile());
  TempFile log(".log"), png(".png"), layout(".json");
  const auto started = std::chrono::steady_clock::now();
  std::unique_ptr<widgetkit::ExtensionProcess> process;
  {
    environmentLocked().exportToProcessEnvironment();
    StdoutCapture capture(log.path);
    auto launched =
        widgetkit::ExtensionProcess::launch({extensionExecutable(), kExtensionDeadline});
    if (!launched) {
      run["error"] = launched.error().localizedDescription;
      return;
    }
    process = std::move(launched).value();
  }
  std::string error;
  if (renderEntry != "placeholder") {
    auto timeline = process->request(Json{{"op", "timeline"}, {"kind", w.kind}});
    if (!timeline || !timeline->value("ok", false)) {
      error = timeline ? timeline->value("error", Json::object()).value("message", "failed")
                       : timeline.error().localizedDescription;
    } else {
      w.entries = (*timeline)["entries"];
      w.policy = (*timeline)["policy"];
      w.nextRefresh = policyDate(w.policy, w.entries);
    }
  }
  if (error.empty()) {
    auto drawn = process->request(Json{{"op", "render"},
                                       {"kind", w.kind},
                                       {"entry", renderEntry},
                                       {"scale", profile.scale},
                                       {"png", png.path},
                                       {"layout", layout.path}});
    if (!drawn || !drawn->value("ok", false)) {
      error = drawn ? drawn->value("error", Json::object()).value("message", "failed")
                    : drawn.error().localizedDescription;
    } else {
      w.png = readAll(png.path);
      w.layout = parsedOr(readAll(layout.path), Json::object());
      w.entry = (*drawn)["entry"];
      ++w.version;
    }
  }
  const auto& exit = process->finish();
  if (error.empty() && !exit.clean()) error = "the widget extension " + exit.description();
  run["log"] = lines(readAll(log.path));
  run["peakMemoryKiB"] = exit.maxRssKiB;
  run["milliseconds"] = std::lround(
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
          .count());
  run["at"] = foundation::iso8601(nowLocked());
  if (!error.empty()) run["error"] = error;
  ++version_;
}

void LiveHome::refreshLocked(Widget& w, Why why) {
  const double now = nowLocked().secondsSince1970;
  while (!w.budgetSpent.empty() && w.budgetSpent.front() <= now - kBudgetWindow) {
    w.budgetSpent.pop_front();
  }
  const bool budgeted =
      why == Why::kPolicy || why == Why::kBackgroundReload || why == Why::kDeferred;
  if (budgeted && static_cast<int>(w.budgetSpent.size()) >= budgetLimit_) {
    if (why != Why::kDeferred) ++w.deferred;
    w.deferredPending = true;
    ++version_;
    return;
  }
  if (budgeted) w.budgetSpent.push_back(now);
  if (why == Why::kDeferred) w.deferredPending = false;

  Json run{{"reason", whyText(static_cast<int>(why))}};
  drawLocked(w, 0, run);
  if (run.contains("error")) {
    // A failing extension: the widget keeps what it showed, and says why.
    w.shownReason = "keeps its last picture: " + run["error"].get<std::string>();
    if (w.policy.is_null()) w.nextRefresh.reset();
  } else {
    w.shownReason.clear();
  }
  w.lastRun = std::move(run);
}

void LiveHome::takeReloadsLocked(bool background) {
  for (int round = 0; round < 5; ++round) {
    auto requests = widgetkit::drainReloadJournal(device_.layout().reloadJournal());
    if (requests.empty()) return;
    std::vector<std::string> kinds;
    bool all = false;
    for (const auto& r : requests) {
      consoleLocked("reload", "reload request: " + r.journalLine());
      if (r.scope == widgetkit::ReloadRequest::Scope::kAll) all = true;
      kinds.push_back(r.kind);
    }
    for (Widget& w : widgets_) {
      if (all || std::find(kinds.begin(), kinds.end(), w.kind) != kinds.end()) {
        refreshLocked(w, background ? Why::kBackgroundReload : Why::kReload);
      }
    }
  }
}

// Everything due up to `target`, earliest first, then the clock at `target`.
void LiveHome::catchUpLocked(Date target) {
  for (int i = 0; i < kMaxRefreshesPerJump; ++i) {
    Widget* next = nullptr;
    for (Widget& w : widgets_) {
      if (w.nextRefresh && *w.nextRefresh <= target &&
          (!next || *w.nextRefresh < *next->nextRefresh)) {
        next = &w;
      }
    }
    if (!next) break;
    const bool wasRunning = running_;
    running_ = false;
    setNowLocked(std::max(*next->nextRefresh, anchorVirtual_));
    running_ = wasRunning;
    next->nextRefresh.reset();
    refreshLocked(*next, Why::kPolicy);
    takeReloadsLocked(/*background=*/true);
  }
  setNowLocked(target);
  for (Widget& w : widgets_) {
    if (w.deferredPending) refreshLocked(w, Why::kDeferred);
  }
}

void LiveHome::tick() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!running_) return;
  const Date now = nowLocked();
  bool due = false;
  for (const Widget& w : widgets_) due = due || (w.nextRefresh && *w.nextRefresh <= now);
  if (due) {
    running_ = false;
    catchUpLocked(now);
    running_ = true;
    anchorReal_ = std::chrono::steady_clock::now();
  }
}

std::optional<Refusal> LiveHome::time(const Json& request) {
  if (auto refused = stringMembers(request, {"action", "time", "by"})) return refused;
  std::lock_guard<std::mutex> lock(mu_);
  const std::string action = request.value("action", "");
  if (action == "run") {
    const Json speed = request.value("speed", Json(1));
    if (!speed.is_number() || !(speed.get<double>() > 0) || speed.get<double>() > 1e6) {
      return Refusal{400, "speed: a number above 0, at most 1000000"};
    }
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
  const bool wasRunning = running_;
  running_ = false;
  const Date from = nowLocked();
  if (*target < from) {
    // Back in time nothing falls due; the widgets refresh at the new time.
    setNowLocked(*target);
    for (Widget& w : widgets_) refreshLocked(w, Why::kSettings);
  } else {
    catchUpLocked(*target);
  }
  running_ = wasRunning;
  anchorReal_ = std::chrono::steady_clock::now();
  return std::nullopt;
}

std::optional<Refusal> LiveHome::settings(const Json& request) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!request.is_object()) return Refusal{400, "a JSON object of settings"};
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
  env_ = next;
  consoleLocked("device", "settings: " + request.dump());
  for (Widget& w : widgets_) refreshLocked(w, Why::kSettings);
  takeReloadsLocked(/*background=*/false);
  return std::nullopt;
}

std::optional<Refusal> LiveHome::runAppLocked(const std::vector<std::string>& args,
                                              const std::string& what, Json& result) {
  TempFile out(".json");
  const Date now = nowLocked();
  std::vector<std::string> argv = {
      "--container",  env_.container,
      "--now",        foundation::iso8601(now),
      "--tz",         env_.timeZone,
      "--locale",     env_.locale,
      "--appearance", env_.appearance == device::Appearance::kDark ? "dark" : "light",
      "--os-version", env_.osVersion.text(),
      "--device",     env_.deviceProfile,
      "--out",        out.path};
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
  takeReloadsLocked(/*background=*/false);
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
    shown += (shown.back() == '(' ? "" : ", ") + a.dump();
  }
  return runAppLocked(argv, shown + ")", result);
}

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
      const auto zone =
          foundation::TimeZone::named(env_.timeZone).value_or(foundation::TimeZone::utc());
      const std::vector<std::string> sample = {"well", "neutral", "veryWell", "bad"};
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
  return this->call(call, result);
}

std::optional<Refusal> LiveHome::tap(const Json& request, Json& result) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!request.is_object()) return Refusal{400, "a JSON object {\"kind\", \"x\", \"y\"}"};
  if (auto refused = stringMembers(request, {"kind"})) return refused;
  Widget* w = find(request.value("kind", ""));
  if (!w) return Refusal{404, "no placed widget of that kind"};
  const Json x = request.value("x", Json()), y = request.value("y", Json());
  if (!x.is_number() || !y.is_number()) return Refusal{400, "x and y: points in the widget"};
  Json links = Json::array();
  collectLinks(w->layout.value("root", Json::object()), links);
  std::optional<std::string> url;
  for (const Json& link : links) {
    if (contains(link["frame"], x.get<double>(), y.get<double>())) url = link["url"];
  }
  if (!url) {
    if (auto u = w->layout.find("widgetURL"); u != w->layout.end() && u->is_string()) url = *u;
  }
  result = Json{{"link", url ? Json(*url) : Json(nullptr)}};
  if (!url) {
    consoleLocked("tap", "tap on " + w->kind + ": no link there");
    return std::nullopt;
  }
  consoleLocked("link", "tap on " + w->kind + " opens " + *url);
  Json ignored;
  return runAppLocked({"app", "open", *url}, "open " + *url, ignored);
}

std::optional<Refusal> LiveHome::reload(const std::string& kind) {
  std::lock_guard<std::mutex> lock(mu_);
  Widget* w = find(kind);
  if (!w) return Refusal{404, "no placed widget of that kind"};
  refreshLocked(*w, Why::kReload);
  takeReloadsLocked(/*background=*/false);
  return std::nullopt;
}

std::optional<std::string> LiveHome::picture(const std::string& kind) {
  std::lock_guard<std::mutex> lock(mu_);
  Widget* w = find(kind);
  if (!w || w->png.empty()) return std::nullopt;
  return w->png;
}

Json LiveHome::state() {
  std::lock_guard<std::mutex> lock(mu_);
  const auto profile =
      device::deviceProfileNamed(env_.deviceProfile).value_or(device::defaultDeviceProfile());
  Json widgets = Json::array();
  const double now = nowLocked().secondsSince1970;
  for (Widget& w : widgets_) {
    while (!w.budgetSpent.empty() && w.budgetSpent.front() <= now - kBudgetWindow) {
      w.budgetSpent.pop_front();
    }
    const auto family =
        device::familyNamed(w.family).value_or(device::WidgetFamily::kSystemSmall);
    const device::Size size = profile.widgetSize(family);
    Json links = Json::array();
    collectLinks(w.layout.value("root", Json::object()), links);
    widgets.push_back(Json{
        {"kind", w.kind},
        {"family", w.family},
        {"size", {{"width", size.width}, {"height", size.height}}},
        {"scale", profile.scale},
        {"version", w.version},
        {"entry", w.entry},
        {"entries", w.entries},
        {"policy", w.policy},
        {"nextRefresh", w.nextRefresh ? Json(foundation::iso8601(*w.nextRefresh)) : Json(nullptr)},
        {"budget",
         {{"spent", w.budgetSpent.size()}, {"limit", budgetLimit_}, {"deferred", w.deferred}}},
        {"lastRun", w.lastRun},
        {"links", links},
        {"widgetURL", w.layout.value("widgetURL", Json(nullptr))},
        {"reason", w.shownReason.empty() ? Json(nullptr) : Json(w.shownReason)},
    });
  }
  Json devices = Json::array();
  for (const auto& p : device::deviceProfiles()) devices.push_back(std::string(p.name));
  return Json{{"version", version_},
              {"now", foundation::iso8601(nowLocked())},
              {"running", running_},
              {"speed", speed_},
              {"settings",
               {{"timeZone", env_.timeZone},
                {"locale", env_.locale},
                {"appearance", env_.appearance == device::Appearance::kDark ? "dark" : "light"},
                {"osVersion", env_.osVersion.text()},
                {"device", env_.deviceProfile}}},
              {"devices", devices},
              {"widgets", widgets},
              {"console", Json(std::vector<Json>(console_.begin(), console_.end()))}};
}

}  // namespace simdevice
