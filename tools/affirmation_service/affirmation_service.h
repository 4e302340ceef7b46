// The development affirmation service: the product's HTTP service as the widget extension
// speaks to it, on 127.0.0.1 only, for the demo and for tests.
//
// POST /api/widgets/get_affirmation checks X-API-KEY (401 when wrong or missing), expects a
// JSON object whose "locale", when present, is a string (400 otherwise), and answers
// {"text": ..., "color": ...} in es, en, pt or fr (anything else gets es), rotating through
// the colours "blush", "gold" and "sky". Tests steer it through /control/script (scripted
// answers: status, body, delay, body size, a connection dropped mid-body), read what it
// received through /control/requests, and clear both with /control/reset.
// The HTTP server answers on its own thread pool; every member is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace affirmation_service {

// One scripted answer; every member absent keeps what the service would have answered.
struct ScriptedAnswer {
  std::optional<int> status;
  std::optional<std::string> body;
  int64_t delayMs = 0;
  // The body is padded with spaces (or cut) to this many bytes; padding keeps JSON valid.
  std::optional<int64_t> bodyBytes;
  // The connection is closed after this many bytes of the body, with Content-Length
  // announcing the whole body.
  std::optional<int64_t> dropAfterBytes;
};

// Reads a /control/script body: a JSON array of answer objects. Returns an error message
// (empty on success) and appends the answers to `out`.
std::string parseScript(const std::string& text, std::deque<ScriptedAnswer>& out);

// The affirmation of the `index`-th answer in `locale` (es when not one of ours).
nlohmann::json affirmationFor(const std::string& locale, uint64_t index);

class Service {
 public:
  explicit Service(std::string apiKey);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds 127.0.0.1:port (0 picks a free port). Returns the port, or nullopt when taken.
  std::optional<int> bind(int port);
  // Serves until stop(); REQUIRED: bind() succeeded.
  bool listen();
  // Ends listen() and wakes answers that are still waiting out their delay.
  void stop();

 private:
  // The server and what it keeps (httplib's header stays in the service's own unit).
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace affirmation_service
