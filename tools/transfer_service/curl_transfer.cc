/*
 * Performs one HTTP or HTTPS request synchronously on a libcurl easy handle and turns the outcome
 * into a TransferEvent for the URL loading system. perform() rejects other schemes, opens the body
 * file, builds headers and a timeout, and sets up and runs the handle. It then reads the status
 * and final URL and releases the handle. Finally it either points the event at the file, or
 * removes the file and sets an error mapped by errorCode(). writeBody() is the write callback and
 * reports file errors through the Body it shares with perform(). The exported C entry forwards to
 * perform(), and a static_assert holds its type to the loader's function pointer type.
 */
#include "transfer_service/curl_transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <type_traits>

namespace transfers {
namespace {

using urlsession::urlError;

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
  int fd = -1;
  bool failed = false;
};

// Writes every byte libcurl hands over, looping over short writes and retrying on EINTR; with
// 16384 bytes and a first write of 4096, the next write starts at offset 4096 for the remaining
// 12288.
size_t writeBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  size_t total = size * count, done = 0;
  while (done < total) {
    ssize_t n = ::write(body->fd, data + done, total - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      body->failed = true;
      return 0;  // libcurl stops with CURLE_WRITE_ERROR
    }
    done += static_cast<size_t>(n);
  }
  return total;
}

// The URL loading system's error for a libcurl failure.
urlsession::URLErrorCode errorCode(CURLcode code) {
  // Codes not listed become kURLErrorUnknown; CURLE_WRITE_ERROR, raised when writeBody gives up,
  // becomes CannotCreateFile.
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return urlsession::kURLErrorTimedOut;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return urlsession::kURLErrorUnsupportedURL;
    case CURLE_URL_MALFORMAT:
      return urlsession::kURLErrorBadURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return urlsession::kURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
      return urlsession::kURLErrorCannotConnectToHost;
    case CURLE_TOO_MANY_REDIRECTS:
      return urlsession::kURLErrorHTTPTooManyRedirects;
    case CURLE_PEER_FAILED_VERIFICATION:
      return urlsession::kURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return urlsession::kURLErrorSecureConnectionFailed;
    case CURLE_WRITE_ERROR:
      return urlsession::kURLErrorCannotCreateFile;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
      return urlsession::kURLErrorBadServerResponse;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return urlsession::kURLErrorNetworkConnectionLost;
    default:
      return urlsession::kURLErrorUnknown;
  }
}

std::string schemeOf(const std::string& url) {
  size_t colon = url.find(':');
  std::string scheme = colon == std::string::npos ? "" : url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::tolower);
  return scheme;
}

urlsession::TransferEvent perform(uint64_t taskIdentifier, const urlsession::URLRequest& request,
                                  const std::string& bodyPath,
                                  std::chrono::milliseconds timeoutCap) {
  initialiseCurlOnce();
  urlsession::TransferEvent event;
  event.taskIdentifier = taskIdentifier;

  // Only the web's schemes, and a redirect never leaves the request's own.
  const std::string scheme = schemeOf(request.url);
  if (scheme != "http" && scheme != "https") {
    event.error = urlError(urlsession::kURLErrorUnsupportedURL);
    return event;
  }

  Body body;
  // O_TRUNC makes a transfer to an existing path start from an empty file.
  body.fd = ::open(bodyPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (body.fd < 0) {
    event.error = urlError(urlsession::kURLErrorCannotCreateFile);
    return event;
  }

  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.allHTTPHeaderFields) {
    // "Name;" is how libcurl sends a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    headers = curl_slist_append(headers, line.c_str());
  }
  // An empty Expect header stops libcurl from sending Expect: 100-continue with a request body.
  headers = curl_slist_append(headers, "Expect:");

  // Example: a timeoutInterval of 30.0 gives 30000 ms, and a cap of 10000 lowers that to 10000; a
  // zero or negative interval falls back to 60000 before the cap applies.
  long timeoutMs = std::lround(request.timeoutInterval * 1000);
  if (timeoutMs <= 0) timeoutMs = 60000;
  if (timeoutCap.count() > 0) timeoutMs = std::min<long>(timeoutMs, timeoutCap.count());

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects may use only the original request's scheme, so an https request never follows a
  // redirect to http.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, scheme.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 16L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // NOSIGNAL keeps libcurl from using signals for its timeouts, since several threads may transfer
  // at once.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (request.httpMethod == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else if (request.httpMethod != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.httpMethod.c_str());
  }
  // A POST always gets a body, even an empty one of size 0; the data is read from request.httpBody
  // during curl_easy_perform, which the request outlives.
  if (!request.httpBody.empty() || request.httpMethod == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.httpBody.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.httpBody.data());
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  // The effective URL belongs to the handle, so it is copied here before curl_easy_cleanup frees
  // it; without one, the request's URL is used.
  const std::string url = effective ? effective : request.url;
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // A failed close counts against the body file, just as a failed write does.
  const bool closed = ::close(body.fd) == 0;

  // A status is kept even on failure, e.g. when the server answered but the file could not be
  // written.
  if (status > 0) event.response = urlsession::URLResponse{url, static_cast<int>(status)};
  if (code == CURLE_OK && closed && !body.failed) {
    event.location = bodyPath;
    return event;
  }
  ::unlink(bodyPath.c_str());
  // When libcurl reports success but the close or a write failed, the error is CannotCreateFile.
  event.error =
      urlError(code == CURLE_OK ? urlsession::kURLErrorCannotCreateFile : errorCode(code));
  return event;
}

}  // namespace
}  // namespace transfers

// The module's exported entry (see curl_transfer.h): the only symbol it shows.
extern "C" __attribute__((visibility("default"))) urlsession::TransferEvent
transfers_performTransfer(uint64_t taskIdentifier, const urlsession::URLRequest& request,
                          const std::string& bodyPath, std::chrono::milliseconds timeoutCap) {
  // Forwards unchanged; the C linkage keeps the symbol named as kTransferModuleEntry, so the
  // lookup can find it.
  return transfers::perform(taskIdentifier, request, bodyPath, timeoutCap);
}

// The entry's type is checked against the one the loader calls through.
static_assert(std::is_same_v<decltype(&transfers_performTransfer), transfers::TransferModuleEntry>);
