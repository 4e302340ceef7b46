/*
 * Keeps the home screen's widgets current by running the widget extension. Triggers are policy
 * dates, deferred budget reloads, reload requests in the journal, settings changes and clock
 * jumps. refresh is the one path to the extension: it sends the placeholder and timeline requests
 * in a single run, stores the replies as ShownEntry values with their archive files, and records
 * the run and any failure on the widget. refresh spends no budget; runDue and takeReloads decide
 * whether a reload is spent, deferred or free. advanceTo steps through nextDue and runDue in time
 * order, and after each moment takeAllReloads alternates settleTransfers and takeReloads until the
 * journal stops growing. catchUp wraps all of this for one command, and save writes state_ back
 * whole.
 */
#include "timeline_service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "foundation/json.h"
#include "home_screen_file.h"
#include "home_screen_json.h"
#include "widgetkit/widget_center.h"

namespace timelineservice {
namespace {

using foundation::Date;
using foundation::Json;

// A catch-up that keeps finding work at one moment is a widget reloading itself; the budget
// stops it long before this.
constexpr int kMaxRunsPerMoment = 200;
// catchUp uses this two-day limit to bound how much missed time it replays.
constexpr double kLongestReplaySeconds = 2 * 24 * 60 * 60;

// A file that cannot be opened reads as empty text, which callers treat as having no content.
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The entry a reply carries, with its picture when one was drawn.
ShownEntry shownFromReply(const Json& entry, const Json& picture) {
  // An entry whose date is missing or unreadable gets Date{}. Picture and layout paths are taken
  // only when the picture object has a png.
  ShownEntry e;
  e.fields = entry;
  e.date = dateMember(entry, "date").value_or(Date{});
  if (picture.is_object() && picture.contains("png")) {
    e.png = picture.value("png", "");
    e.layout = picture.value("layout", "");
  }
  return e;
}

// Deletes the archive files an entry owns. Callers do this before dropping or replacing entries so
// the archive does not keep old pictures; a failed unlink is ignored.
void removeFiles(const ShownEntry& e) {
  if (!e.png.empty()) ::unlink(e.png.c_str());
  if (!e.layout.empty()) ::unlink(e.layout.c_str());
}

// "after" gives its own date, and "atEnd" gives the last entry's date, since entries are sorted by
// then. Any other type gives nothing, so no policy reload is scheduled.
std::optional<Date> policyDate(const Json& policy, const std::vector<ShownEntry>& entries) {
  const std::string type = policy.is_object() ? policy.value("type", "") : "";
  if (type == "after") return dateMember(policy, "date");
  if (type == "atEnd" && !entries.empty()) return entries.back().date;
  return std::nullopt;
}

// Uses the reply's error.message, or a fixed text when the reply has none.
std::string replyError(const Json& reply) {
  const Json error = reply.value("error", Json::object());
  return error.value("message", std::string("the widget extension refused the request"));
}

// The Links of a layout dump in the order they are drawn (a link above its content).
void collectLinks(const Json& node, std::vector<WidgetLink>& out) {
  // Children are collected before their parent, so each Link follows the Links nested inside it.
  // The reverse scan in linkAt therefore checks later siblings first, and an enclosing Link before
  // its inner ones. A frame member that is missing counts as 0.
  for (const Json& child : node.value("children", Json::array())) collectLinks(child, out);
  if (node.value("kind", "") == "Link" && node.contains("destination")) {
    const Json f = node.value("frame", Json::object());
    out.push_back(WidgetLink{node["destination"].get<std::string>(), f.value("x", 0.0),
                             f.value("y", 0.0), f.value("width", 0.0), f.value("height", 0.0),
                             false});
  }
}

}  // namespace

// Relies on entries being sorted by date, which refresh ensures. With entries at 10:00 and 11:00,
// now 10:30 shows the 10:00 entry, now 12:00 shows the 11:00 entry, and now 09:00 still shows the
// first one.
const ShownEntry* PlacedWidget::shownAt(Date now) const {
  if (entries.empty()) return placeholder ? &*placeholder : nullptr;
  const ShownEntry* shown = &entries.front();
  for (const auto& e : entries) {
    if (e.date <= now) shown = &e;
  }
  return shown;
}

// Reads and parses the layout file on every call; a missing or unreadable dump gives no links. The
// widget URL, when present, is appended last with the whole widget's size as its frame.
std::vector<WidgetLink> linksOf(const ShownEntry& entry) {
  std::vector<WidgetLink> links;
  if (entry.layout.empty()) return links;
  auto dump = foundation::parseJson(readFile(entry.layout));
  if (!dump || !dump->is_object()) return links;
  collectLinks(dump->value("root", Json::object()), links);
  if (auto url = dump->find("widgetURL"); url != dump->end() && url->is_string()) {
    const Json size = dump->value("size", Json::object());
    links.push_back(WidgetLink{url->get<std::string>(), 0, 0, size.value("width", 0.0),
                               size.value("height", 0.0), true});
  }
  return links;
}

// In the first pass the widget URL is skipped, and frames are half-open, so a tap at x + width
// falls outside. Links are tried from the end of the list; only when none contains the point is
// the widget URL used.
std::optional<std::string> linkAt(const ShownEntry& entry, double x, double y) {
  const auto links = linksOf(entry);
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    if (it->widgetURL) continue;
    if (x >= it->x && x < it->x + it->width && y >= it->y && y < it->y + it->height) return it->url;
  }
  for (const auto& link : links) {
    if (link.widgetURL) return link.url;
  }
  return std::nullopt;
}

