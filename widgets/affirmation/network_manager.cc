/*
 * The widget's fetch client. A single shared instance per process owns a background URL session
 * whose delegate is the instance itself. fetchAffirmation reads the user id and the Info.plist
 * settings, builds a JSON POST and starts a download task. didFinishDownloadingTo reads and parses
 * the downloaded file, then saves a text-and-colour record to the shared store and asks for a
 * widget reload. The finishing paths end in cleanupAndComplete, which removes the temporary file
 * when one is given and, on the main queue, calls and clears the stored background completion
 * handler.
 */
#include "widgets/affirmation/network_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "foundation/json.h"

namespace widgets {
namespace {

using foundation::Json;
using urlsession::fileURLText;

constexpr const char* kAffirmationPath = "/api/widgets/get_affirmation";
constexpr const char* kAppVersion = "4.47.3";
constexpr const char* kDefaultLanguage = "es";
constexpr const char* kDefaultColor = "blush";
// A body that did not parse has its raw content logged only when it is shorter than this.
constexpr size_t kRawBodyLogLimit = 1024;

// "UTC+5" for +5:30, "UTC-3" for -3:30, "UTC+0" for GMT: whole hours, toward zero.
std::string timeZoneText(int secondsFromGMT) {
  char text[16];
  // Integer division drops the minutes, so -3600 seconds gives "UTC-1" and 3599 gives "UTC+0".
  std::snprintf(text, sizeof text, "UTC%+d", secondsFromGMT / 3600);
  return text;
}

std::string orNil(const std::optional<std::string>& value) { return value.value_or("nil"); }

// The body of a downloaded file, when it can be read and is not larger than the limit.
struct FileBody {
  // Starts as kUnreadable, so every early return below reports an unreadable file.
  enum class Outcome { kRead, kUnreadable, kTooLarge } outcome = Outcome::kUnreadable;
  foundation::Bytes bytes;
  size_t size = 0;
};

FileBody readBody(const std::string& path, size_t limit) {
  FileBody body;
  struct stat st;
  // A missing path, or anything other than a regular file such as a directory, is unreadable.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return body;
  body.size = static_cast<size_t>(st.st_size);
  // The size reported by stat is checked before the file is opened, so an oversized body is never
  // read. Example: with a limit of 1000, a 1500-byte file gives kTooLarge with size 1500.
  if (body.size > limit) {
    body.outcome = FileBody::Outcome::kTooLarge;
    return body;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return body;
  body.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  // Only a hard stream error counts; reaching the end of the file is the normal stop.
  if (file.bad()) return body;
  body.outcome = FileBody::Outcome::kRead;
  return body;
}

foundation::Error removalError(const std::string& path, int error) {
  // A path with no slash yields the whole path, because npos plus one wraps to zero.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  // As the file manager reports them.
  if (error == ENOENT) {
    return foundation::cocoaError::noSuchFile("“" + name +
                                              "” couldn’t be removed because it doesn’t exist.");
  }
  return foundation::cocoaError::fileWriteUnknown("“" + name + "” couldn’t be removed.");
}

}  // namespace

NetworkManager& NetworkManager::shared(const NetworkManagerServices& services) {
  // Initialised once, by whichever thread comes first; the others wait for it.
  static std::shared_ptr<NetworkManager>* const instance =
      new std::shared_ptr<NetworkManager>(make(services));
  return **instance;
}

std::shared_ptr<NetworkManager> NetworkManager::make(NetworkManagerServices services) {
  // The manager is owned by a shared_ptr from the start, since the session below and the
  // main-queue work hold shared pointers to it.
  std::shared_ptr<NetworkManager> manager(new NetworkManager(std::move(services)));
  auto configuration =
      urlsession::URLSessionConfiguration::background(manager->backgroundSessionIdentifier);
  configuration.sharedContainerIdentifier = manager->userDefaultsSuiteName;
  configuration.sessionSendsLaunchEvents = true;
  // The session receives the manager as its delegate together with the transfer service, so the
  // manager must exist before the session.
  manager->urlSession =
      urlsession::URLSession::make(std::move(configuration), manager, manager->services_.transfers);
  manager->log("[NetworkManager] Background URLSession initialized with identifier: " +
               manager->backgroundSessionIdentifier);
  return manager;
}

void NetworkManager::fetchAffirmation() {
  log("[NetworkManager - Pebblenook] fetchAffirmation called.");

  std::optional<std::string> uid;
  if (auto defaults = services_.stores.open(userDefaultsSuiteName)) {
    uid = defaults->string(userDefaultsUidKey);
  }
  // An empty id counts as missing, as in the provider.
  if (!uid || uid->empty()) {
    log("[NetworkManager - Pebblenook] Error: Attempted fetchAffirmation without a valid UID in "
        "UserDefaults. Aborting.");
    // Early failures pass no location: there is no file to remove, but the completion step still
    // runs.
    cleanupAndComplete(std::nullopt);
    return;
  }
  log("[NetworkManager - Pebblenook] UID read from UserDefaults: " + *uid);

  const foundation::PropertyListDictionary info =
      services_.infoDictionary ? services_.infoDictionary() : foundation::PropertyListDictionary{};
  const std::string* baseURL = nullptr;
  const std::string* apiKey = nullptr;
  if (auto it = info.find("ApiBaseUrl"); it != info.end()) baseURL = it->second.asString();
  if (auto it = info.find("ApiKey"); it != info.end()) apiKey = it->second.asString();
  // A key holding a line break would reach the service as two headers: an invalid setting.
  if (info.empty() || !baseURL || baseURL->empty() || !apiKey ||
      !urlsession::isValidHeaderValue(*apiKey)) {
    log("[NetworkManager - Pebblenook] Error: ApiBaseUrl or ApiKey not found or invalid in "
        "Pebblenook Info.plist. Check configuration.");
    cleanupAndComplete(std::nullopt);
    return;
  }
  log("[NetworkManager - Pebblenook] Using Base URL from Info.plist: " + *baseURL);
  if (!apiKey->empty()) {
    log("[NetworkManager - Pebblenook] API Key found in Info.plist.");
  } else {
    log("[NetworkManager - Pebblenook] Warning: ApiKey in Info.plist is empty.");
  }

  // The path is appended as is, so a base URL ending in "/" gives a doubled slash before "api".
  const std::string url = *baseURL + kAffirmationPath;
  if (!urlsession::isValidURL(url)) {
    log("[NetworkManager - Pebblenook] Error: Invalid URL constructed: " + url);
    cleanupAndComplete(std::nullopt);
    return;
  }

  // Without a language code from the locale, kDefaultLanguage is sent.
  const std::string language = services_.locale.languageCode().value_or(kDefaultLanguage);
  // The offset is taken at the clock's current time, so daylight saving in effect now is
  // reflected.
  const std::string timezone =
      timeZoneText(services_.timeZone.secondsFromGMT(services_.clock.now()));

  urlsession::URLRequest request;
  request.url = url;
  request.cachePolicy = urlsession::URLRequest::CachePolicy::kUseProtocolCachePolicy;
  request.timeoutInterval = 60;
  request.httpMethod = "POST";
  request.setValue("application/json", "Content-Type");
  // The key passed the header check above, so it goes out as a single header.
  request.setValue(*apiKey, "X-API-KEY");

  const Json body{{"locale", language},
                  {"timezone", timezone},
                  {"appVersion", kAppVersion},
                  {"uid", *uid},
                  {"user_os", "ios"},
                  {"os", "ios"},
                  {"internal", Json{{"events", Json::array()}}}};

  log("--- Sending Affirmation Request ---");
  log("[NetworkManager - Pebblenook] Sending Request Body: locale=" + language + ", timezone=" +
      timezone + ", appVersion=" + kAppVersion + ", uid='" + *uid + "' to URL: " + url);

  foundation::Result<std::string> bytes = foundation::serializeJson(body);
  if (!bytes) {
    log("[NetworkManager - Pebblenook] Error: Failed to serialize request body: " +
        bytes.error().description());
    cleanupAndComplete(std::nullopt);
    return;
  }
  request.httpBody = *bytes;

  log("-----------------------------------");
  log("[NetworkManager - Pebblenook] Starting background download task for affirmation.");
  // The outcome arrives later through the delegate methods below, not through this call.
  urlSession->downloadTask(std::move(request))->resume();
}

void NetworkManager::didFinishDownloadingTo(urlsession::URLSession&,
                                            urlsession::URLSessionDownloadTask& task,
                                            const std::string& location) {
  const std::string locationText = fileURLText(location);
  log("[NetworkManager BG] Download task finished. Location: " + locationText + ".");

  const std::optional<urlsession::URLResponse> response = task.response();
  // A task without an HTTP status is treated as failed, and its file is still removed.
  if (!response || !response->statusCode) {
    log("[NetworkManager BG] No HTTP response received.");
    cleanupAndComplete(location);
    return;
  }
  const int status = *response->statusCode;
  log("[NetworkManager BG] HTTP Status Code: " + std::to_string(status));

  // The body is read once, up front, so both the error branch and the success branch can use it.
  const FileBody body = readBody(location, kMaximumResponseBytes);
  const auto tooLarge = [&] {
    log("[NetworkManager BG] Response body of " + std::to_string(body.size) +
        " bytes is larger than " + std::to_string(kMaximumResponseBytes) +
        " bytes; it was not read.");
  };

  // Any status outside 200 to 299 only logs the body, and only if it was read and is valid UTF-8;
  // nothing is saved, so the stored affirmation stays as it was.
  if (status < 200 || status > 299) {
    log("[NetworkManager BG] Download task completed with non-success status: " +
        std::to_string(status));
    if (body.outcome == FileBody::Outcome::kTooLarge) tooLarge();
    if (body.outcome == FileBody::Outcome::kRead && foundation::isValidUTF8(body.bytes)) {
      log("[NetworkManager BG] Error response body: " + body.bytes);
    }
    cleanupAndComplete(location);
    return;
  }

  // On success an unreadable file ends the task without touching the stored record.
  if (body.outcome == FileBody::Outcome::kUnreadable) {
    log("[NetworkManager BG] Could not read data from temp file location: " + locationText +
        ". This might be expected for POST.");
    cleanupAndComplete(location);
    return;
  }
  // A body too large to read counts as one that did not parse.
  ParsedAffirmation parsed;
  if (body.outcome == FileBody::Outcome::kTooLarge) {
    tooLarge();
  } else {
    parsed = parseAffirmation(body.bytes);
  }
  log("[NetworkManager BG] Parsed result from temp file: Text='" + orNil(parsed.text) +
      "', Color='" + orNil(parsed.color) + "'");
  if (!parsed.text) {
    log("[NetworkManager BG] Failed to parse JSON correctly.");
    // A body that did not parse is logged when read and under kRawBodyLogLimit: 1023 bytes are
    // logged, 1024 are not.
    if (body.outcome == FileBody::Outcome::kRead && body.bytes.size() < kRawBodyLogLimit) {
      log("[NetworkManager BG] Raw temp file content: " +
          (foundation::isValidUTF8(body.bytes) ? body.bytes : std::string("Invalid encoding")));
    }
  } else {
    // A response without a colour is saved with kDefaultColor, so the saved record always has both
    // keys.
    saveAffirmation(*parsed.text, parsed.color.value_or(kDefaultColor));
  }
  cleanupAndComplete(location);
}

NetworkManager::ParsedAffirmation NetworkManager::parseAffirmation(
    const foundation::Bytes& bytes) const {
  foundation::Result<Json> json = foundation::parseJson(bytes);
  if (!json) {
    log("[NetworkManager - Pebblenook BG Parsing] JSON parsing error: " +
        json.error().description());
    return {};
  }
  if (!json->is_object()) {
    log("[NetworkManager - Pebblenook BG Parsing] Failed to cast JSON object to [String: Any].");
    return {};
  }
  ParsedAffirmation parsed;
  // Values that are not strings are ignored. A numeric "color" leaves the colour absent, which
  // saving then replaces with the default. A missing or non-string "text" makes the whole response
  // count as unparsed.
  if (auto it = json->find("text"); it != json->end() && it->is_string()) {
    parsed.text = it->get<std::string>();
  }
  if (auto it = json->find("color"); it != json->end() && it->is_string()) {
    parsed.color = it->get<std::string>();
  }
  log("[NetworkManager - Pebblenook BG Parsing] Found text: " + orNil(parsed.text) +
      ", color: " + orNil(parsed.color) + " directly in JSON.");
  return parsed;
}

void NetworkManager::saveAffirmation(const std::string& text, const std::string& color) {
  auto defaults = services_.stores.open(userDefaultsSuiteName);
  if (!defaults) {
    log("[NetworkManager BG Saving] Error: Failed to access UserDefaults suite for saving.");
    return;
  }
  // Only string values under "text" and "color": the shape readStoredAffirmation accepts.
  const Json record{{"text", text}, {"color", color}};
  log("[NetworkManager BG Saving] Preparing affirmation dict: " +
      foundation::describeJsonObject(record));
  foundation::Result<std::string> bytes = foundation::serializeJson(record);
  if (!bytes) {
    log("[NetworkManager BG Saving] Error serializing affirmation data: " +
        bytes.error().description());
    return;
  }
  defaults->set(affirmationDataKey, foundation::PropertyListValue::data(*bytes));
  log("[NetworkManager BG Saving] Saved serialized affirmation data for key " + affirmationDataKey +
      ".");
  // Reached only after the record was written; a failed open or serialisation above returns before
  // either write.
  defaults->remove(affirmationColorKey);
  defaults->synchronize();
  // The reload is posted to the main queue, and the shared pointer keeps the instance alive until
  // it runs; without a reloadTimelines no reload is asked for.
  services_.mainQueue.async([self = shared_from_this()] {
    self->log("[NetworkManager BG Saving] Reloading timelines for AffirmationWidget.");
    if (self->services_.reloadTimelines)
      self->services_.reloadTimelines(self->affirmationWidgetKind);
  });
}

void NetworkManager::cleanupAndComplete(const std::optional<std::string>& location) {
  if (!location) {
    log("[NetworkManager BG] cleanupAndComplete called with nil location.");
  } else if (::unlink(location->c_str()) == 0) {
    log("[NetworkManager BG] Cleaned up temp file at: " + fileURLText(*location));
  } else {
    // A failed unlink leaves errno, which removalError turns into a file-manager style message.
    log("[NetworkManager BG] Error removing temp file at " + fileURLText(*location) + ": " +
        removalError(*location, errno).description());
  }
  // Posted whether or not a file was given, so a handler stored by the widget runs once the task
  // is done.
  services_.mainQueue.async([self = shared_from_this()] { self->completeBackgroundEvents(); });
}

void NetworkManager::didCompleteWithError(urlsession::URLSession&, urlsession::URLSessionTask& task,
                                          const std::optional<foundation::Error>& error) {
  if (!error) {
    // A successful task reaches didFinishDownloadingTo, which already removes the file and
    // completes.
    log("[NetworkManager BG] Task completed successfully (no explicit error reported). Final "
        "status/cleanup handled in didFinishDownloadingTo.");
    return;
  }
  log("[NetworkManager BG] Task completed with error: " + error->localizedDescription);
  if (auto response = task.response(); response && response->statusCode) {
    log("[NetworkManager BG] Error context - HTTP Status: " +
        std::to_string(*response->statusCode));
  }
  // This callback is given no file location, so only the completion step runs.
  cleanupAndComplete(std::nullopt);
}

void NetworkManager::didFinishEventsForBackgroundURLSession(urlsession::URLSession&) {
  log("[NetworkManager BG] urlSessionDidFinishEvents called.");
  // Posts the same completion as cleanupAndComplete; whichever runs first calls the handler, and
  // the other finds it empty.
  services_.mainQueue.async([self = shared_from_this()] { self->completeBackgroundEvents(); });
}

void NetworkManager::completeBackgroundEvents() {
  // Taken out before the call, so that a handler that posts new events cannot be called twice.
  std::function<void()> handler = std::move(backgroundCompletionHandler);
  // A moved-from std::function is left valid but unspecified, so it is cleared explicitly to make
  // a second call find nothing.
  backgroundCompletionHandler = nullptr;
  if (handler) handler();
}

}  // namespace widgets
