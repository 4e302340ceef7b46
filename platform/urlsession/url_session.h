// URLSession: a background download session by identifier, as the widget extension's fetch
// client uses it. Download tasks are created from a request and started with `resume`, which
// hands them to the TransferService; their results come back as a temporary file, the
// response's status code and an optional error, delivered to the one delegate on the session's
// own serial delegate queue. A session created with the identifier of one whose transfers are
// pending reconnects to them, also to transfers an earlier process started.
//
// Creating tasks and resuming them is safe from any thread; delegate calls run one at a time
// on the delegate queue. The session holds its delegate weakly (the delegate owns the session).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/dispatch_queue.h"
#include "urlsession/transfer_service.h"
#include "urlsession/url_request.h"

namespace urlsession {

struct URLSessionConfiguration {
  static URLSessionConfiguration background(std::string identifier);

  std::string identifier;
  std::string sharedContainerIdentifier;
  // Whether the system launches the extension to deliver the session's events.
  bool sessionSendsLaunchEvents = false;
};

class URLSession;

class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
 public:
  // 0 until the task was resumed.
  uint64_t taskIdentifier() const;
  // Nothing for a task that an earlier process started and this session reconnected to.
  const std::optional<URLRequest>& originalRequest() const { return request_; }
  std::optional<URLResponse> response() const;

  // Hands the task to the transfer service; later calls do nothing.
  void resume();

 private:
  friend class URLSession;
  URLSessionTask(std::weak_ptr<URLSession> session, std::optional<URLRequest> request,
                 uint64_t identifier)
      : session_(std::move(session)), request_(std::move(request)), identifier_(identifier) {}

  std::weak_ptr<URLSession> session_;
  std::optional<URLRequest> request_;
  mutable std::mutex mutex_;
  uint64_t identifier_;
  bool resumed_ = false;
  std::optional<URLResponse> response_;
};
using URLSessionDownloadTask = URLSessionTask;

// The delegate's three callbacks, for each task in this order: download finished (only when a
// response arrived; the file is removed when the callback returns), task completed (with the
// error when the transfer failed), and, once per launch for events, all events delivered.
class URLSessionDownloadDelegate {
 public:
  virtual ~URLSessionDownloadDelegate() = default;
  virtual void didFinishDownloadingTo(URLSession& session, URLSessionDownloadTask& task,
                                      const std::string& location) = 0;
  virtual void didCompleteWithError(URLSession& session, URLSessionTask& task,
                                    const std::optional<foundation::Error>& error) = 0;
  virtual void didFinishEventsForBackgroundURLSession(URLSession& session) = 0;
};

class URLSession final : public TransferEventSink, public std::enable_shared_from_this<URLSession> {
 public:
  // Connects to `service` under the configuration's identifier. `service` must outlive the
  // session.
  static std::shared_ptr<URLSession> make(URLSessionConfiguration configuration,
                                          std::weak_ptr<URLSessionDownloadDelegate> delegate,
                                          TransferService& service);

  const URLSessionConfiguration& configuration() const { return configuration_; }
  std::shared_ptr<URLSessionDownloadTask> downloadTask(URLRequest request);
  // Blocks until the delegate calls queued so far have run (tests, and the extension before it
  // answers the device). Not from the delegate queue.
  void waitForDelegateQueue() { delegateQueue_.waitUntilIdle(); }

  void receive(std::vector<TransferEvent> events, bool allEventsDelivered,
               std::function<void()> handled) override;

 private:
  friend class URLSessionTask;
  URLSession(URLSessionConfiguration configuration,
             std::weak_ptr<URLSessionDownloadDelegate> delegate, TransferService& service);
  void submit(const std::shared_ptr<URLSessionTask>& task);
  // The task of this process with that identifier, or a reconnected one of an earlier run.
  std::shared_ptr<URLSessionTask> taskFor(uint64_t identifier);
  void handle(const TransferEvent& event);

  URLSessionConfiguration configuration_;
  std::weak_ptr<URLSessionDownloadDelegate> delegate_;
  TransferService& service_;
  std::mutex mutex_;
  std::map<uint64_t, std::shared_ptr<URLSessionTask>> tasks_;
  foundation::SerialQueue delegateQueue_;
};

}  // namespace urlsession
