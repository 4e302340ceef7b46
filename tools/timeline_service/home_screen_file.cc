#include "home_screen_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "foundation/json.h"
#include "home_screen_json.h"

namespace timelineservice {
namespace {

using foundation::Date;
using foundation::Json;

constexpr const char* kErrorDomain = "TimelineServiceErrorDomain";

Json shownJson(const ShownEntry& e) {
  return Json{{"date", foundation::iso8601(e.date)}, {"fields", *e.fields}, {"png", e.png}, {"layout", e.layout}};
}

std::optional<ShownEntry> shownFrom(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  ShownEntry e;
  e.date = dateMember(json, "date").value_or(Date{});
  e.fields = json.value("fields", Json(nullptr));
  e.png = json.value("png", "");
  e.layout = json.value("layout", "");
  return e;
}

std::optional<RunRecord> runFrom(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  RunRecord r;
  r.at = dateMember(json, "at").value_or(Date{});
  r.reason = json.value("reason", "");
  for (const Json& line : json.value("log", Json::array())) {
    if (line.is_string()) r.log.push_back(line.get<std::string>());
  }
  r.peakDirtyKiB = json.value("peakDirtyMemoryKiB", 0L);
  r.peakResidentKiB = json.value("peakResidentMemoryKiB", 0L);
  r.durationMs = json.value("durationMs", 0.0);
  if (auto f = json.find("failure"); f != json.end() && f->is_string()) r.failure = *f;
  if (auto p = json.find("process"); p != json.end() && p->is_number_integer()) {
    r.process = p->get<int>();
  }
  return r;
}

}  // namespace

foundation::Result<SavedHomeScreen> parseHomeScreen(std::string_view text) {
  auto parsed = foundation::parseJson(text);
  if (!parsed) return parsed.error();
  const Json& json = *parsed;
  if (!json.is_object()) {
    return foundation::cocoaError::readCorrupt("a home screen is a JSON object");
  }
  SavedHomeScreen screen;
  screen.lookedAt = dateMember(json, "lookedAt");
  screen.journalPosition = json.value("journalPosition", uint64_t{0});
  screen.locale = json.value("locale", "");
  screen.appearance = json.value("appearance", "");
  screen.environment = json.value("environment", "");
  screen.budgetLimit = std::max(1, json.value("budgetLimit", kDefaultRefreshBudget));
  screen.nextSerial = json.value("nextSerial", 1);
  screen.lastDelivery = runFrom(json.value("lastDelivery", Json(nullptr)));
  if (auto p = json.find("extensionProcesses"); p != json.end() && p->is_array()) {
    screen.extensionProcesses = *p;
  }
  for (const Json& w : json.value("widgets", Json::array())) {
    PlacedWidget p;
    p.kind = w.value("kind", "");
    p.family = w.value("family", "");
    p.placeholder = shownFrom(w.value("placeholder", Json(nullptr)));
    for (const Json& e : w.value("entries", Json::array())) {
      if (auto shown = shownFrom(e)) p.entries.push_back(std::move(*shown));
    }
    p.policy = w.value("policy", Json(nullptr));
    p.nextRefresh = dateMember(w, "nextRefresh");
    p.budget = RefreshBudget::fromJson(w.value("budget", Json(nullptr)), screen.budgetLimit);
    p.lastRun = runFrom(w.value("lastRun", Json(nullptr)));
    if (auto f = w.find("failure"); f != w.end() && f->is_string()) p.failure = *f;
    p.serial = w.value("serial", 0);
    if (!p.kind.empty()) screen.widgets.push_back(std::move(p));
  }
  return screen;
}

foundation::Result<std::optional<SavedHomeScreen>> readHomeScreen(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::optional<SavedHomeScreen>();
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto screen = parseHomeScreen(text);
  if (!screen) return screen.error();
  return std::optional<SavedHomeScreen>(std::move(screen).value());
}

foundation::Result<void> writeHomeScreen(const std::string& path, const SavedHomeScreen& screen) {
  Json widgets = Json::array();
  for (const auto& w : screen.widgets) {
    Json entries = Json::array();
    for (const auto& e : w.entries) entries.push_back(shownJson(e));
    widgets.push_back(Json{
        {"kind", w.kind},
        {"family", w.family},
        {"placeholder", w.placeholder ? shownJson(*w.placeholder) : Json(nullptr)},
        {"entries", entries},
        {"policy", *w.policy},
        {"nextRefresh", dateJson(w.nextRefresh)},
        {"budget", w.budget.toJson()},
        {"lastRun", w.lastRun ? w.lastRun->toJson() : Json(nullptr)},
        {"failure", w.failure ? Json(*w.failure) : Json(nullptr)},
        {"serial", w.serial},
    });
  }
  Json state{{"lookedAt", dateJson(screen.lookedAt)},
             {"journalPosition", screen.journalPosition},
             {"locale", screen.locale},
             {"appearance", screen.appearance},
             {"environment", screen.environment},
             {"budgetLimit", screen.budgetLimit},
             {"nextSerial", screen.nextSerial},
             {"lastDelivery", screen.lastDelivery ? screen.lastDelivery->toJson() : Json(nullptr)},
             {"extensionProcesses", *screen.extensionProcesses},
             {"widgets", widgets}};
  return writeFileAtomically(path, state.dump(2) + "\n");
}

foundation::Result<void> writeFileAtomically(const std::string& path, const std::string& text) {
  const std::string staged = path + ".new";
  const auto failed = [&](int err) {
    ::unlink(staged.c_str());
    return foundation::posixError(kErrorDomain, "cannot write " + path, err);
  };
  const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return foundation::posixError(kErrorDomain, "cannot write " + path, errno);
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return failed(err);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return failed(err);
  }
  if (::close(fd) != 0) return failed(errno);
  if (::rename(staged.c_str(), path.c_str()) != 0) return failed(errno);
  return {};
}

}  // namespace timelineservice
