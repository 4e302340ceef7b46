/*
 * Records submitted downloads under a lock and builds the transfer events a test scripts for them.
 * deliverAll snapshots the submissions, gives every one the same script and hands the events to
 * the base class's deliver as one batch.
 */
#include "support/fake_transfer_service.h"

#include <fstream>

namespace testsupport {

foundation::Result<uint64_t> FakeTransferService::submit(const std::string& sessionIdentifier,
                                                         const urlsession::URLRequest& request) {
  // The failure switch is checked before locking, so a failed submit records nothing and uses up
  // no task number.
  if (failSubmit) return urlsession::urlError(urlsession::kURLErrorCannotCreateFile);
  std::lock_guard lock(mutex_);
  // Task numbers start at 1 in submission order: the third submission gets 3.
  const uint64_t task = submitted_.size() + 1;
  submitted_.push_back(Submitted{task, sessionIdentifier, request});
  return task;
}

std::vector<FakeTransferService::Submitted> FakeTransferService::submitted() const {
  std::lock_guard lock(mutex_);
  return submitted_;
}

urlsession::TransferEvent FakeTransferService::event(uint64_t task, const Script& script) const {
  urlsession::TransferEvent event;
  event.taskIdentifier = task;
  // A scripted error gives an event with no response and no file.
  if (script.error) {
    event.error = script.error;
    return event;
  }
  event.response =
      urlsession::URLResponse{"http://127.0.0.1/api/widgets/get_affirmation", script.status};
  // One file per task, so the bodies of different tasks never overwrite each other.
  const std::string path = downloads_ + "/CFNetworkDownload_" + std::to_string(task) + ".tmp";
  std::ofstream(path, std::ios::binary) << script.body;
  event.location = path;
  return event;
}

bool FakeTransferService::deliverAll(const std::string& session, const Script& script) {
  std::vector<urlsession::TransferEvent> events;
  for (const Submitted& s : submitted()) events.push_back(event(s.task, script));
  return deliver(session, std::move(events), /*allEventsDelivered=*/true);
}

}  // namespace testsupport