TimelineService::TimelineService(ServiceOptions options, WidgetExtension& extension)
    : options_(std::move(options)), extension_(extension) {
  // Loading happens here, so loadError() and initialized() are settled as soon as the object is
  // built.
  load();
}

void TimelineService::load() {
  auto read = readHomeScreen(options_.layout);
  if (!read) {
    // On a read error state_ stays empty and save() returns this error, so the damaged file is
    // kept.
    loadError_ = read.error();
    return;
  }
  // When there is no home.json, initialized_ stays false and catchUp performs the first-look
  // setup.
  if (!*read) return;
  state_ = std::move(*read.value());
  initialized_ = true;
}

// Works on a copy of state_ so that the merged process list can be written from a const method.
foundation::Result<void> TimelineService::save() const {
  if (loadError_) return *loadError_;
  SavedHomeScreen screen = state_;
  screen.extensionProcesses = extensionProcesses();
  // Written aside, then renamed over it: a reader sees the old home screen or the new one.
  return files().replace(options_.layout.homeScreen(), homeScreenText(screen));
}

// Saved records come first, minus any that match a running process by both id and startedAt.
// Defaults of 0 and -1 mean a saved record with no id never matches. Running ones follow, and only
// the newest 32 are kept: 30 saved plus 5 running gives 35, so the 3 oldest are dropped.
Json TimelineService::extensionProcesses() const {
  // Those this device started replace the saved records of the same process.
  constexpr size_t kKept = 32;
  Json current = extension_.processes();
  Json all = Json::array();
  auto startedHere = [&current](const Json& saved) {
    for (const Json& p : current) {
      if (p.value("id", 0) == saved.value("id", -1) &&
          p.value("startedAt", "") == saved.value("startedAt", "")) {
        return true;
      }
    }
    return false;
  };
  // This is null when the file had no process list.
  if (state_.extensionProcesses->is_array()) {
    for (const Json& p : *state_.extensionProcesses) {
      if (p.is_object() && !startedHere(p)) all.push_back(p);
    }
  }
  for (const Json& p : current) all.push_back(p);
  if (all.size() > kKept) all.erase(all.begin(), all.end() - static_cast<long>(kKept));
  return all;
}

// Sends a single "list" request. There is nothing when the run gave no reply or its first reply
// was not ok.
std::optional<Json> TimelineService::extensionList(Date at) {
  ExtensionRun run = extension_.run(at, {Json{{"op", "list"}}});
  if (run.replies.empty() || !run.replies.front().value("ok", false)) return std::nullopt;
  return run.replies.front()["widgets"];
}

