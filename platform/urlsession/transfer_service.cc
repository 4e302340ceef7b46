#include "urlsession/transfer_service.h"

#include "foundation/json.h"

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

std::optional<TransferEvent> transferEventFromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto task = json.find("task");
  if (task == json.end() || !task->is_number_unsigned()) return std::nullopt;
  TransferEvent event;
  event.taskIdentifier = task->get<uint64_t>();
  if (auto url = json.find("url"); url != json.end() && url->is_string()) {
    URLResponse response{url->get<std::string>(), std::nullopt};
    if (auto status = foundation::exactInteger(json.value("status", Json())); status) {
      response.statusCode = static_cast<int>(*status);
    }
    event.response = std::move(response);
  }
  if (auto location = json.find("location"); location != json.end() && location->is_string()) {
    event.location = location->get<std::string>();
  }
  if (auto error = json.find("error"); error != json.end() && error->is_object()) {
    event.error = foundation::Error{error->value("domain", std::string(kURLErrorDomain)),
                                    static_cast<int>(error->value("code", int64_t{-1})),
                                    error->value("description", std::string())};
  }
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
    if (it != sessions_.end()) sink = it->second.lock();
  }
  if (!sink) return false;
  sink->receive(std::move(events), allEventsDelivered, std::move(handled));
  return true;
}

}  // namespace urlsession
