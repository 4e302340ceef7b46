/*
 * Runs background download sessions on top of a TransferService. resume hands a task's request to
 * the service once, and the identifier that comes back keys the task in the session's table.
 * Events arriving through receive are matched to tasks by identifier and turned into delegate
 * calls on the session's serial queue. Tasks and the session each guard their own state with their
 * own mutex, and every delegate call runs on the queue, not on the caller's thread.
 */
#include "urlsession/url_session.h"

#include <unistd.h>

namespace urlsession {

URLSessionConfiguration URLSessionConfiguration::background(std::string identifier) {
  URLSessionConfiguration configuration;
  configuration.identifier = std::move(identifier);
  return configuration;
}

uint64_t URLSessionTask::taskIdentifier() const {
  std::lock_guard lock(mutex_);
  return identifier_;
}

std::optional<URLResponse> URLSessionTask::response() const {
  std::lock_guard lock(mutex_);
  return response_;
}

void URLSessionTask::resume() {
  {
    std::lock_guard lock(mutex_);
    // A task without a request, one reconnected from an earlier run, is never submitted; setting
    // resumed_ under the lock means concurrent calls submit at most once.
    if (resumed_ || !request_) return;
    resumed_ = true;
  }
  // This runs after the task's lock is released because submit takes that same mutex to store the
  // identifier; if the session is gone, the task stays resumed with identifier 0.
  if (auto session = session_.lock()) session->submit(shared_from_this());
}

URLSession::URLSession(URLSessionConfiguration configuration,
                       std::weak_ptr<URLSessionDownloadDelegate> delegate, TransferService& service)
    : configuration_(std::move(configuration)),
      delegate_(std::move(delegate)),
      service_(service),
      delegateQueue_("URLSession") {}

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration,
                                             std::weak_ptr<URLSessionDownloadDelegate> delegate,
                                             TransferService& service) {
  // Built with new because the constructor is private, and owned by a shared_ptr before connect
  // runs, so weak_from_this and shared_from_this work from then on.
  std::shared_ptr<URLSession> session(
      new URLSession(std::move(configuration), std::move(delegate), service));
  service.connect(session->configuration_.identifier, session);
  return session;
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(URLRequest request) {
  // The identifier stays 0 until resume gets one from the service.
  return std::shared_ptr<URLSessionTask>(
      new URLSessionTask(weak_from_this(), std::move(request), /*identifier=*/0));
}

void URLSession::submit(const std::shared_ptr<URLSessionTask>& task) {
  // A header value that would split into two headers never leaves the process.
  foundation::Result<void> headers = checkHeaderValues(*task->request_);
  // The service is asked only when every header value is valid.
  foundation::Result<uint64_t> id =
      headers ? service_.submit(configuration_.identifier, *task->request_)
              : foundation::Result<uint64_t>(headers.error());
  if (!id) {
    // The system reports a task it could not take as completed with an error, never at once.
    delegateQueue_.async([self = shared_from_this(), task, error = id.error()] {
      if (auto delegate = self->delegate_.lock()) {
        delegate->didCompleteWithError(*self, *task, error);
      }
    });
    return;
  }
  {
    std::lock_guard lock(task->mutex_);
    // The identifier is stored in the task before the task is entered in tasks_.
    task->identifier_ = *id;
  }
  std::lock_guard lock(mutex_);
  tasks_[*id] = task;
}

std::shared_ptr<URLSessionTask> URLSession::taskFor(uint64_t identifier) {
  std::lock_guard lock(mutex_);
  auto it = tasks_.find(identifier);
  if (it != tasks_.end()) {
    // Each task is handed out once: after removal, a second event with the same identifier gets a
    // fresh task without a request.
    auto task = std::move(it->second);
    tasks_.erase(it);
    return task;
  }
  return std::shared_ptr<URLSessionTask>(
      new URLSessionTask(weak_from_this(), std::nullopt, identifier));
}

void URLSession::receive(std::vector<TransferEvent> events, bool allEventsDelivered,
                         std::function<void()> handled) {
  // self keeps the session alive until the queued work has run, and handled runs after the
  // delegate calls whether or not allEventsDelivered is set.
  delegateQueue_.async([self = shared_from_this(), events = std::move(events), allEventsDelivered,
                        handled = std::move(handled)] {
    for (const TransferEvent& event : events) self->handle(event);
    if (allEventsDelivered) {
      if (auto delegate = self->delegate_.lock()) {
        delegate->didFinishEventsForBackgroundURLSession(*self);
      }
    }
    if (handled) handled();
  });
}

void URLSession::handle(const TransferEvent& event) {
  std::shared_ptr<URLSessionTask> task = taskFor(event.taskIdentifier);
  {
    std::lock_guard lock(task->mutex_);
    task->response_ = event.response;
  }
  auto delegate = delegate_.lock();
  // Only an event with a file and no error counts as a finished download.
  if (event.location && !event.error) {
    if (delegate) delegate->didFinishDownloadingTo(*this, *task, *event.location);
    // The temporary file is the system's: whatever the delegate did not move away goes now.
    ::unlink(event.location->c_str());
    if (delegate) delegate->didCompleteWithError(*this, *task, std::nullopt);
    return;
  }
  if (delegate) {
    // A failed event that carries no error of its own is reported as kURLErrorUnknown.
    delegate->didCompleteWithError(*this, *task, event.error.value_or(urlError(kURLErrorUnknown)));
  }
}

}  // namespace urlsession
