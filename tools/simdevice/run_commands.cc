// `simdevice run SCENARIO --report DIR`: plays a scenario (see scenario.h) on the device, in
// its virtual time, with the timeline service running after every step, and writes
// DIR/index.html: for every step the time, the picture of every placed widget, the links a tap
// opened, what was printed, and the expectations checked. The first expectation that fails
// ends the run: the report marks it, standard error names the step, the exit status is 1.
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
#include "gallery/html_text.h"
#include "home_service.h"
#include "scenario.h"
#include "time_text.h"
#include "widgetkit/widget_family.h"

namespace simdevice {
namespace {

using foundation::Date;
using foundation::Json;
namespace fs = std::filesystem;

// Prints the lines it is given and keeps them for the step's log.
class StepLog final : public foundation::LogSink {
 public:
  void writeLine(std::string_view line) override {
    std::cout << line << "\n";
    lines.emplace_back(line);
  }
  std::vector<std::string> lines;
};

struct StepPicture {
  std::string kind;
  std::string family;
  std::string file;  // relative to the report folder; empty: nothing shown yet
  std::string what;  // "placeholder", "entry of ...", and the failure when there is one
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = {path, "--port", "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      ::close(out[0]);
      pid_ = -1;
      throw CommandError{"service: cannot start " + path};
    }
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
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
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

class ScenarioRun {
 public:
  ScenarioRun(Device& device, std::string reportDir)
      : device_(device), reportDir_(std::move(reportDir)), home_(device, &log_) {}

  int play(const Scenario& scenario, const std::string& scenarioPath);

 private:
  void act(const std::vector<std::string>& words);
  std::optional<std::string> check(const std::vector<std::string>& words);
  void record(const ScenarioStep& step);
  void writeReport(const Scenario& scenario, const std::string& scenarioPath) const;
  Date now() const { return device_.clock().now(); }

