// URL requests and responses as a URL session takes and reports them, and the errors of the
// URL loading system (NSURLErrorDomain). Plain values; safe to copy between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/error.h"
#include "foundation/property_list.h"

namespace urlsession {

inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
enum URLErrorCode : int {
  kURLErrorUnknown = -1,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorCannotFindHost = -1003,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorHTTPTooManyRedirects = -1007,
  kURLErrorBadServerResponse = -1011,
  kURLErrorSecureConnectionFailed = -1200,
  kURLErrorServerCertificateUntrusted = -1202,
  kURLErrorCannotCreateFile = -3000,
};
// The error of `code` with the platform's description of it ("The request timed out.").
foundation::Error urlError(URLErrorCode code);
// The error of `code` described as `description`: what went wrong on the device's side.
foundation::Error urlError(URLErrorCode code, std::string description);

struct URLRequest {
  enum class CachePolicy { kUseProtocolCachePolicy };
  using Header = std::pair<std::string, std::string>;

  std::string url;
  CachePolicy cachePolicy = CachePolicy::kUseProtocolCachePolicy;
  double timeoutInterval = 60;  // seconds
  std::string httpMethod = "GET";
  std::vector<Header> allHTTPHeaderFields;
  foundation::Bytes httpBody;

  // Sets a header, replacing one of the same name (names compare without case).
  void setValue(std::string value, std::string_view field);
  std::optional<std::string> value(std::string_view field) const;
};

struct URLResponse {
  std::string url;
  std::optional<int> statusCode;  // present when the response is an HTTP response
};

// Whether `text` parses as a URL: not empty, only the characters a URL may hold, "%" only
// before two hexadecimal digits, and a scheme, when one is given, of a letter followed by
// letters, digits, "+", "-" or ".".
bool isValidURL(std::string_view text);

// Whether `value` can be sent as a header's value: a carriage return or a line feed would end
// the header there and start another, so a value holding one is never sent.
bool isValidHeaderValue(std::string_view value);
// The request's headers, checked before it is sent: fails naming the first header whose value
// is not valid (never the value, which may be a secret).
foundation::Result<void> checkHeaderValues(const URLRequest& request);

// "file:///tmp/x%20y": the URL text of a local file's absolute path.
std::string fileURLText(std::string_view path);

}  // namespace urlsession