std::optional<std::string> TimelineService::place(const std::string& kind,
                                                  const std::string& family, size_t position,
                                                  Date at) {
  auto list = extensionList(at);
  if (!list) return std::string("the widget extension did not list its widgets");
  const Json* found = nullptr;
  std::string kinds;
  for (const Json& w : *list) {
    // The kinds are gathered only for the error message. When a kind appears twice, the last one
    // listed wins.
    kinds += (kinds.empty() ? "" : ", ") + w.value("kind", "");
    if (w.value("kind", "") == kind) found = &w;
  }
  if (!found) return "unknown widget kind " + kind + "; the extension has " + kinds;
  std::vector<std::string> families = (*found).value("families", std::vector<std::string>{});
  if (families.empty()) return kind + " supports no family";
  std::string chosen = families.front();
  if (!family.empty()) {
    auto it = std::find(families.begin(), families.end(), family);
    if (it == families.end()) return kind + " does not support " + family;
    chosen = family;
  }
  // A successful placement counts as looking at the device, and it sets the first look time when
  // none is set.
  initialized_ = true;
  if (!state_.lookedAt) state_.lookedAt = at;
  PlacedWidget w;
  w.kind = kind;
  w.family = chosen;
  w.budget = RefreshBudget(state_.budgetLimit);
  // The widget serial comes from the same counter refresh uses for its runs, so archive prefixes
  // never repeat.
  w.serial = state_.nextSerial++;
  position = std::min(position, state_.widgets.size());
  state_.widgets.insert(state_.widgets.begin() + static_cast<long>(position), std::move(w));
  // Placement is not charged to the budget, because refresh itself never spends.
  refresh(state_.widgets[position], at, "placed");
  return std::nullopt;
}

// Deletes the files of both the placeholder and the entries before erasing, since nothing else
// refers to them.
bool TimelineService::remove(const std::string& kind) {
  auto it = std::find_if(state_.widgets.begin(), state_.widgets.end(),
                         [&](const PlacedWidget& w) { return w.kind == kind; });
  if (it == state_.widgets.end()) return false;
  if (it->placeholder) removeFiles(*it->placeholder);
  for (const auto& e : it->entries) removeFiles(e);
  state_.widgets.erase(it);
  return true;
}

// Only the order changes: no files are touched and no refresh is made.
bool TimelineService::move(const std::string& kind, size_t position) {
  auto it = std::find_if(state_.widgets.begin(), state_.widgets.end(),
                         [&](const PlacedWidget& w) { return w.kind == kind; });
  if (it == state_.widgets.end()) return false;
  PlacedWidget w = std::move(*it);
  state_.widgets.erase(it);
  position = std::min(position, state_.widgets.size());
  state_.widgets.insert(state_.widgets.begin() + static_cast<long>(position), std::move(w));
  return true;
}

// Spent times are kept, so lowering the limit can leave a widget over it until old reloads leave
// the window.
void TimelineService::setBudgetLimit(int limit) {
  state_.budgetLimit = std::max(1, limit);
  for (auto& w : state_.widgets) w.budget.setLimit(state_.budgetLimit);
}

const PlacedWidget* TimelineService::find(const std::string& kind) const {
  for (const auto& w : state_.widgets) {
    if (w.kind == kind) return &w;
  }
  return nullptr;
}

void TimelineService::placeDefaultWidgets(Date at) {
  initialized_ = true;
  auto list = extensionList(at);
  if (!list) return;
  // Every kind is appended in the order the extension lists them; a kind that place rejects is
  // skipped silently.
  for (const Json& w : *list) place(w.value("kind", ""), "", state_.widgets.size(), at);
}

