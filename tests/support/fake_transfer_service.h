// A transfer service for in-process tests: keeps the downloads sessions hand it, and delivers
// the results a test scripts for them (a status and a body written to a temporary file, or a
// transport error) to the connected session, as the device would after performing them.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "urlsession/transfer_service.h"

namespace testsupport {

class FakeTransferService final : public urlsession::TransferService {
 public:
  // `downloads` is where the bodies go (a test's temporary folder).
  explicit FakeTransferService(std::string downloads) : downloads_(std::move(downloads)) {}

  struct Submitted {
    uint64_t task;
    std::string session;
    urlsession::URLRequest request;
  };

  foundation::Result<uint64_t> submit(const std::string& sessionIdentifier,
                                      const urlsession::URLRequest& request) override;
  std::vector<Submitted> submitted() const;

  // A scripted result: a response with `status` and `body`, or, with `error`, none.
  struct Script {
    Script(int status, std::string body) : status(status), body(std::move(body)) {}
    explicit Script(foundation::Error error) : error(std::move(error)) {}
    int status = 0;
    std::string body;
    std::optional<foundation::Error> error;
  };
  // The event of `task` with that result, its body written to a file under `downloads`.
  urlsession::TransferEvent event(uint64_t task, const Script& script) const;
  // Delivers the results of every submitted task, in order, as one launch for events.
  bool deliverAll(const std::string& session, const Script& script);

  bool failSubmit = false;

 private:
  std::string downloads_;
  mutable std::mutex mutex_;
  std::vector<Submitted> submitted_;
};

}  // namespace testsupport