  Device& device_;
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
};

void ScenarioRun::act(const std::vector<std::string>& w) {
  const std::string& verb = w.front();
  if (verb == "at" || verb == "advance") {
    const Date to =
        verb == "at" ? *foundation::parseIso8601(w[1]) : now().addingSeconds(*parseDuration(w[1]));
    moveDeviceClock(device_, *home_, to, device_.deviceClock().setting().movedTo(to, realNow()));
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
    AppSession app(device_, std::nullopt, state, &log_.lines);
    app.awaitLoadedAndIdle();
    Json result = app.callBridge(w[first], expressions);
    app.finish();
    log_.writeLine("simdevice: " + w[first] + " -> " + result.dump());
  } else if (verb == "open") {
    AppSession app(device_, std::nullopt, AppState::kForeground, &log_.lines);
    app.awaitLoadedAndIdle();
    app.request({{"op", "open"}, {"url", w[1]}});
    app.finish();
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
      AppSession app(device_, *lastTap_, AppState::kForeground, &log_.lines);
      app.awaitLoadedAndIdle();
      app.finish();
    }
  } else if (verb == "locale" || verb == "appearance") {
    saveHome(*home_);
    if (verb == "locale") {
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
  } else if (verb == "budget") {
    const int limit = std::atoi(w[1].c_str());
    if (limit < 1) throw CommandError{"budget: expected a number of reloads per day", 2};
    home_->setBudgetLimit(limit);
  }
  // The service takes what the step asked for (reload requests, a new setting) at once.
  home_->catchUp(now());
}

std::optional<std::string> ScenarioRun::check(const std::vector<std::string>& w) {
  const std::string& what = w[1];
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

int ScenarioRun::play(const Scenario& scenario, const std::string& scenarioPath) {
  int status = 0;
  for (const auto& step : scenario.steps) {
    std::optional<std::string> failure;
    try {
      if (step.isExpectation()) {
        failure = check(step.words);
        if (steps_.empty()) record(step);
        if (!failure) steps_.back().checks.push_back(step.text);
      } else if (step.words.front() == "note") {
        // A heading over the steps that follow.
        pendingNote_ = step.words[1];
      } else if (step.repeatCount > 0) {
        for (int i = 0; i < step.repeatCount; ++i) {
          const Date to = now().addingSeconds(step.repeatEvery);
          moveDeviceClock(device_, *home_, to,
                          device_.deviceClock().setting().movedTo(to, realNow()));
          act(step.repeated);
        }
        record(step);
      } else {
        act(step.words);
        record(step);
      }
    } catch (const CommandError& e) {
      failure = e.message;
      if (!step.isExpectation()) record(step);
    }
    if (failure) {
      steps_.back().failure =
          "line " + std::to_string(step.line) + ": " + step.text + ": " + *failure;
      std::cerr << "simdevice: run: step " << steps_.back().number << " (line " << step.line << ", "
                << step.text << ") failed: " << *failure << "\n";
      status = 1;
      break;
    }
  }
  saveHome(*home_);
  writeReport(scenario, scenarioPath);
  std::cout << "report: " << fs::absolute(reportDir_ + "/index.html").string() << "\n";
  return status;
}

void ScenarioRun::writeReport(const Scenario& scenario, const std::string& scenarioPath) const {
  std::ostringstream out;
  const std::string title = scenario.title.empty() ? scenarioPath : scenario.title;
  const bool failed = !steps_.empty() && steps_.back().failure;
  out << "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" << htmlEscaped(title)
      << "</title>\n<style>\n"
         "body{font-family:-apple-system,Helvetica,Arial,sans-serif;margin:24px;background:#f2f2f7;"
         "color:#1c1c1e}\n"
         "h1{margin:0 0 4px}.verdict{font-weight:600;margin:0 0 "
         "16px}.ok{color:#1f7a35}.bad{color:#b3261e}\n"
         "table{border-collapse:collapse;background:#fff}td,th{border:1px solid "
         "#d1d1d6;padding:6px;vertical-align:top;text-align:left}\n"
         "th{background:#e5e5ea;position:sticky;top:0}tr.failed td{background:#fde7e7}\n"
         "tr.note td{background:#1c1c1e;color:#fff;font-size:17px;font-weight:600;padding:10px}\n"
         "img{display:block;border-radius:22px;box-shadow:0 1px 4px rgba(0,0,0,.25)}\n"
         ".pics{display:flex;flex-wrap:wrap;gap:8px;min-width:960px}.pics>div{padding:2px}\n"
         "td:nth-child(3){max-width:230px}\n"
         ".small img{width:124px}.medium "
         "img{width:265px}.what{font-size:11px;color:#636366;max-width:265px}\n"
         "code{font-size:12px}pre{font-size:11px;margin:0;white-space:pre-wrap;max-width:420px}\n"
         ".check{color:#1f7a35;font-size:12px}.fail{color:#b3261e;font-weight:600}\n"
         "</style></head><body>\n";
  out << "<h1>" << htmlEscaped(title) << "</h1>\n<p class=\"verdict " << (failed ? "bad" : "ok")
      << "\">"
      << (failed ? "Failed at step " + std::to_string(steps_.back().number)
                 : "Passed: " + std::to_string(steps_.size()) + " steps")
      << " &middot; scenario <code>" << htmlEscaped(scenarioPath) << "</code></p>\n";
  out << "<table>\n<tr><th>#</th><th>time</th><th>step</th><th>widgets</th><th>links and "
         "log</th></tr>\n";
  for (const auto& s : steps_) {
    if (s.note)
      out << "<tr class=\"note\"><td colspan=\"5\">" << htmlEscaped(*s.note) << "</td></tr>\n";
    out << "<tr" << (s.failure ? " class=\"failed\"" : "") << "><td>" << s.number << "</td><td>"
        << htmlEscaped(localTime(s.at)) << "<br><code>" << foundation::iso8601(s.at)
        << "</code></td><td><code>" << htmlEscaped(s.text) << "</code>";
    for (const auto& c : s.checks)
      out << "<div class=\"check\">&#10003; " << htmlEscaped(c) << "</div>";
    if (s.failure) out << "<div class=\"fail\">&#10007; " << htmlEscaped(*s.failure) << "</div>";
    out << "</td><td><div class=\"pics\">";
    for (const auto& p : s.pictures) {
      out << "<div class=\"" << (p.family == "systemSmall" ? "small" : "medium") << "\"><b>"
          << htmlEscaped(p.kind) << "</b>";
      if (!p.file.empty())
        out << "<img src=\"" << htmlEscaped(p.file) << "\" alt=\"" << htmlEscaped(p.kind) << "\">";
      out << "<div class=\"what\">" << htmlEscaped(p.what) << "</div></div>";
    }
    out << "</div></td><td>";
    for (const auto& l : s.links) out << "<div>&rarr; <code>" << htmlEscaped(l) << "</code></div>";
    if (!s.log.empty()) {
      out << "<details><summary>" << s.log.size() << " log lines</summary><pre>";
      for (const auto& line : s.log) out << htmlEscaped(line) << "\n";
      out << "</pre></details>";
    }
    out << "</td></tr>\n";
  }
  out << "</table>\n</body></html>\n";
  std::ofstream file(reportDir_ + "/index.html", std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file) throw CommandError{"--report: cannot write " + reportDir_ + "/index.html"};
}

int runScenario(Device& device, const std::string& path, const std::string& reportDir) {
  if (reportDir.empty()) throw CommandError{"run: --report DIR is required", 2};
  std::ifstream file(path, std::ios::binary);
  if (!file) throw CommandError{"run: cannot read " + path, 2};
  std::stringstream text;
  text << file.rdbuf();
  auto scenario = parseScenario(text.str());
  if (!scenario)
    throw CommandError{"run: " + path + ": " + scenario.error().localizedDescription, 2};
  std::error_code ec;
  fs::create_directories(reportDir, ec);
  if (ec || !fs::is_directory(reportDir))
    throw CommandError{"--report: cannot create " + reportDir};
  ScenarioRun run(device, reportDir);
  return run.play(*scenario, path);
}

}  // namespace

void addRunCommands(Command& app, Device& device) {
  auto path = std::make_shared<std::string>();
  auto report = std::make_shared<std::string>();
  auto cmd = app.subcommand("run", "play a scenario in virtual time and write a report");
  cmd.option("SCENARIO", *path, "the scenario file").required();
  cmd.option("--report", *report, "the folder for index.html and its pictures").valueName("DIR");
  cmd.callback(
      [&device, path, report] { device.run([&] { return runScenario(device, *path, *report); }); });
}
}  // namespace simdevice
