// TransferService: the system's side of background URL sessions, as a process of the widget
// extension reaches it. A session hands each download to the service, which performs it out
// of the process (possibly after the process ended) and later hands the results back as
// events, to whichever session of that identifier is connected then: a session created with
// the identifier of one whose transfers are pending reconnects to them.
//
// Production: ContainerTransferService (transfer_store.h), whose transfers the device performs
// and whose events it delivers when it launches the extension for them. Tests: a fake that
// delivers scripted results. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/json_fwd.h"
#include "urlsession/url_request.h"

namespace foundation {
class JsonReader;
}  // namespace foundation

namespace urlsession {

// The result of one transfer. A transfer that received a response carries `location`, the
// downloaded body in a temporary file that the receiving session removes once its delegate
// has seen it; one that failed carries `error` instead.
struct TransferEvent {
  uint64_t taskIdentifier = 0;
  std::optional<URLResponse> response;
  std::optional<std::string> location;
  std::optional<foundation::Error> error;
};

// The event as it travels from the device to the extension, and back, and as a finished
// transfer's record keeps it. Reading says what is wrong with a value that holds no event
// ("task: missing", "error.code: expected an integer, found a string").
foundation::Json toJson(const TransferEvent& event);
foundation::Result<TransferEvent> transferEventFromJson(const foundation::Json& json);
// The same through a reader of a larger value (transfer_store.cc), whose problem it records.
foundation::Result<TransferEvent> transferEventFrom(foundation::JsonReader& json);

// What a connected session receives; URLSession implements it.
class TransferEventSink {
 public:
  virtual ~TransferEventSink() = default;
  // `allEventsDelivered`: the system launched the process for these events and has no more.
  // `handled`, when given, is called once the delegate has seen every one of them.
  virtual void receive(std::vector<TransferEvent> events, bool allEventsDelivered,
                       std::function<void()> handled) = 0;
};

class TransferService {
 public:
  virtual ~TransferService() = default;

  // Hands a download over; gives the task's identifier, unique among the device's transfers.
  virtual foundation::Result<uint64_t> submit(const std::string& sessionIdentifier,
                                              const URLRequest& request) = 0;

  // The session that takes the events of `sessionIdentifier` from now on (a later one replaces
  // it; a sink that is gone takes nothing).
  void connect(const std::string& sessionIdentifier, std::weak_ptr<TransferEventSink> sink);
  // Hands events to the connected session. False, and nothing delivered, when none is.
  // `handled` as in TransferEventSink::receive.
  bool deliver(const std::string& sessionIdentifier, std::vector<TransferEvent> events,
               bool allEventsDelivered, std::function<void()> handled = nullptr);

 private:
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<TransferEventSink>> sessions_;
};

}  // namespace urlsession
