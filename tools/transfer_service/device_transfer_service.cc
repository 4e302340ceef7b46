/*
 * Runs the device's side of background transfers on a TransferStore rooted in the container's
 * transfers folder. list and hasPending read the store as it is. performPending makes two passes.
 * The first performs each pending record through perform and writes it back finished. The second
 * reads the store again, groups finished records that have a result by session, hands each group
 * to the caller's delivery, and removes a group's records only when that delivery was taken.
 * describe turns one record into a tab-separated line.
 */
#include "transfer_service/device_transfer_service.h"

#include <cstdlib>
#include <map>

#include "bundle/bundle.h"
#include "foundation/json.h"
#include "transfer_service/curl_transfer.h"

namespace transfers {

using urlsession::TransferRecord;

DeviceTransferService::DeviceTransferService(const device::ContainerLayout& layout,
                                             std::string extensionBundle)
    : store_(layout.transfersDir()), extensionBundle_(std::move(extensionBundle)) {}

foundation::Result<std::vector<TransferRecord>> DeviceTransferService::list() const {
  return store_.list();
}

foundation::Result<bool> DeviceTransferService::hasPending() const {
  auto records = store_.list();
  // A store that cannot be listed yields its error rather than false, so a caller can tell
  // "nothing pending" from "unknown".
  if (!records) return records.error();
  for (const TransferRecord& record : *records) {
    if (record.state == TransferRecord::State::kPending) return true;
  }
  return false;
}

std::chrono::milliseconds DeviceTransferService::timeoutCap() {
  if (const char* text = std::getenv(kEnvTransferTimeoutMs); text && *text) {
    char* end = nullptr;
    // Only a whole decimal number above zero counts: "500" gives 500 ms, while "500ms", "0" or
    // "-5" fall through to zero.
    long ms = std::strtol(text, &end, 10);
    if (*end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
  }
  return std::chrono::milliseconds(0);
}

TransferRecord DeviceTransferService::perform(TransferRecord record) const {
  // An unreadable Info.plist does not stop the transfer; the request is then resolved against an
  // empty dictionary.
  auto info = bundle::readPropertyList(extensionBundle_ + "/Info.plist");
  auto request = urlsession::resolvedRequest(
      record, info ? info.value() : foundation::PropertyListDictionary{});
  urlsession::TransferEvent result;
  // A request that cannot be resolved is not performed; its error becomes the record's result, so
  // the record is finished and delivered like any other outcome.
  if (!request) {
    result.taskIdentifier = record.taskIdentifier;
    result.error = request.error();
  } else {
    result = performTransfer(record.taskIdentifier, *request,
                             store_.downloadPath(record.taskIdentifier), timeoutCap());
  }
  // Both branches mark the record finished, so perform never returns a pending record.
  record.state = TransferRecord::State::kFinished;
  record.result = std::move(result);
  return record;
}

foundation::Result<RunReport> DeviceTransferService::performPending(const EventDelivery& deliver) {
  RunReport report;
  auto pending = store_.list();
  if (!pending) return pending.error();
  for (TransferRecord& record : pending.value()) {
    if (record.state != TransferRecord::State::kPending) continue;
    TransferRecord done = perform(std::move(record));
    // Written before delivery: a crash in between leaves a finished transfer, not a repeat.
    // A result that cannot be written is not delivered: the record stays pending.
    if (auto written = store_.write(done); !written) {
      report.failures.push_back("task " + std::to_string(done.taskIdentifier) +
                                ": its result could not be recorded, so it stays pending: " +
                                written.error().localizedDescription);
    }
    report.performed.push_back(std::move(done));
  }

  // The store is listed again rather than reusing the first pass, so finished records left by
  // earlier runs whose delivery was not taken are delivered again; std::map hands sessions over in
  // identifier order.
  std::map<std::string, std::vector<TransferRecord>> bySession;
  auto finished = store_.list();
  if (!finished) return finished.error();
  for (TransferRecord& record : finished.value()) {
    // A finished record without a result is left in the store untouched.
    if (record.state == TransferRecord::State::kFinished && record.result) {
      bySession[record.sessionIdentifier].push_back(std::move(record));
    }
  }
  for (const auto& [session, records] : bySession) {
    foundation::Json events = foundation::Json::array();
    for (const TransferRecord& record : records)
      events.push_back(urlsession::toJson(*record.result));
    Delivery delivery = deliver(session, events);
    // A session that does not take its events keeps its records, finished, for the next run; the
    // remaining sessions are still delivered.
    if (!delivery.taken) {
      report.failures.push_back(session + ": " + delivery.failure);
      continue;
    }
    // Removal happens only after the whole session took its events, one removal per task
    // identifier.
    for (const TransferRecord& record : records) store_.remove(record.taskIdentifier);
  }
  return report;
}

std::string describe(const TransferRecord& record) {
  std::string line = std::to_string(record.taskIdentifier) + "\t" + record.sessionIdentifier +
                     "\t" + std::string(urlsession::stateName(record.state)) + "\t" +
                     record.request.httpMethod + " " + record.request.url;
  // An error wins over a status; a result with neither an error nor a status code adds nothing to
  // the line.
  if (record.result) {
    if (record.result->error) {
      line += "\terror " + std::to_string(record.result->error->code) + " " +
              record.result->error->localizedDescription;
    } else if (record.result->response && record.result->response->statusCode) {
      line += "\tstatus " + std::to_string(*record.result->response->statusCode);
    }
  }
  return line;
}

}  // namespace transfers
