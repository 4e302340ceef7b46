// `simdevice run SCENARIO [--report DIR] [--record] [--verbose]`: plays a scenario (see
// scenario.h) on the device, in its virtual time, with the timeline service running after every
// step, and writes DIR/index.html (by default out/NAME under the working folder): for every step
// the time, the picture of every placed widget, the links a tap opened, what was printed, and
// the expectations checked. The terminal gets the report's path and a closing summary; the
// lines the app and the widgets print go to the report, and to the terminal with --verbose.
// The first expectation that fails ends the run: the report marks it, standard error names the
// step, the exit status is 1. `expect picture` compares with an approved PNG (relative to the
// scenario file); --record writes the approved pictures instead; a picture that differs is shown
// in the report approved, new and as a difference picture, side by side.
// Pictures that did not change since the step before are shared, not copied again.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "app_session.h"
#include "commands.h"
#include "extension_service.h"
#include "foundation/json.h"
#include "foundation/processes.h"
#include "gallery/html_text.h"
#include "home_service.h"
#include "picture_compare.h"
#include "scenario.h"
#include "time_text.h"
#include "widgetkit/widget_family.h"

namespace simdevice {
namespace {

using foundation::Date;
using foundation::Json;
namespace fs = std::filesystem;

// Keeps the lines it is given for the step's log, and prints them when asked to.
class StepLog final : public foundation::LogSink {
 public:
  void writeLine(std::string_view line) override {
    if (echo) std::cout << line << "\n";
    lines.emplace_back(line);
  }
  std::vector<std::string> lines;
  bool echo = false;
};

// While it lives, what the run's parts print on standard output goes nowhere (it is kept in the
// report); the run's own lines are written to the stream it saved.
class QuietStdout {
 public:
  QuietStdout() : saved_(std::cout.rdbuf(&nothing_)) {}
  ~QuietStdout() { std::cout.rdbuf(saved_); }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  struct Nothing final : std::streambuf {
    int overflow(int c) override { return traits_type::not_eof(c); }
  };
  Nothing nothing_;
  std::streambuf* saved_;
};

struct StepPicture {
  std::string kind;
  std::string family;
  std::string file;  // relative to the report folder; empty: nothing shown yet
  std::string what;  // "placeholder", "entry of ...", and the failure when there is one
};

// An `expect picture` that did not pass: its three pictures, relative to the report folder
// (empty when there is none, such as the approved picture before it was recorded).
struct PictureComparison {
  std::string kind;
  std::string family;
  std::string approved;
  std::string drawn;
  std::string difference;
  std::string verdict;
};

// The development affirmation service for the length of a run: started beside simdevice on a
// free loopback port, its request lines kept in a file, ended with the run.
class DevelopmentService {
 public:
  DevelopmentService(const std::string& logPath) {
    const std::string path = simdeviceDirectory() + "/affirmation_service";
    if (::access(path.c_str(), X_OK) != 0) {
      throw CommandError{"service: the development affirmation service is missing: " + path};
    }
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw CommandError{"service: cannot make a pipe"};
    auto started = foundation::Processes::real().start({.executable = path,
                                                        .arguments = {"--port", "0"},
                                                        .descriptors = {{STDOUT_FILENO, out[1]}},
                                                        .stderrPath = logPath});
    ::close(out[1]);
    if (!started) {
      ::close(out[0]);
      throw CommandError{"service: " + started.error().localizedDescription};
    }
    pid_ = started.value();
    // Its first line names the port: "listening on http://127.0.0.1:PORT".
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
      char buffer[256];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    const size_t at = line.find("http://127.0.0.1:");
    if (at == std::string::npos) {
      stop();
      throw CommandError{"service: the development affirmation service did not start"};
    }
    url_ = line.substr(at, line.find_first_of("\r\n", at) - at);
  }
  ~DevelopmentService() { stop(); }
  DevelopmentService(const DevelopmentService&) = delete;
  DevelopmentService& operator=(const DevelopmentService&) = delete;