void TimelineService::refresh(PlacedWidget& w, Date at, const std::string& reason,
                              bool notifyLocaleChange) {
  const device::ContainerLayout& layout = options_.layout;
  // Each run gets a fresh prefix such as "w3-17-" (widget serial 3, counter 17). New pictures
  // therefore never overwrite the ones still shown if the reply fails.
  const int serial = state_.nextSerial++;
  const std::string prefix = "w" + std::to_string(w.serial) + "-" + std::to_string(serial) + "-";
  Json archive{{"dir", layout.widgetArchive()}, {"prefix", prefix}, {"scale", options_.scale}};
  // Within a jump of the clock, a timeline whose policy date comes before the jump ends is
  // replaced unseen: not drawn, unless the budget may hold its next reload back.
  if (jumpingTo_ && w.budget.deferred() == 0 && w.budget.spentAt(at) < w.budget.limit()) {
    archive["replacedBefore"] = foundation::iso8601(*jumpingTo_);
  }
  std::vector<Json> requests;
  if (notifyLocaleChange) requests.push_back(Json{{"op", "localeChanged"}});
  // A placeholder is requested on the first run and again after any settings change, because it is
  // drawn with those settings.
  const bool needPlaceholder = !w.placeholder || reason == "locale change" ||
                               reason == "appearance change" || reason == "settings change";
  if (needPlaceholder) {
    requests.push_back(
        Json{{"op", "placeholder"}, {"kind", w.kind}, {"family", w.family}, {"archive", archive}});
  }
  requests.push_back(
      Json{{"op", "timeline"}, {"kind", w.kind}, {"family", w.family}, {"archive", archive}});

  ExtensionRun run = extension_.run(at, requests);
  RunRecord record{at,          reason,           run.log,    run.peakDirtyKiB, run.peakResidentKiB,
                   run.durationMs, run.failure, run.process};
  // Replies come in request order: the locale reply, if one was sent, then the placeholder reply,
  // then the timeline reply.
  size_t next = notifyLocaleChange ? 1 : 0;  // that reply says nothing we use
  if (needPlaceholder && next < run.replies.size()) {
    const Json& reply = run.replies[next++];
    // A placeholder reply that is not ok leaves the old placeholder and its files as they were.
    if (reply.value("ok", false)) {
      if (w.placeholder) removeFiles(*w.placeholder);
      w.placeholder = shownFromReply(reply["entry"], reply.value("picture", Json(nullptr)));
    }
  }
  std::optional<std::string> failure = run.failure;
  if (next < run.replies.size()) {
    const Json& reply = run.replies[next];
    if (reply.value("ok", false)) {
      // The old entries' files are deleted only once a new timeline has arrived.
      for (const auto& e : w.entries) removeFiles(e);
      w.entries.clear();
      const Json pictures = reply.value("pictures", Json::array());
      const Json entries = reply.value("entries", Json::array());
      for (size_t i = 0; i < entries.size(); ++i) {
        w.entries.push_back(
            shownFromReply(entries[i], i < pictures.size() ? pictures[i] : Json(nullptr)));
      }
      // A stable sort keeps entries with equal dates in the extension's order. shownAt and the
      // "atEnd" policy both depend on this order.
      std::stable_sort(w.entries.begin(), w.entries.end(),
                       [](const ShownEntry& a, const ShownEntry& b) { return a.date < b.date; });
      w.policy = reply.value("policy", Json(nullptr));
      w.nextRefresh = policyDate(*w.policy, w.entries);
      // A timeline that arrived counts as success even if the run also reported a failure.
      failure.reset();
    } else if (!failure) {
      failure = replyError(reply);
    }
  } else if (!failure) {
    failure = "the widget extension gave no timeline";
  }
  if (failure) {
    record.failure = failure;
    w.failure = *failure + (w.entries.empty() ? "; the widget keeps its placeholder"
                                              : "; the widget keeps its last entry");
    // A failed policy reload is not retried in a loop; the next request or policy asks again.
    if (w.nextRefresh && *w.nextRefresh <= at) w.nextRefresh.reset();
  } else {
    w.failure.reset();
    // A successful reload serves every request that was waiting, so the deferred count resets.
    w.budget.clearDeferred();
  }
  w.lastRun = std::move(record);
}

// lastDelivery is replaced only when the transfers printed something, so a quiet moment keeps the
// previous record.
void TimelineService::settleTransfers(Date at) {
  if (!options_.settleTransfers) return;
  std::vector<std::string> printed = options_.settleTransfers(at);
  if (printed.empty()) return;
  RunRecord delivery;
  delivery.at = at;
  delivery.reason = "background transfer events";
  delivery.log = std::move(printed);
  state_.lastDelivery = std::move(delivery);
}

// Stops at the first round in which takeReloads found no new journal lines, or after
// kMaxRunsPerMoment rounds.
void TimelineService::takeAllReloads(Date at) {
  // The transfers the moment's timelines started finish after them; their events may ask
  // for reloads, whose timelines may start more.
  for (int round = 0; round < kMaxRunsPerMoment; ++round) {
    settleTransfers(at);
    if (!takeReloads(at)) break;
  }
}

// A widget with deferred requests is due when the budget has room, counted from the start of the
// wait. This takes precedence over its policy date. The earliest due time wins, and on a tie the
// widget listed first wins.
std::optional<TimelineService::Due> TimelineService::nextDue() const {
  std::optional<Due> best;
  for (size_t i = 0; i < state_.widgets.size(); ++i) {
    const PlacedWidget& w = state_.widgets[i];
    std::optional<Date> at;
    if (w.budget.deferred() > 0) {
      at = w.budget.nextRoom(w.budget.deferredSince().value_or(Date{}));
    } else if (w.nextRefresh) {
      at = *w.nextRefresh;
    }
    if (at && (!best || *at < best->at)) best = Due{*at, i};
  }
  return best;
}

