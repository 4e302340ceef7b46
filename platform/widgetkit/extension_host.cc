/*
 * Answers the device's requests for a widget bundle, one JSON object per line: serve reads a line,
 * handle parses it, moves the clock if "now" is given, and dispatches on "op". Each operation
 * evaluates the bundle's body afresh, and resolve turns the request's kind and family into either
 * a configuration or the error reply to send instead. Placeholder, snapshot and timeline entries
 * can also be drawn into an archive directory through the optional renderer. Work the widgets
 * expect on the main queue is run there and waited for, so a reply goes out only after the blocks
 * queued before it have run.
 */
#include "widgetkit/extension_host.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "foundation/dispatch_queue.h"
#include "foundation/json.h"
#include "foundation/notification_center.h"
#include "widgetkit/extension_channel.h"

namespace widgetkit {
namespace {

using foundation::Json;

// Result of scanning the bundle for one kind: widget and configuration are set only for the first
// widget whose kind matches, and stay empty when none does.
struct Found {
  std::unique_ptr<Widget> widget;
  std::optional<WidgetConfiguration> configuration;
  std::vector<std::string> kinds;  // every kind of the bundle, for the error message
};

Found findWidget(const WidgetBundle& bundle, const WidgetEnvironment& env,
                 const std::string& kind) {
  Found found;
  // Every widget's body is evaluated even after a match, so that kinds lists the whole bundle;
  // with duplicate kinds the first wins, because of the !found.configuration test.
  for (auto& widget : bundle.body(env)) {
    WidgetConfiguration configuration = widget->body(env);
    found.kinds.push_back(configuration.kind());
    if (!found.configuration && configuration.kind() == kind) {
      found.configuration = std::move(configuration);
      found.widget = std::move(widget);
    }
  }
  return found;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  // The separator goes before every item but the first, e.g. {"a", "b", "c"} gives "a, b, c"; an
  // empty list gives "".
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

std::vector<std::string> familyNames(const WidgetConfiguration& c) {
  std::vector<std::string> names;
  for (WidgetFamily f : c.families()) names.emplace_back(familyName(f));
  return names;
}

Json servedTimelineJson(const ServedTimeline& timeline) {
  Json entries = Json::array();
  // Only each entry's JSON form is kept, in timeline order; callers add the reload policy
  // separately.
  for (const auto& e : timeline.entries) entries.push_back(*e.json);
  return entries;
}

std::string stringMember(const Json& request, const char* name) {
  auto it = request.find(name);
  // A missing member and a member of any non-string type both give the empty string, which callers
  // treat as absent.
  return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The resolved widget and family of a request, or the error reply to send instead.
struct Target {
  std::optional<WidgetConfiguration> configuration;
  // Meaningful only when configuration is set; resolve replaces it with the widget's first family
  // or the requested one.
  WidgetFamily family = WidgetFamily::kSystemSmall;
  // Set on each failing path of resolve; callers test configuration, not this field, to tell
  // failure from success.
  Json error;
};

// Checks run in order: no kind, unknown kind (the message lists every kind of the bundle), a
// widget with no families, then an explicit family. An absent or null "family" picks the first
// family the configuration lists.
Target resolve(const WidgetBundle& bundle, const WidgetEnvironment& env, const Json& request) {
  Target target;
  std::string kind = stringMember(request, "kind");
  if (kind.empty()) {
    target.error = errorReply(kErrorBadRequest, "the request names no widget kind");
    return target;
  }
  Found found = findWidget(bundle, env, kind);
  if (!found.configuration) {
    target.error = errorReply(kErrorUnknownKind, "unknown widget kind \"" + kind +
                                                     "\"; the bundle has " + joined(found.kinds));
    return target;
  }
  const WidgetConfiguration& c = *found.configuration;
  // Must come before front() below, which needs a non-empty list.
  if (c.families().empty()) {
    target.error = errorReply(kErrorUnsupportedFamily, kind + " supports no family");
    return target;
  }
  target.family = c.families().front();
  if (auto it = request.find("family"); it != request.end() && !it->is_null()) {
    // A non-string family is treated like an unknown name, so both give a bad-request reply;
    // dump() shows the raw JSON value, quotes included for a string.
    auto family = it->is_string() ? parseFamily(it->get<std::string>()) : std::nullopt;
    if (!family) {
      target.error = errorReply(kErrorBadRequest, "unknown widget family " + it->dump());
      return target;
    }
    if (!c.supports(*family)) {
      target.error = errorReply(kErrorUnsupportedFamily,
                                kind + " does not support " + std::string(familyName(*family)) +
                                    "; it supports " + joined(familyNames(c)));
      return target;
    }
    target.family = *family;
  }
  // Set only here, so a Target carries a configuration exactly when every check passed.
  target.configuration = std::move(found.configuration);
  return target;
}

TimelineProviderContext contextFor(const Target& t, const WidgetEnvironment& env, bool isPreview) {
  // The display size comes from the family and the device profile; render replaces it with any
  // requested width and height.
  return TimelineProviderContext{t.family, displaySize(t.family, env.deviceProfile), isPreview};
}

// Draws an entry into the device's archive of the home screen ({"dir", "prefix", "scale"}), as
// the phone keeps the views of a timeline's entries. Nothing when drawing is not linked in.
Json archived(const EntryRenderer& renderer, const WidgetEnvironment& env, const Target& t,
              const ServedEntry& entry, const Json& archive, const std::string& name) {
  // Without a renderer the picture slot is JSON null, not an error.
  if (!renderer) return nullptr;
  RenderRequest r;
  r.kind = t.configuration->kind();
  r.family = t.family;
  r.size = displaySize(t.family, env.deviceProfile);
  // The scale keeps RenderRequest's default unless the archive gives a number.
  if (auto s = archive.find("scale"); s != archive.end() && s->is_number()) r.scale = *s;
  // The path is dir + "/" + prefix + name, e.g. dir "/tmp/a", prefix "w-" and name "0" give
  // /tmp/a/w-0.png and /tmp/a/w-0.json; a missing dir gives a path that starts at "/".
  const std::string stem =
      stringMember(archive, "dir") + "/" + stringMember(archive, "prefix") + name;
  r.pngPath = stem + ".png";
  r.layoutPath = stem + ".json";
  auto drawn = renderer(r, entry, env);
  // A failed drawing is reported inside this picture's slot, so the rest of the reply still
  // succeeds.
  if (!drawn) return Json{{"error", drawn.error().localizedDescription}};
  return Json{{"png", r.pngPath}, {"layout", r.layoutPath}};
}

Json providerFailed(const foundation::Error& error) {
  return errorReply(kErrorProviderFailed, error.localizedDescription);
}

// How long the host waits for a widget to call the completion of background session events.
constexpr std::chrono::seconds kBackgroundEventsWait{8};

// Runs `work` on the environment's main queue and waits for it; runs it here without one.
void onMainQueue(const WidgetEnvironment& env, const std::function<void()>& work) {
  if (!env.mainQueue) {
    work();
    return;
  }
  // The promise and work are captured by reference, so this function must not return before the
  // wait below ends.
  std::promise<void> done;
  env.mainQueue->async([&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace

Json ExtensionHost::handle(const Json& request) {
  try {
    if (!request.is_object()) return errorReply(kErrorBadRequest, "a request is a JSON object");
    // The clock moves before dispatch, so the operation already sees the new time. A "now" that is
    // present but not an ISO 8601 string (null included) refuses the whole request.
    if (auto now = request.find("now"); now != request.end()) {
      auto at = now->is_string() ? foundation::parseIso8601(now->get<std::string>())
                                 : std::nullopt;
      if (!at) return errorReply(kErrorBadRequest, "\"now\": an ISO 8601 time");
      // The time is validated before the setter is checked, so a malformed "now" is reported as
      // malformed even when the clock cannot move.
      if (!setTime_) return errorReply(kErrorUnsupported, "this extension's clock cannot move");
      setTime_(*at);
    }
    // An absent or non-string "op" becomes "" and ends at the unknown-operation reply.
    std::string op = stringMember(request, "op");
    if (op == "list") return list();
    if (op == "placeholder" || op == "snapshot" || op == "timeline") {
      return entryRequest(op, request);
    }
    if (op == "render") return render(request);
    if (op == "backgroundEvents") return backgroundEvents(request);
    if (op == "localeChanged") return localeChanged();
    return errorReply(kErrorBadRequest, "unknown operation \"" + op + "\"");
  } catch (const std::exception& e) {
    return errorReply(kErrorProviderFailed, std::string("the extension failed: ") + e.what());
  }
}

Json ExtensionHost::list() {
  Json widgets = Json::array();
  for (auto& widget : bundle_.body(env_)) {
    WidgetConfiguration c = widget->body(env_);
    // Both the localization keys and their strings for the device's locale are reported, one
    // object per widget in bundle order.
    widgets.push_back(Json{
        {"kind", c.kind()},
        {"configuration", c.type() == WidgetConfiguration::Type::kIntent ? "intent" : "static"},
        {"families", familyNames(c)},
        {"configurationDisplayName", c.displayNameKey()},
        {"description", c.descriptionKey()},
        // As the widget gallery shows them, in the device's language.
        {"localizedDisplayName", env_.localizedString(c.displayNameKey())},
        {"localizedDescription", env_.localizedString(c.descriptionKey())},
        {"backgroundSessionIdentifier", optionalJson(c.backgroundSessionIdentifier())},
    });
  }
  return okReply(Json{{"widgets", std::move(widgets)}});
}

Json ExtensionHost::entryRequest(const std::string& op, const Json& request) {
  Target t = resolve(bundle_, env_, request);
  // resolve's error reply is returned as is.
  if (!t.configuration) return t.error;
  Json reply{{"kind", t.configuration->kind()}, {"family", familyName(t.family)}};
  // A non-object archive, the default null included, means the reply has no picture member at all.
  const Json archive = request.value("archive", Json(nullptr));
  if (op == "timeline") {
    // Timelines are requested with isPreview false, placeholders and snapshots below with true.
    auto timeline = t.configuration->timeline(contextFor(t, env_, /*isPreview=*/false));
    if (!timeline) return providerFailed(timeline.error());
    reply["entries"] = servedTimelineJson(*timeline);
    reply["policy"] = timeline->policy.toJson();
    // A timeline the device will replace before anyone looks (its policy date comes within a
    // jump of the clock) is not drawn.
    const auto replacedBefore =
        archive.is_object() && archive.contains("replacedBefore") &&
                archive["replacedBefore"].is_string()
            ? foundation::parseIso8601(archive["replacedBefore"].get<std::string>())
            : std::nullopt;
    // The policy is read back from its JSON form; only an "after" policy with a string date gives
    // a policyDate, so a "never" policy is always drawn.
    const Json policy = reply["policy"];
    const auto policyDate =
        policy.value("type", "") == "after" && policy.contains("date") && policy["date"].is_string()
            ? foundation::parseIso8601(policy["date"].get<std::string>())
            : std::nullopt;
    // Inclusive comparison: with replacedBefore 12:05, a policy date of 12:05 or earlier gives an
    // empty pictures array, while 12:10 draws every entry.
    if (archive.is_object() && replacedBefore && policyDate && *policyDate <= *replacedBefore) {
      reply["pictures"] = Json::array();
    } else if (archive.is_object()) {
      Json pictures = Json::array();
      for (size_t i = 0; i < timeline->entries.size(); ++i) {
        pictures.push_back(
            archived(renderer_, env_, t, timeline->entries[i], archive, std::to_string(i)));
      }
      reply["pictures"] = std::move(pictures);
    }
    return okReply(std::move(reply));
  }
  auto entry = op == "placeholder"
                   ? t.configuration->placeholder(contextFor(t, env_, /*isPreview=*/true))
                   : t.configuration->snapshot(contextFor(t, env_, /*isPreview=*/true));
  if (!entry) return providerFailed(entry.error());
  reply["entry"] = *entry->json;
  // Here the operation name is the file name, e.g. prefix + "snapshot".
  if (archive.is_object()) reply["picture"] = archived(renderer_, env_, t, *entry, archive, op);
  return okReply(std::move(reply));
}

Json ExtensionHost::render(const Json& request) {
  // Unlike archived, which leaves a null picture, a missing renderer here refuses the request.
  if (!renderer_) return errorReply(kErrorUnsupported, "this extension cannot draw widgets");
  Target t = resolve(bundle_, env_, request);
  if (!t.configuration) return t.error;
  RenderRequest r;
  r.kind = t.configuration->kind();
  r.family = t.family;
  r.size = displaySize(t.family, env_.deviceProfile);
  // Width, height and scale override the defaults only when numeric. An empty layout path is
  // passed on as is, while a png path is required.
  if (auto w = request.find("width"); w != request.end() && w->is_number()) r.size.width = *w;
  if (auto h = request.find("height"); h != request.end() && h->is_number()) r.size.height = *h;
  if (auto s = request.find("scale"); s != request.end() && s->is_number()) r.scale = *s;
  r.pngPath = stringMember(request, "png");
  r.layoutPath = stringMember(request, "layout");
  if (r.pngPath.empty()) return errorReply(kErrorBadRequest, "render: no png path");

  TimelineProviderContext context = contextFor(t, env_, /*isPreview=*/false);
  // The provider sees the overridden size, not the family's default.
  context.displaySize = r.size;
  // The entry defaults to "placeholder". A non-negative integer picks that timeline entry: on a
  // three-entry timeline 2 gives the last one, while 3 is refused with the count.
  const Json which = request.value("entry", Json("placeholder"));
  // Starts as an error value so each branch can assign it; every branch that does not return
  // assigns it.
  foundation::Result<ServedEntry> entry = foundation::Error{};
  if (which == "placeholder") {
    entry = t.configuration->placeholder(context);
  } else if (which == "snapshot") {
    entry = t.configuration->snapshot(context);
  } else if (auto n = foundation::exactInteger(which); n && *n >= 0) {
    auto timeline = t.configuration->timeline(context);
    if (!timeline) return providerFailed(timeline.error());
    if (static_cast<size_t>(*n) >= timeline->entries.size()) {
      return errorReply(kErrorBadRequest, "render: the timeline has " +
                                              std::to_string(timeline->entries.size()) +
                                              " entries, no entry " + std::to_string(*n));
    }
    entry = timeline->entries[static_cast<size_t>(*n)];
  } else {
    return errorReply(kErrorBadRequest, "render: entry is placeholder, snapshot or a number");
  }
  if (!entry) return providerFailed(entry.error());
  auto drawn = renderer_(r, *entry, env_);
  if (!drawn) return errorReply(kErrorProviderFailed, drawn.error().localizedDescription);
  // The renderer's own fields come first; kind and entry are then set over any fields of the same
  // name.
  Json reply = *drawn;
  reply["kind"] = r.kind;
  reply["entry"] = *entry->json;
  return okReply(std::move(reply));
}

Json ExtensionHost::backgroundEvents(const Json& request) {
  std::string identifier = stringMember(request, "identifier");
  std::vector<urlsession::TransferEvent> events;
  // All events are parsed before any widget is called, so one malformed event refuses the whole
  // request; a missing or non-array "events" gives an empty list.
  if (auto list = request.find("events"); list != request.end() && list->is_array()) {
    for (const Json& item : *list) {
      auto event = urlsession::transferEventFromJson(item);
      if (!event)
        return errorReply(kErrorBadRequest, "backgroundEvents: malformed event " + item.dump());
      events.push_back(std::move(*event));
    }
  }

  // The widget's completion and the session's last delegate call may come in either order, from
  // other threads; the reply waits for both, so that the process is not ended under them.
  struct Progress {
    std::mutex mutex;
    std::condition_variable changed;
    int completions = 0;  // the system's handler may be called once only: the device checks
    bool eventsHandled = false;
  };
  // Shared ownership keeps the counters alive for callbacks that arrive after this function has
  // returned, e.g. after the wait times out.
  auto progress = std::make_shared<Progress>();
  auto completion = [progress] {
    std::lock_guard lock(progress->mutex);
    ++progress->completions;
    progress->changed.notify_all();
  };
  auto eventsHandled = [progress] {
    std::lock_guard lock(progress->mutex);
    progress->eventsHandled = true;
    progress->changed.notify_all();
  };

  // The handler runs on the main queue, as the system calls it; the session it creates takes
  // the events afterwards.
  bool handled = false;
  onMainQueue(env_, [&] {
    for (auto& widget : bundle_.body(env_)) {
      // Only the first widget whose configuration accepts the identifier gets it; the loop stops
      // there.
      if (widget->body(env_).handleBackgroundURLSessionEvents(identifier, completion)) {
        handled = true;
        break;
      }
    }
  });
  bool delivered = false;
  // Events are delivered only when a widget took the identifier and the environment has a transfer
  // service; otherwise delivered stays false and the wait needs only a completion.
  if (handled && env_.transfers) {
    delivered = env_.transfers->deliver(identifier, std::move(events),
                                        /*allEventsDelivered=*/true, eventsHandled);
  }
  {
    std::unique_lock lock(progress->mutex);
    // Waits at most kBackgroundEventsWait, which is 8 seconds, for one completion plus, when
    // events were delivered, the events-handled call. When no widget handled the identifier
    // nothing holds completion, so the full wait elapses and "completed" is false.
    progress->changed.wait_for(lock, kBackgroundEventsWait, [&] {
      return progress->completions > 0 && (progress->eventsHandled || !delivered);
    });
  }
  // What the delegate posted to the main queue (the reload request, a late second completion)
  // has run as well.
  onMainQueue(env_, [] {});
  // Taken again because late callbacks may still change the counters on other threads while the
  // reply is built.
  std::lock_guard lock(progress->mutex);
  return okReply(Json{{"handled", handled},
                      {"delivered", delivered},
                      {"completed", progress->completions > 0},
                      {"completions", progress->completions}});
}

Json ExtensionHost::localeChanged() {
  // Without a notification center no widget is evaluated and nothing is posted.
  if (!env_.notificationCenter) return okReply(Json{{"posted", false}});
  // The widgets observe from their declarations: evaluating the bundle registers them.
  for (auto& widget : bundle_.body(env_)) widget->body(env_);
  env_.notificationCenter->post(foundation::kCurrentLocaleDidChangeNotification);
  // The observers' blocks were queued on the main queue; they have run before the reply.
  onMainQueue(env_, [] {});
  return okReply(Json{{"posted", true}});
}

// Reads one line at a time. A read error or a failed write ends with status 1 and a closed channel
// with 0; a line that is not JSON gets a bad-request reply and serving goes on.
int ExtensionHost::serve(int fd) {
  std::string buffer;
  for (;;) {
    auto line = readLine(fd, buffer);
    if (!line) return 1;
    if (!line.value()) return 0;  // the device closed the channel: the run is over
    auto request = foundation::parseJson(*line.value());
    Json reply = request ? handle(*request)
                         : errorReply(kErrorBadRequest, "a request is one JSON object per line");
    if (!writeLine(fd, reply.dump())) return 1;
  }
}

}  // namespace widgetkit