  const std::string& url() const { return url_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    foundation::ignoreResult(foundation::Processes::real().signal(pid_, SIGTERM),
                             "a service already gone is what we want");
    foundation::Processes::real().wait(pid_, std::chrono::hours(1));
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::string url_;
};

struct StepRecord {
  int number = 0;
  std::optional<std::string> note;  // a heading over this step
  int line = 0;
  std::string text;
  Date at;
  std::vector<StepPicture> pictures;
  std::vector<std::string> links;
  std::vector<std::string> log;
  std::vector<std::string> checks;
  std::vector<PictureComparison> comparisons;
  std::optional<std::string> failure;
};

// The device's local time, as a person follows a week: "Mon 03 Mar 2025 08:00".
std::string localTime(Date at) {
  const time_t seconds = static_cast<time_t>(at.secondsSince1970);
  struct tm local {};
  ::tzset();
  ::localtime_r(&seconds, &local);
  char text[64];
  std::strftime(text, sizeof text, "%a %d %b %Y %H:%M", &local);
  return text;
}

struct RunOptions {
  std::string scenario;   // the scenario file
  std::string reportDir;  // empty: out/NAME under the working folder, NAME the file's stem
  bool record = false;    // `expect picture` writes its approved picture instead of comparing
  bool verbose = false;   // what the app and the widgets print reaches the terminal too
};

class ScenarioRun {
 public:
  ScenarioRun(Device& device, RunOptions options)
      : device_(device),
        options_(std::move(options)),
        reportDir_(options_.reportDir),
        home_(device, &log_, timelineservice::ExtensionLifetime::keep()) {
    log_.echo = options_.verbose;
  }

  int play(const Scenario& scenario);

 private:
  void act(const std::vector<std::string>& words);
  std::optional<std::string> check(const ScenarioStep& step);
  std::optional<std::string> checkPicture(const ScenarioStep& step);
  std::optional<std::string> recordPicture(const std::string& drawn, const fs::path& approved);
  std::string approvedPath(const std::string& file) const;
  std::string copyIntoReport(const std::string& from, const std::string& name) const;
  void record(const ScenarioStep& step);
  void writeReport(const Scenario& scenario) const;
  std::string summary() const;
  Date now() const { return device_.clock().now(); }
  void moveClock(Date to);