void TimelineService::runDue(Date at) {
  for (auto& w : state_.widgets) {
    if (w.budget.deferred() > 0) {
      // Deferred widgets whose turn has come spend one reload and are refreshed. The count is read
      // before the refresh because a successful refresh clears it.
      if (w.budget.nextRoom(w.budget.deferredSince().value_or(Date{})) > at) continue;
      const int waiting = w.budget.deferred();
      w.budget.trySpend(at);
      refresh(w, at,
              "deferred reload (" + std::to_string(waiting) + " request" +
                  (waiting == 1 ? "" : "s") + " waited for the budget)");
      continue;
    }
    if (!w.nextRefresh || *w.nextRefresh > at) continue;
    if (w.budget.trySpend(at)) {
      refresh(w, at, "policy date");
    } else {
      // With no room, the policy date is cleared and the wait is deferred, so nextDue finds the
      // widget through its budget from then on.
      w.nextRefresh.reset();
      w.budget.defer(at, 1);
    }
  }
}

void TimelineService::advanceTo(Date to) {
  // jumpingTo_ lets refresh mark timelines as replaced until the jump ends.
  jumpingTo_ = to;
  int runsAtThisMoment = 0;
  for (;;) {
    auto due = nextDue();
    if (!due || due->at > to) break;
    // Moments never go back: a due time before the last look runs at the last look. Up to
    // kMaxRunsPerMoment runs at one moment are allowed before the loop gives up.
    const Date at = state_.lookedAt ? std::max(*state_.lookedAt, due->at) : due->at;
    runsAtThisMoment = state_.lookedAt && at == *state_.lookedAt ? runsAtThisMoment + 1 : 0;
    if (runsAtThisMoment > kMaxRunsPerMoment) break;
    state_.lookedAt = at;
    runDue(at);
    takeAllReloads(at);
  }
  jumpingTo_.reset();
  // lookedAt reaches `to` even when nothing ran, but it is never moved back.
  if (!state_.lookedAt || *state_.lookedAt < to) state_.lookedAt = to;
}

void TimelineService::rewindTo(Date to) {
  // Only a strictly earlier time rewinds the clock. Widgets whose last run is after `to` are
  // rebuilt free of budget.
  if (!state_.lookedAt || !(to < *state_.lookedAt)) return;
  state_.lookedAt = to;
  for (auto& w : state_.widgets) {
    if (w.lastRun && to < w.lastRun->at) refresh(w, to, "clock set back");
  }
}

void TimelineService::catchUp(Date now, bool placeDefaults) {
  // On the first look the current settings are recorded as the ones the widgets are drawn with, so
  // placing them does not count as a settings change.
  if (!initialized_) {
    state_.lookedAt = now;
    state_.locale = options_.locale;
    state_.appearance = options_.appearance;
    state_.environment = options_.environment;
    state_.journalPosition = journalSize(options_.layout);  // earlier requests were for no widget
    if (placeDefaults) placeDefaultWidgets(now);
    initialized_ = true;
  }
  // A device left alone for long (a real clock, days later) does not replay those days: what
  // fell due before the last two of them happens at their start, once.
  const Date replayFrom = now.addingSeconds(-kLongestReplaySeconds);
  // Example: after five days away, lookedAt moves to now minus 48 hours, and every earlier policy
  // date moves there too, so each runs once at that moment.
  if (state_.lookedAt && *state_.lookedAt < replayFrom) {
    state_.lookedAt = replayFrom;
    for (auto& w : state_.widgets) {
      if (w.nextRefresh && *w.nextRefresh < replayFrom) w.nextRefresh = replayFrom;
    }
  }
  // Scheduled work runs first, then settings changes, then any reload requests those runs left in
  // the journal.
  advanceTo(now);
  noticeSettingsChange(now);
  takeAllReloads(now);
}

// Every widget is refreshed at once, without spending or checking budgets.
void TimelineService::reloadAll(Date at, const std::string& reason) {
  for (auto& w : state_.widgets) refresh(w, at, reason);
}

void TimelineService::noticeSettingsChange(Date at) {
  // The new settings are stored before refreshing, so a widget whose run fails is not refreshed
  // again for the same change.
  const bool localeChanged = state_.locale != options_.locale;
  const bool appearanceChanged = state_.appearance != options_.appearance;
  const bool environmentChanged = state_.environment != options_.environment;
  state_.locale = options_.locale;
  state_.appearance = options_.appearance;
  state_.environment = options_.environment;
  if (!localeChanged && !appearanceChanged && !environmentChanged) return;
  // The extension hears of a new locale once, as a process on the phone does; what its
  // observers start (the affirmation's fetch) settles after every widget has its timeline.
  bool notify = localeChanged;
  for (auto& w : state_.widgets) {
    refresh(w, at,
            localeChanged       ? "locale change"
            : appearanceChanged ? "appearance change"
                                : "settings change",
            notify);
    notify = false;
  }
}

