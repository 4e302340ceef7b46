/*
 * Builds URL errors from a fixed table of descriptions, looks up request headers by name without
 * regard to case, and checks a request's syntax before it is sent: URL characters, percent escapes
 * and scheme, and header values free of line breaks. fileURLText makes a file URL by
 * percent-encoding every byte outside a fixed set.
 */
#include "urlsession/url_request.h"

#include <strings.h>

#include <array>
#include <cctype>
#include <cstdio>

namespace urlsession {
namespace {

struct Description {
  URLErrorCode code;
  const char* text;
};
// urlError looks codes up here, and the first entry's text also serves any code that is not
// listed.
constexpr std::array<Description, 12> kDescriptions = {{
    {kURLErrorUnknown, "An unknown error occurred."},
    {kURLErrorBadURL, "unsupported URL"},
    {kURLErrorTimedOut, "The request timed out."},
    {kURLErrorUnsupportedURL, "unsupported URL"},
    {kURLErrorCannotFindHost, "A server with the specified hostname could not be found."},
    {kURLErrorCannotConnectToHost, "Could not connect to the server."},
    {kURLErrorNetworkConnectionLost, "The network connection was lost."},
    {kURLErrorHTTPTooManyRedirects, "too many HTTP redirects"},
    {kURLErrorBadServerResponse, "The server responded with an unsupported response."},
    {kURLErrorSecureConnectionFailed,
     "An SSL error has occurred and a secure connection to the server cannot be made."},
    {kURLErrorServerCertificateUntrusted, "The certificate for this server is invalid."},
    {kURLErrorCannotCreateFile, "The file could not be created."},
}};

bool sameName(std::string_view a, std::string_view b) {
  // The lengths are compared first so strncasecmp compares the whole names, ignoring letter case.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Unreserved, reserved and "%" (checked apart): what RFC 3986 lets a URL hold.
bool isURLCharacter(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  // "%" is let through here, and isValidURL checks the two hexadecimal digits after it.
  static constexpr std::string_view kOthers = "-._~:/?#[]@!$&'()*+,;=%";
  return kOthers.find(c) != std::string_view::npos;
}

}  // namespace

foundation::Error urlError(URLErrorCode code) {
  for (const Description& d : kDescriptions) {
    if (d.code == code) return foundation::Error{kURLErrorDomain, code, d.text};
  }
  return foundation::Error{kURLErrorDomain, code, kDescriptions[0].text};
}

foundation::Error urlError(URLErrorCode code, std::string description) {
  return foundation::Error{kURLErrorDomain, code, std::move(description)};
}

void URLRequest::setValue(std::string value, std::string_view field) {
  // Only the first header whose name matches is replaced, and a new header keeps the field's
  // spelling as given.
  for (Header& header : allHTTPHeaderFields) {
    if (sameName(header.first, field)) {
      header.second = std::move(value);
      return;
    }
  }
  allHTTPHeaderFields.emplace_back(std::string(field), std::move(value));
}

std::optional<std::string> URLRequest::value(std::string_view field) const {
  for (const Header& header : allHTTPHeaderFields) {
    if (sameName(header.first, field)) return header.second;
  }
  return std::nullopt;
}

bool isValidURL(std::string_view text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!isURLCharacter(text[i])) return false;
    // Both digits must lie inside the text: "%20" passes, while a trailing "%2" or "%" fails.
    if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
      return false;
    }
  }
  // A colon before any "/", "?" or "#" ends a scheme, which must be well formed.
  size_t colon = text.find(':');
  size_t delimiter = text.find_first_of("/?#");
  if (colon == std::string_view::npos || (delimiter != std::string_view::npos && delimiter < colon))
    return true;
  if (colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  }
  return true;
}

bool isValidHeaderValue(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos;
}

foundation::Result<void> checkHeaderValues(const URLRequest& request) {
  for (const auto& [name, value] : request.allHTTPHeaderFields) {
    if (!isValidHeaderValue(value)) {
      return urlError(kURLErrorBadURL,
                      "the value of the header " + name + " holds a carriage return or line feed");
    }
  }
  return {};
}

std::string fileURLText(std::string_view path) {
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) !=
                               std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      // Each other byte becomes "%" and two uppercase hex digits, so a space becomes %20; the four
      // bytes hold those three characters and the terminating zero.
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace urlsession
