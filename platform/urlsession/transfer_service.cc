/*
 * Converts transfer events to and from JSON, and routes delivered events to whichever sink is
 * connected under a session identifier; connect and deliver share one mutex-guarded map.
 */
#include "urlsession/transfer_service.h"

#include <climits>

#include "foundation/json.h"
#include "foundation/state_file.h"

namespace urlsession {

using foundation::Json;

Json toJson(const TransferEvent& event) {
  Json json{{"task", event.taskIdentifier}};
  if (event.response) {
    json["url"] = event.response->url;
    json["status"] = foundation::optionalJson(event.response->statusCode);
  }
  if (event.location) json["location"] = *event.location;
  if (event.error) {
    json["error"] = Json{{"domain", event.error->domain},
                         {"code", event.error->code},
                         {"description", event.error->localizedDescription}};
  }
  return json;
}

foundation::Result<TransferEvent> transferEventFromJson(const Json& json) {
  foundation::JsonReader reader(json);
  return transferEventFrom(reader);
}

foundation::Result<TransferEvent> transferEventFrom(foundation::JsonReader& json) {
  TransferEvent event;
  // A missing "task" becomes the reader's problem, reported only after every field has been read.
  json.require("task");
  event.taskIdentifier = json.unsignedInteger("task", 0);
  if (auto url = json.optionalString("url")) {
    URLResponse response{*url, std::nullopt};
    if (auto status = json.optionalInteger("status", INT_MIN, INT_MAX)) {
      response.statusCode = static_cast<int>(*status);
    }
    event.response = std::move(response);
  }
  event.location = json.optionalString("location");
  if (auto error = json.object("error")) {
    event.error = foundation::Error{error->string("domain", kURLErrorDomain),
                                    static_cast<int>(error->integer("code", -1, INT_MIN, INT_MAX)),
                                    error->string("description")};
  }
  // Any problem the reader recorded fails the whole event, before the fallback below can apply.
  if (auto problem = json.problem()) return foundation::cocoaError::readCorrupt(*problem);
  // An event with neither outcome still reports a failure, so the receiving session never gets an
  // event that carries nothing.
  if (!event.location && !event.error) event.error = urlError(kURLErrorUnknown);
  return event;
}

void TransferService::connect(const std::string& sessionIdentifier,
                              std::weak_ptr<TransferEventSink> sink) {
  std::lock_guard lock(mutex_);
  sessions_[sessionIdentifier] = std::move(sink);
}

bool TransferService::deliver(const std::string& sessionIdentifier,
                              std::vector<TransferEvent> events, bool allEventsDelivered,
                              std::function<void()> handled) {
  std::shared_ptr<TransferEventSink> sink;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(sessionIdentifier);
    // Locking the weak pointer keeps the sink alive after the mutex is released; an expired sink
    // counts as not connected.
    if (it != sessions_.end()) sink = it->second.lock();
  }
  if (!sink) return false;
  // Called outside the mutex, so a sink that calls connect or deliver from receive does not
  // deadlock on it.
  sink->receive(std::move(events), allEventsDelivered, std::move(handled));
  return true;
}

}  // namespace urlsession
