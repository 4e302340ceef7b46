// NetworkManager: the affirmation widget's fetch client. It posts the affirmation request of
// the day to the product's service in a background download session, and when the device
// delivers the result (possibly to a later run of the extension) it saves the affirmation
// record in the shared store and asks for a reload of the affirmation widget. Failures are
// logged and dropped; nothing is retried.
//
// One instance lives for the whole process (`shared`); it owns the background session and the
// completion handler the system gave with the session's events until it calls it. Threads:
// `fetchAffirmation` runs on its caller's thread; the session callbacks and saving on the
// session's serial delegate queue; `completeBackgroundEvents`, the completion handler and the
// reload request on the main queue, which is also the only place `backgroundCompletionHandler`
// is touched.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/calendar.h"
#include "foundation/clock.h"
#include "foundation/dispatch_queue.h"
#include "foundation/log.h"
#include "foundation/property_list.h"
#include "foundation/user_defaults.h"
#include "shared/widget_store_contract.h"
#include "urlsession/url_session.h"

namespace widgets {

// What the fetch client works with; every reference must outlive it.
struct NetworkManagerServices {
  foundation::SuiteOpener& stores;
  // The extension's Info.plist, read at each fetch.
  std::function<foundation::PropertyListDictionary()> infoDictionary;
  foundation::Locale locale;
  foundation::TimeZone timeZone;
  const foundation::Clock& clock;
  foundation::LogSink& log;
  foundation::DispatchQueue& mainQueue;
  // The timeline service's reload of one kind.
  std::function<void(std::string_view kind)> reloadTimelines;
  urlsession::TransferService& transfers;
};

class NetworkManager final : public urlsession::URLSessionDownloadDelegate,
                             public std::enable_shared_from_this<NetworkManager> {
 public:
  // The process's instance, created by the first call, exactly once even when several threads
  // ask first at the same time; later calls ignore `services`. Never destroyed.
  static NetworkManager& shared(const NetworkManagerServices& services);
  // An instance of its own, for tests.
  static std::shared_ptr<NetworkManager> make(NetworkManagerServices services);

  // The body of a response larger than this is not read: the extension lives in 30 MB.
  static constexpr size_t kMaximumResponseBytes = 1024 * 1024;

  std::shared_ptr<urlsession::URLSession> urlSession;
  std::function<void()> backgroundCompletionHandler;  // main queue only
  const std::string userDefaultsSuiteName{shared::WidgetStoreContract::kSuiteName};
  const std::string userDefaultsUidKey{shared::WidgetStoreContract::kUidKey};
  const std::string affirmationDataKey{shared::WidgetStoreContract::kAffirmationDataKey};
  const std::string backgroundSessionIdentifier = "com.calmora.app.fetchAffirmationTask";
  const std::string affirmationColorKey{shared::WidgetStoreContract::kAffirmationColorKey};
  const std::string affirmationWidgetKind{shared::WidgetKinds::kAffirmation};

  // Builds the request of the day and hands it to the background session; returns at once.
  void fetchAffirmation();

  struct ParsedAffirmation {
    std::optional<std::string> text;
    std::optional<std::string> color;
  };
  ParsedAffirmation parseAffirmation(const foundation::Bytes& bytes) const;
  void saveAffirmation(const std::string& text, const std::string& color);
  void cleanupAndComplete(const std::optional<std::string>& location);
  void completeBackgroundEvents();

  void didFinishDownloadingTo(urlsession::URLSession& session,
                              urlsession::URLSessionDownloadTask& task,
                              const std::string& location) override;
  void didCompleteWithError(urlsession::URLSession& session, urlsession::URLSessionTask& task,
                            const std::optional<foundation::Error>& error) override;
  void didFinishEventsForBackgroundURLSession(urlsession::URLSession& session) override;

 private:
  explicit NetworkManager(NetworkManagerServices services) : services_(std::move(services)) {}
  void log(std::string_view line) const { services_.log.writeLine(line); }

  NetworkManagerServices services_;
};

}  // namespace widgets