  Device& device_;
  const RunOptions options_;
  std::string reportDir_;
  StepLog log_;
  HomeService home_;
  std::vector<StepRecord> steps_;
  std::vector<std::string> stepLinks_;
  std::optional<std::string> lastTap_;  // what the last tap opened
  bool tapped_ = false;
  std::map<std::string, std::string> copied_;  // archive picture -> report file
  std::unique_ptr<DevelopmentService> service_;
  std::optional<std::string> pendingNote_;
  // What the last expectation adds to its line in the report, and its pictures when it failed.
  std::string checkDetail_;
  std::optional<PictureComparison> comparison_;
  int recorded_ = 0;  // approved pictures written
  AppHost app_{device_, &log_.lines};  // kept running between steps, as on a phone
};

void ScenarioRun::moveClock(Date to) {
  moveDeviceClock(device_, *home_, to, device_.deviceClock().setting().movedTo(to, realNow()));
  app_.clockMoved();
}

void ScenarioRun::act(const std::vector<std::string>& w) {
  const std::string& verb = w.front();
  if (verb == "at" || verb == "advance") {
    const Date to =
        verb == "at" ? *foundation::parseIso8601(w[1]) : now().addingSeconds(*parseDuration(w[1]));
    moveClock(to);
    return;
  }
  home_->catchUp(now());
  if (verb == "call") {
    AppState state = AppState::kForeground;
    size_t first = 1;
    if (w[1] == "--background") {
      state = AppState::kBackground;
      first = 2;
    }
    if (first >= w.size()) throw CommandError{"call: missing METHOD", 2};
    Json expressions = Json::array();
    for (size_t i = first + 1; i < w.size(); ++i) expressions.push_back(w[i]);
    Json result = app_.call(w[first], expressions, state);
    log_.writeLine("simdevice: " + w[first] + " -> " + result.dump());
  } else if (verb == "open") {
    app_.deliver("open", w[1]);
  } else if (verb == "tap") {
    std::vector<double> point;
    int link = 0;
    if (w[2] == "--link") {
      link = std::atoi(w[3].c_str());
    } else {
      point = {std::atof(w[2].c_str()), std::atof(w[3].c_str())};
    }
    tapped_ = true;
    lastTap_ = tapLink(*home_, w[1], now(), point, link);
    if (!lastTap_) {
      log_.writeLine("simdevice: tap " + w[1] + ": no link there; nothing happens");
    } else {
      log_.writeLine("simdevice: tap " + w[1] + ": opening " + *lastTap_);
      stepLinks_.push_back(*lastTap_);
      app_.openURL(*lastTap_);
    }
  } else if (verb == "locale" || verb == "appearance") {
    saveHome(*home_);
    if (verb == "locale") {
      app_.end();  // the system ends the apps when the language changes
      device_.setLocale(w[1]);
    } else {
      device_.setAppearance(w[1] == "dark" ? device::Appearance::kDark
                                           : device::Appearance::kLight);
    }
    home_.reload();
  } else if (verb == "place") {
    const size_t colon = w[1].find(':');
    std::string kind = w[1].substr(0, colon);
    std::string family;
    if (colon != std::string::npos) {
      auto f = widgetkit::parseFamily(w[1].substr(colon + 1));
      if (!f) throw CommandError{"place: expected KIND:small|medium, got " + w[1], 2};
      family = widgetkit::familyName(*f);
    }
    if (auto problem = home_->place(kind, family, home_->widgets().size(), now())) {
      throw CommandError{"place: " + *problem, 2};
    }
  } else if (verb == "remove") {
    if (!home_->remove(w[1])) throw CommandError{"remove: no " + w[1] + " on the home screen"};
  } else if (verb == "service") {
    if (!service_) {
      service_ = std::make_unique<DevelopmentService>(reportDir_ + "/affirmation_service.log");
    }
    installExtensionBundle(device_, {{"ApiBaseUrl", service_->url()}});
    log_.writeLine("simdevice: the development affirmation service answers at " + service_->url() +
                   "; the extension asks it for affirmations");
  } else if (verb == "extension-lifetime") {
    home_.extension().setLifetime(*timelineservice::ExtensionLifetime::parse(w[1]));
  } else if (verb == "budget") {
    const int limit = std::atoi(w[1].c_str());
    if (limit < 1) throw CommandError{"budget: expected a number of reloads per day", 2};
    home_->setBudgetLimit(limit);
  }
  // The service takes what the step asked for (reload requests, a new setting) at once.
  home_->catchUp(now());
}

std::optional<std::string> ScenarioRun::check(const ScenarioStep& step) {
  const std::vector<std::string>& w = step.words;
  const std::string& what = w[1];
  if (what == "picture") return checkPicture(step);
  if (what == "log") {
    for (const auto& line : steps_.empty() ? std::vector<std::string>{} : steps_.back().log) {
      if (line.find(w[2]) != std::string::npos) return std::nullopt;
    }
    return "no line printed by the step holds \"" + w[2] + "\"";
  }
  if (what == "link" || what == "no") {
    if (!tapped_) return "no tap happened yet";
    if (what == "no") {
      return lastTap_ ? std::optional<std::string>("the tap opened " + *lastTap_) : std::nullopt;
    }
    if (lastTap_ == w[2]) return std::nullopt;
    return "the tap opened " + lastTap_.value_or("nothing") + ", not " + w[2];
  }
  const timelineservice::PlacedWidget* widget = home_->find(w[2]);
  if (!widget) return "no " + w[2] + " on the home screen";
  const timelineservice::ShownEntry* shown = widget->shownAt(now());
  if (what == "placeholder") {
    if (widget->entries.empty()) return std::nullopt;
    return w[2] + " shows an entry, not its placeholder";
  }
  if (what == "deferred") {
    const int expected = std::atoi(w[3].c_str());
    if (widget->budget.deferred() == expected) return std::nullopt;
    return w[2] + " has " + std::to_string(widget->budget.deferred()) +
           " deferred reload requests, not " + w[3];
  }
  if (what == "failure") {
    if (widget->failure && widget->failure->find(w[3]) != std::string::npos) return std::nullopt;
    return w[2] +
           (widget->failure ? " failed with \"" + *widget->failure + "\"" : " did not fail") +
           ", expected \"" + w[3] + "\"";
  }
  // entry KIND FIELD VALUE
  if (!shown || widget->entries.empty()) return w[2] + " shows no entry yet";
  // Any JSON value, numbers and literals too; anything else is text.
  Json want = Json::parse(w[4], nullptr, /*allow_exceptions=*/false);
  if (want.is_discarded()) want = w[4];
  const Json have = shown->fields->value(w[3], Json(nullptr));
  if (have == want) return std::nullopt;
  return w[2] + "." + w[3] + " is " + have.dump() + ", expected " + want.dump();
}

// A scenario's pictures live beside it: a relative FILE is taken from the scenario's folder.
std::string ScenarioRun::approvedPath(const std::string& file) const {
  if (fs::path(file).is_absolute()) return file;
  return (fs::path(options_.scenario).parent_path() / file).lexically_normal().string();
}

// Copies a picture into the report's pictures/ folder; its path there, empty when it failed.
std::string ScenarioRun::copyIntoReport(const std::string& from, const std::string& name) const {
  std::error_code ec;
  fs::create_directories(reportDir_ + "/pictures", ec);
  const std::string file = "pictures/" + name;
  fs::copy_file(from, reportDir_ + "/" + file, fs::copy_options::overwrite_existing, ec);
  return ec ? std::string() : file;
}

std::optional<std::string> ScenarioRun::checkPicture(const ScenarioStep& step) {
  const std::string& kind = step.words[2];
  const timelineservice::PlacedWidget* widget = home_->find(kind);
  if (!widget) return "no " + kind + " on the home screen";
  const timelineservice::ShownEntry* shown = widget->shownAt(now());
  if (!shown || shown->png.empty()) return kind + " shows no picture yet";
  const std::string approved = approvedPath(step.words[3]);
  if (options_.record) return recordPicture(shown->png, approved);

  auto drawn = pictures::readPng(shown->png);
  if (!drawn) return "cannot read the picture " + kind + " shows (" + shown->png + ")";
  // The three pictures of a failure are named after the step's line, which is unique.
  const std::string name = "line" + std::to_string(step.line) + "-" + kind;
  PictureComparison c{kind, widget->family, "", "", "", ""};
  auto expected = pictures::readPng(approved);
  if (!expected) {
    c.drawn = copyIntoReport(shown->png, name + ".new.png");
    c.verdict =
        "there is no approved picture " + approved + " yet; record it with simdevice run --record";
    comparison_ = c;
    return c.verdict;
  }
  const pictures::Tolerance tolerance;
  const pictures::Comparison result = pictures::compare(*expected, *drawn, tolerance);
  if (result.passes(tolerance)) {
    checkDetail_ = result.describe(tolerance);
    return std::nullopt;
  }
  c.approved = copyIntoReport(approved, name + ".approved.png");
  c.drawn = copyIntoReport(shown->png, name + ".new.png");
  if (result.sameSize &&
      pictures::writePng(result.difference, reportDir_ + "/pictures/" + name + ".diff.png")) {
    c.difference = "pictures/" + name + ".diff.png";
  }
  c.verdict = result.sameSize
                  ? result.describe(tolerance)
                  : "the pictures differ in size: approved " + std::to_string(expected->width) +
                        "x" + std::to_string(expected->height) + ", new " +
                        std::to_string(drawn->width) + "x" + std::to_string(drawn->height) +
                        " pixels";
  comparison_ = c;
  return kind + " does not look like " + approved + ": " + c.verdict;
}

// --record: the picture shown now becomes the approved one.
std::optional<std::string> ScenarioRun::recordPicture(const std::string& drawn,
                                                      const fs::path& approved) {
  std::error_code ec;
  if (fs::exists(approved, ec) && !fs::is_regular_file(approved, ec)) {
    return "cannot record " + approved.string() + ": it is not a plain file";
  }
  if (approved.has_parent_path()) fs::create_directories(approved.parent_path(), ec);
  fs::copy_file(drawn, approved, fs::copy_options::overwrite_existing, ec);
  if (ec) return "cannot record " + approved.string() + ": " + ec.message();
  ++recorded_;
  checkDetail_ = "recorded " + approved.string();
  return std::nullopt;
}

void ScenarioRun::record(const ScenarioStep& step) {
  StepRecord r;
  r.number = static_cast<int>(steps_.size()) + 1;
  r.line = step.line;
  r.text = step.text;
  r.at = now();
  r.note = std::move(pendingNote_);
  pendingNote_.reset();
  r.links = std::move(stepLinks_);
  stepLinks_.clear();
  r.log = std::move(log_.lines);
  log_.lines.clear();
  fs::create_directories(reportDir_ + "/img");
  for (const auto& w : home_->widgets()) {
    StepPicture p{w.kind, w.family, "", "nothing yet"};
    if (const auto* shown = w.shownAt(r.at)) {
      p.what = w.entries.empty() ? "placeholder" : "entry of " + localTime(shown->date);
      if (!shown->png.empty()) {
        auto known = copied_.find(shown->png);
        if (known != copied_.end()) {
          p.file = known->second;
        } else {
          p.file = "img/" + std::to_string(r.number) + "-" + w.kind + ".png";
          std::error_code ec;
          fs::copy_file(shown->png, reportDir_ + "/" + p.file, fs::copy_options::overwrite_existing,
                        ec);
          if (ec) p.file.clear();
          copied_[shown->png] = p.file;
        }
      }
    }
    if (w.failure) p.what += " — " + *w.failure;
    r.pictures.push_back(std::move(p));
  }
  steps_.push_back(std::move(r));
}

int ScenarioRun::play(const Scenario& scenario) {
  int status = 0;
  std::string failedStep;
  std::optional<QuietStdout> quiet;
  if (!options_.verbose) quiet.emplace();
  for (const auto& step : scenario.steps) {
    std::optional<std::string> failure;
    try {
      if (step.isExpectation()) {
        checkDetail_.clear();
        comparison_.reset();
        failure = check(step);
        if (steps_.empty()) record(step);
        if (!failure) {
          steps_.back().checks.push_back(step.text +
                                         (checkDetail_.empty() ? "" : ": " + checkDetail_));
        }
        if (comparison_) steps_.back().comparisons.push_back(std::move(*comparison_));
      } else if (step.words.front() == "note") {
        // A heading over the steps that follow.
        pendingNote_ = step.words[1];
      } else if (step.repeatCount > 0) {
        for (int i = 0; i < step.repeatCount; ++i) {
          moveClock(now().addingSeconds(step.repeatEvery));
          act(step.repeated);
        }
        record(step);
      } else {
        act(step.words);
        record(step);
      }
    } catch (const CommandError& e) {
      failure = e.what();
      if (!step.isExpectation()) record(step);
    }
    if (failure) {
      steps_.back().failure =
          "line " + std::to_string(step.line) + ": " + step.text + ": " + *failure;
      failedStep = "simdevice: run: step " + std::to_string(steps_.back().number) + " (line " +
                   std::to_string(step.line) + ", " + step.text + ") failed: " + *failure;
      status = 1;
      break;
    }
  }
  try {
    app_.end();
  } catch (const CommandError& e) {
    if (failedStep.empty()) {
      failedStep = std::string("simdevice: run: ") + e.what();
    } else {
      std::cerr << "simdevice: run: " << e.what() << "\n";
    }
    status = 1;
  }
  home_.close();
  quiet.reset();
  writeReport(scenario);
  std::cout << "report: " << fs::absolute(reportDir_ + "/index.html").lexically_normal().string()
            << "\n";
  if (status == 0) {
    std::cout << summary() << std::endl;
  } else {
    // The last line names the step that failed.
    std::cout.flush();
    std::cerr << failedStep << "\n";
  }
  return status;
}

// "37 steps passed, 24 expectations held", and what --record wrote.
std::string ScenarioRun::summary() const {
  size_t held = 0;
  for (const auto& s : steps_) held += s.checks.size();
  auto count = [](size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string line = count(steps_.size(), "step passed", "steps passed") + ", " +
                     count(held, "expectation held", "expectations held");
  if (options_.record)
    line += ", " + count(size_t(recorded_), "picture recorded", "pictures recorded");
  return line;
}
// The report's look: steps as cards whose columns wrap on narrow windows, light or dark as the
// reader's system is.
constexpr const char* kReportStyle = R"css(
:root { color-scheme: light dark; --bg: #f2f2f7; --card: #fff; --text: #1c1c1e;
        --muted: #636366; --line: #d1d1d6; --ok: #1f7a35; --bad: #b3261e; --failed: #fde7e7;
        --note: #1c1c1e; --code: #f2f2f7; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #000; --card: #1c1c1e; --text: #f2f2f7; --muted: #aeaeb2; --line: #3a3a3c;
          --ok: #30d158; --bad: #ff6961; --failed: #3b1d1b; --note: #2c2c2e; --code: #2c2c2e; }
}
* { box-sizing: border-box; }
body { font-family: -apple-system, system-ui, Helvetica, Arial, sans-serif; margin: 0;
       padding: 24px; background: var(--bg); color: var(--text); line-height: 1.35; }
h1 { margin: 0 0 4px; font-size: 26px; overflow-wrap: anywhere; }
.verdict { font-weight: 600; margin: 0 0 16px; overflow-wrap: anywhere; }
.ok { color: var(--ok); } .bad { color: var(--bad); }
a { color: inherit; }
code { font-size: 12px; overflow-wrap: anywhere; }
h2.note { font-size: 17px; margin: 22px 0 8px; padding: 10px 12px; border-radius: 8px;
          background: var(--note); color: #fff; overflow-wrap: anywhere; }
.step { display: grid; grid-template-columns: 2.5em 9.5em minmax(0, 1fr); gap: 8px 14px; background: var(--card); border: 1px solid var(--line);
        border-radius: 10px; padding: 10px 12px; margin: 0 0 8px; }
.step.failed { background: var(--failed); border-color: var(--bad); }
.number { font-weight: 600; }
.when { font-size: 14px; grid-row: span 2; }
.when code { display: block; color: var(--muted); }
.what, .pictures { grid-column: 3; min-width: 0; }
.what > code { font-size: 13px; font-weight: 600; }
.check { color: var(--ok); font-size: 12px; overflow-wrap: anywhere; }
.fail { color: var(--bad); font-weight: 600; overflow-wrap: anywhere; }
.link { font-size: 12px; }
.pictures { display: flex; flex-wrap: wrap; gap: 10px; align-items: flex-start; }
figure { margin: 0; max-width: 100%; }
figure b { font-size: 13px; }
img { display: block; max-width: 100%; height: auto; border-radius: 22px;
      box-shadow: 0 1px 4px rgba(0, 0, 0, .25); }
.small img { width: 124px; } .medium img { width: 265px; }
figcaption { font-size: 11px; color: var(--muted); max-width: 265px; overflow-wrap: anywhere; }
.small figcaption { max-width: 124px; }
.comparison { grid-column: 1 / -1; display: flex; flex-wrap: wrap; gap: 14px; }
.comparison p { flex: 1 0 100%; margin: 0; color: var(--bad); font-weight: 600;
                overflow-wrap: anywhere; }
.comparison img { border-radius: 4px; }
.comparison .small img { width: 170px; } .comparison .medium img { width: 364px; }
.comparison figcaption { max-width: none; font-size: 13px; }
details.log { grid-column: 1 / -1; font-size: 13px; }
details.log pre { font-size: 11px; margin: 4px 0 0; padding: 8px; border-radius: 6px;
                  background: var(--code); white-space: pre-wrap; overflow-wrap: anywhere;
                  max-height: 480px; overflow: auto; }
@media (max-width: 700px) {
  body { padding: 12px; }
  .step { grid-template-columns: 2.5em minmax(0, 1fr); }
  .when { grid-row: auto; }
  .what, .pictures { grid-column: 1 / -1; }
}
)css";

void writeStepPictures(const StepRecord& s, std::ostream& out) {
  out << "<div class=\"pictures\">";
  for (const auto& p : s.pictures) {
    out << "<figure class=\"" << (p.family == "systemSmall" ? "small" : "medium") << "\"><b>"
        << htmlEscaped(p.kind) << "</b>";
    if (!p.file.empty())
      out << "<img src=\"" << htmlEscaped(p.file) << "\" alt=\"" << htmlEscaped(p.kind) << "\">";
    out << "<figcaption>" << htmlEscaped(p.what) << "</figcaption></figure>";
  }
  out << "</div>\n";
}

// An `expect picture` that failed: approved, new and difference side by side.
void writeComparison(const PictureComparison& c, std::ostream& out) {
  const char* size = c.family == "systemSmall" ? "small" : "medium";
  out << "<div class=\"comparison\"><p>" << htmlEscaped(c.kind) << ": " << htmlEscaped(c.verdict)
      << "</p>";
  const std::pair<const char*, const std::string*> shown[] = {
      {"approved", &c.approved}, {"new", &c.drawn}, {"difference (red: differs)", &c.difference}};
  for (const auto& [label, file] : shown) {
    if (file->empty()) continue;
    out << "<figure class=\"" << size << "\"><img src=\"" << htmlEscaped(*file) << "\" alt=\""
        << label << "\"><figcaption>" << label << "</figcaption></figure>";
  }
  out << "</div>\n";
}

void writeStep(const StepRecord& s, std::ostream& out) {
  if (s.note) out << "<h2 class=\"note\">" << htmlEscaped(*s.note) << "</h2>\n";
  out << "<section class=\"step" << (s.failure ? " failed" : "") << "\" id=\"step-" << s.number
      << "\"><div class=\"number\">" << s.number << "</div><div class=\"when\">"
      << htmlEscaped(localTime(s.at)) << "<code>" << foundation::iso8601(s.at)
      << "</code></div><div class=\"what\"><code>" << htmlEscaped(s.text) << "</code>";
  for (const auto& c : s.checks)
    out << "<div class=\"check\">&#10003; " << htmlEscaped(c) << "</div>";
  if (s.failure) out << "<div class=\"fail\">&#10007; " << htmlEscaped(*s.failure) << "</div>";
  for (const auto& l : s.links)
    out << "<div class=\"link\">&rarr; <code>" << htmlEscaped(l) << "</code></div>";
  out << "</div>\n";
  writeStepPictures(s, out);
  for (const auto& c : s.comparisons) writeComparison(c, out);
  if (!s.log.empty()) {
    out << "<details class=\"log\"><summary>" << s.log.size() << " log lines</summary><pre>";
    for (const auto& line : s.log) out << htmlEscaped(line) << "\n";
    out << "</pre></details>\n";
  }
  out << "</section>\n";
}

void ScenarioRun::writeReport(const Scenario& scenario) const {
  std::ostringstream out;
  const std::string title = scenario.title.empty() ? options_.scenario : scenario.title;
  const StepRecord* failed = !steps_.empty() && steps_.back().failure ? &steps_.back() : nullptr;
  out << "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>"
      << htmlEscaped(title) << "</title>\n<style>" << kReportStyle << "</style></head><body>\n";
  out << "<h1>" << htmlEscaped(title) << "</h1>\n<p class=\"verdict " << (failed ? "bad" : "ok")
      << "\">";
  if (failed) {
    out << "<a href=\"#step-" << failed->number << "\">Failed at step " << failed->number << "</a>";
  } else {
    out << htmlEscaped(summary());
  }
  out << " &middot; scenario <code>" << htmlEscaped(options_.scenario) << "</code></p>\n<main>\n";
  for (const auto& s : steps_) writeStep(s, out);
  out << "</main>\n</body></html>\n";
  std::ofstream file(reportDir_ + "/index.html", std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file) throw CommandError{"--report: cannot write " + reportDir_ + "/index.html"};
}

// Where the report goes when --report is not given: out/NAME under the working folder.
std::string defaultReportDir(const std::string& scenarioPath) {
  return (fs::path("out") / fs::path(scenarioPath).stem()).string();
}

int runScenario(Device& device, RunOptions options) {
  std::ifstream file(options.scenario, std::ios::binary);
  if (!file) throw CommandError{"run: cannot read " + options.scenario, 2};
  std::stringstream text;
  text << file.rdbuf();
  auto scenario = parseScenario(text.str());
  if (!scenario) {
    throw CommandError{"run: " + options.scenario + ": " + scenario.error().localizedDescription,
                       2};
  }
  if (options.reportDir.empty()) options.reportDir = defaultReportDir(options.scenario);
  std::error_code ec;
  fs::create_directories(options.reportDir, ec);
  if (ec || !fs::is_directory(options.reportDir))
    throw CommandError{"--report: cannot create " + options.reportDir};
  checkHomeScreen(device.layout());  // before the scenario takes the device
  std::optional<ContainerOwner> heldBy;
  auto owned = OwnerLock::take(device.layout(), "run", heldBy);
  if (!owned) {
    throw CommandError{heldBy ? "run: the device in " + device.layout().root + " is run by " +
                                    heldBy->describe() + "; a scenario needs a device of its own"
                              : "run: cannot take the device in " + device.layout().root};
  }
  ScenarioRun run(device, std::move(options));
  return run.play(*scenario);
}

}  // namespace

void addRunCommands(Command& app, Device& device) {
  auto o = std::make_shared<RunOptions>();
  auto cmd = app.subcommand("run", "play a scenario in virtual time and write a report");
  cmd.option("SCENARIO", o->scenario, "the scenario file (steps below)").required();
  cmd.option("--report", o->reportDir,
             "the folder for index.html and its pictures (default: out/NAME, NAME the "
             "scenario file's name without its extension)")
      .valueName("DIR");
  cmd.flag("--record", o->record,
           "write the approved pictures of `expect picture` steps instead of comparing");
  cmd.flag("--verbose", o->verbose,
           "print what the app and the widgets print (always in the report)");
  cmd.footer(scenarioStepsHelp());
  cmd.callback([&device, o] { device.run([&] { return runScenario(device, *o); }); });
}
}  // namespace simdevice