namespace {

// A byte range [begin, end) of the reload journal that was written while the app was in the
// foreground.
struct Span {
  uint64_t begin, end;
};

// Reads pairs of numbers and stops at the first that does not parse; a missing file gives no
// spans.
std::vector<Span> readSpans(const std::string& path) {
  std::vector<Span> spans;
  std::istringstream in(readFile(path));
  for (Span s; in >> s.begin >> s.end;) spans.push_back(s);
  return spans;
}

}  // namespace

bool TimelineService::takeReloads(Date at) {
  const std::string journal = options_.layout.reloadJournal();
  const std::string text = readFile(journal);
  // `reloads --drain` empties the journal under us; it starts again from its beginning.
  if (text.size() < state_.journalPosition) state_.journalPosition = 0;
  const std::vector<Span> spans = readSpans(options_.layout.foregroundSpans());
  struct Asked {
    int foreground = 0;
    int background = 0;
  };
  // Requests are counted per widget by index, and widgets sharing a kind each receive the same
  // counts.
  std::vector<Asked> asked(state_.widgets.size());
  const uint64_t from = state_.journalPosition;
  uint64_t pos = state_.journalPosition;
  while (pos < text.size()) {
    const size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) break;  // a line still being written
    auto request =
        widgetkit::ReloadRequest::fromJournalLine(std::string_view(text).substr(pos, eol - pos));
    // A line counts as foreground when its starting byte lies inside any span.
    const bool foreground = std::any_of(
        spans.begin(), spans.end(), [&](const Span& s) { return pos >= s.begin && pos < s.end; });
    pos = eol + 1;
    // An unreadable line is passed over, but the position still moves past it.
    if (!request) continue;
    for (size_t i = 0; i < state_.widgets.size(); ++i) {
      if (request->scope == widgetkit::ReloadRequest::Scope::kKind &&
          request->kind != state_.widgets[i].kind) {
        continue;
      }
      (foreground ? asked[i].foreground : asked[i].background)++;
    }
  }
  // The position ends after the last complete line, so a partly written line is read again next
  // time.
  state_.journalPosition = pos;
  if (!spans.empty()) {
    // Spans behind the position are spent.
    std::string kept;
    // A span is kept while it still ends after the new position, because lines it covers are yet
    // to be read.
    for (const Span& s : spans) {
      if (s.end > state_.journalPosition)
        kept += std::to_string(s.begin) + " " + std::to_string(s.end) + "\n";
    }
    foundation::ignoreResult(files().replace(options_.layout.foregroundSpans(), kept),
                             "spent spans are only pruned; the save of the home screen, in the "
                             "same folder, reports a folder that cannot be written");
  }
  for (size_t i = 0; i < state_.widgets.size(); ++i) {
    PlacedWidget& w = state_.widgets[i];
    const Asked a = asked[i];
    const int count = a.foreground + a.background;
    if (count == 0) continue;
    const std::string requests =
        std::to_string(count) + " reload request" + (count == 1 ? "" : "s");
    // Foreground requests are served free. Otherwise a single reload is spent when nothing is
    // already waiting, and when requests already wait new ones join them. Example: 3 background
    // requests with the budget full add 3 to the deferred count, and one later reload serves all
    // of them.
    if (a.foreground > 0) {
      refresh(w, at, requests + " (the app in the foreground)");
    } else if (w.budget.deferred() == 0 && w.budget.trySpend(at)) {
      refresh(w, at, requests);
    } else {
      w.budget.defer(at, count);
    }
  }
  // Returns true whenever lines were consumed, even unreadable ones, so takeAllReloads runs
  // another round.
  return pos != from;
}

uint64_t journalSize(const device::ContainerLayout& layout) {
  struct stat st;
  // When stat fails, for example because there is no journal yet, the size is 0.
  return ::stat(layout.reloadJournal().c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

void recordForegroundSpan(const device::ContainerLayout& layout, uint64_t begin, uint64_t end) {
  // An empty or inverted range is not written. Each span is appended as a "begin end" line, the
  // format readSpans reads.
  if (end <= begin) return;
  std::ofstream spans(layout.foregroundSpans(), std::ios::app);
  spans << begin << " " << end << "\n";
}

}  // namespace timelineservice
