/*
 * Loopback HTTP double of the affirmation endpoint, with control routes that let a test steer and
 * inspect it. `/control/script` queues scripted answers that override status, body, delay, size or
 * truncation; each request to the affirmation path consumes one, oldest first. Every non-control
 * request is recorded for `/control/requests`, and `/control/reset` clears the queue, the record
 * and the rotation counter. `Service` forwards to `Impl`: call `bind`, then `listen`, which blocks
 * until `stop` is called from another thread. `mutex_` guards all state shared between handler
 * threads.
 */
#include "affirmation_service.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

namespace affirmation_service {
namespace {

using Json = nlohmann::json;

constexpr const char* kAffirmationPath = "/api/widgets/get_affirmation";
constexpr const char* kJsonType = "application/json";
// Colour names cycled by the answer index.
constexpr std::array<const char*, 3> kColors = {"blush", "gold", "sky"};
// Large enough for any script a test writes; the extension's own request is a few hundred bytes.
constexpr size_t kMaxRequestBytes = size_t{16} << 20;
// 2^30 bytes, the upper bound for `bodyBytes` and `dropAfterBytes` quoted in the error messages.
constexpr int64_t kMaxBodyBytes = int64_t{1} << 30;
// Largest piece handed to the sink in a single write.
constexpr size_t kChunkBytes = size_t{64} << 10;

struct Locale {
  const char* code;
  std::array<const char*, 4> texts;
};

// Texts are looked up by an exact lower-cased code. The first entry, "es", is the fallback for any
// other code.
constexpr std::array<Locale, 4> kLocales = {{
    {"es",
     {"Hoy eliges la calma, paso a paso.", "Mereces el mismo cuidado que das a los demás.",
      "Respira: este momento también pasará.", "Cada pequeño avance cuenta."}},
    {"en",
     {"Today you choose calm, one step at a time.", "You deserve the care you give to others.",
      "Breathe: this moment will pass too.", "Every small step counts."}},
    {"pt",
     {"Hoje você escolhe a calma, passo a passo.", "Você merece o mesmo cuidado que dá aos outros.",
      "Respire: este momento também vai passar.", "Cada pequeno passo conta."}},
    {"fr",
     {"Aujourd'hui, tu choisis le calme, pas à pas.",
      "Tu mérites le soin que tu donnes aux autres.", "Respire : ce moment passera aussi.",
      "Chaque petit pas compte."}},
}};

// httplib adds the peer's and its own address to the request headers; they were not sent.
bool addedByServer(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

// Compares in time independent of where the keys differ.
bool sameKey(const std::string& given, const std::string& expected) {
  // Keys of different length fail at once; equal lengths are always compared to the last byte.
  if (given.size() != expected.size()) return false;
  // OR of the XORs: any differing byte leaves a bit set.
  unsigned char diff = 0;
  for (size_t i = 0; i < given.size(); ++i) {
    diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return diff == 0;
}

std::string dumpJson(const Json& value) {
  // Compact output with non-ASCII kept as is. Invalid UTF-8 is replaced rather than thrown on.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void answerJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(dumpJson(body), kJsonType);
}

// Reads an optional integer member within [low, high]; false when present and not one.
bool readInteger(const Json& object, const char* name, int64_t low, int64_t high,
                 std::optional<int64_t>& out) {
  // An absent member is accepted, and `out` is left untouched.
  auto it = object.find(name);
  if (it == object.end()) return true;
  if (!it->is_number_integer()) return false;
  // Unsigned values above `INT64_MAX` are clamped so the range check refuses them instead of
  // letting them wrap negative. For example, 2^64 - 1 becomes `INT64_MAX`, which is above any
  // `high`.
  int64_t value = it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX)
                      ? INT64_MAX
                      : it->get<int64_t>();
  if (value < low || value > high) return false;
  out = value;
  return true;
}

}  // namespace

// Returns an empty string on success and an error message otherwise. `out` is extended only when
// every item is valid, so a bad item queues nothing. Text that is not JSON parses to a discarded
// value and fails the array check; an empty array succeeds and queues nothing.
std::string parseScript(const std::string& text, std::deque<ScriptedAnswer>& out) {
  Json script = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!script.is_array()) return "the script must be a JSON array of answers";
  std::deque<ScriptedAnswer> answers;
  for (const Json& item : script) {
    if (!item.is_object()) return "each answer must be a JSON object";
    ScriptedAnswer answer;
    // Status and delay go through locals; the two byte counts are read straight into the answer.
    std::optional<int64_t> status, delay;
    if (!readInteger(item, "status", 100, 999, status)) return "\"status\" must be 100 to 999";
    if (!readInteger(item, "delayMs", 0, 3'600'000, delay)) {
      return "\"delayMs\" must be 0 to 3600000";
    }
    if (!readInteger(item, "bodyBytes", 0, kMaxBodyBytes, answer.bodyBytes)) {
      return "\"bodyBytes\" must be 0 to 1073741824";
    }
    if (!readInteger(item, "dropAfterBytes", 0, kMaxBodyBytes, answer.dropAfterBytes)) {
      return "\"dropAfterBytes\" must be 0 to 1073741824";
    }
    if (auto body = item.find("body"); body != item.end()) {
      if (!body->is_string()) return "\"body\" must be a string";
      answer.body = body->get<std::string>();
    }
    // A missing status stays unset, so the computed status is used later.
    if (status) answer.status = static_cast<int>(*status);
    answer.delayMs = delay.value_or(0);
    answers.push_back(std::move(answer));
  }
  out.insert(out.end(), answers.begin(), answers.end());
  return {};
}

// For example, index 5 picks `texts[1]` and `kColors[2]` ("sky"). A code with a region such as
// "es_MX" matches no entry and gets the fallback.
Json affirmationFor(const std::string& locale, uint64_t index) {
  std::string code = locale;
  std::transform(code.begin(), code.end(), code.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const Locale* chosen = &kLocales[0];
  for (const Locale& l : kLocales) {
    if (code == l.code) chosen = &l;
  }
  return {{"text", chosen->texts[index % chosen->texts.size()]},
          {"color", kColors[index % kColors.size()]}};
}

// Owns the `httplib` server and all state the handler threads share.
class Service::Impl {
 public:
  explicit Impl(std::string apiKey);
  std::optional<int> bind(int port);
  bool listen();
  void stop();

 private:
  void record(const httplib::Request& req);
  void answerAffirmation(const httplib::Request& req, httplib::Response& res);
  // Sleeps up to `ms`; returns early when the service stops.
  void waitFor(int64_t ms);

  const std::string apiKey_;
  httplib::Server server_;

  std::mutex mutex_;
  std::condition_variable stopped_;
  // Set once by `stop`; nothing clears it, reset included.
  bool stopping_ = false;
  std::deque<ScriptedAnswer> script_;
  nlohmann::json requests_ = nlohmann::json::array();
  // Counts affirmation requests that passed the key and body checks; this drives the text and
  // colour rotation.
  uint64_t answered_ = 0;
};

Service::Service(std::string apiKey) : impl_(std::make_unique<Impl>(std::move(apiKey))) {}
Service::~Service() = default;
std::optional<int> Service::bind(int port) { return impl_->bind(port); }
bool Service::listen() { return impl_->listen(); }
void Service::stop() { impl_->stop(); }

Service::Impl::Impl(std::string apiKey) : apiKey_(std::move(apiKey)) {
  // Requests above 16 MiB are refused before any handler runs.
  server_.set_payload_max_length(kMaxRequestBytes);
  // httplib also sets SO_REUSEPORT, which would let a second service share the port and take
  // half of the requests; a taken port must fail instead.
  server_.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The request is recorded before it is answered, so even rejected ones show up in
  // `/control/requests`.
  server_.Post(kAffirmationPath, [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    answerAffirmation(req, res);
  });
  server_.Post("/control/script", [this](const httplib::Request& req, httplib::Response& res) {
    std::deque<ScriptedAnswer> answers;
    // Parsing happens outside the lock. On an error the queue is left unchanged and the reply is
    // 400.
    if (std::string error = parseScript(req.body, answers); !error.empty()) {
      answerJson(res, 400, {{"error", error}});
      return;
    }
    std::lock_guard lock(mutex_);
    script_.insert(script_.end(), answers.begin(), answers.end());
    // Replies with the queue's total length after appending.
    answerJson(res, 200, {{"queued", script_.size()}});
  });
  server_.Get("/control/requests", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    answerJson(res, 200, requests_);
  });
  server_.Post("/control/reset", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    script_.clear();
    requests_ = Json::array();
    answered_ = 0;
    answerJson(res, 200, Json::object());
  });
  // Requests to any other path are kept too, so that a test sees a wrongly joined URL.
  auto unknown = [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    answerJson(res, 404, {{"error", "no such endpoint"}});
  };
  // The negative lookahead matches every path that does not start with `/control/`.
  constexpr const char* kAnyPath = R"(/(?!control/).*)";
  server_.Get(kAnyPath, unknown);
  server_.Post(kAnyPath, unknown);
  server_.Put(kAnyPath, unknown);
  server_.Patch(kAnyPath, unknown);
  server_.Delete(kAnyPath, unknown);
  server_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    // Method, path and status only: headers carry the API key.
    std::fprintf(stderr, "[affirmation_service] %s %s %d\n", req.method.c_str(), req.path.c_str(),
                 res.status);
  });
}

std::optional<int> Service::Impl::bind(int port) {
  if (port == 0) {
    // Port 0 lets the system pick a loopback port, which is returned. A failure gives nullopt.
    int bound = server_.bind_to_any_port("127.0.0.1");
    return bound > 0 ? std::optional<int>(bound) : std::nullopt;
  }
  return server_.bind_to_port("127.0.0.1", port) ? std::optional<int>(port) : std::nullopt;
}

// Blocks serving requests until `stop` is called.
bool Service::Impl::listen() { return server_.listen_after_bind(); }

// The flag is set under the lock before notifying, so a handler in `waitFor` either sees it before
// waiting or is woken by the notify.
void Service::Impl::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  server_.stop();
}

void Service::Impl::waitFor(int64_t ms) {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wake-ups and a `stop` that came before the wait began.
  stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

// Repeated header names are joined with ", " into one value.
void Service::Impl::record(const httplib::Request& req) {
  Json headers = Json::object();
  for (const auto& [name, value] : req.headers) {
    if (addedByServer(name)) continue;
    auto it = headers.find(name);
    if (it == headers.end()) {
      headers[name] = value;
    } else {
      *it = it->get<std::string>() + ", " + value;
    }
  }
  Json entry = {{"method", req.method},
                {"path", req.path},
                {"headers", std::move(headers)},
                {"body", req.body}};
  // Bodies need not be UTF-8; store them the way they will be printed.
  entry = Json::parse(dumpJson(entry));
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(entry));
}

void Service::Impl::answerAffirmation(const httplib::Request& req, httplib::Response& res) {
  // A scripted answer is taken before any check, so even a rejected request consumes one.
  ScriptedAnswer answer;
  uint64_t index = 0;
  {
    std::lock_guard lock(mutex_);
    if (!script_.empty()) {
      answer = std::move(script_.front());
      script_.pop_front();
    }
  }

  int status = 200;
  std::string body;
  Json request = Json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  auto locale = request.is_object() ? request.find("locale") : request.end();
  // The key is checked first: a missing or wrong key gives 401 whatever the body holds.
  if (!req.has_header("X-API-KEY") || !sameKey(req.get_header_value("X-API-KEY"), apiKey_)) {
    status = 401;
    body = dumpJson({{"error", "missing or wrong X-API-KEY"}});
  } else if (!request.is_object() || (locale != request.end() && !locale->is_string())) {
    status = 400;
    body = dumpJson({{"error", "the body must be a JSON object with a string \"locale\""}});
  } else {
    {
      std::lock_guard lock(mutex_);
      // Only accepted requests advance the rotation.
      index = answered_++;
    }
    std::string code = locale != request.end() ? locale->get<std::string>() : "es";
    body = dumpJson(affirmationFor(code, index));
  }

  // The delay runs after the answer is computed, and `stop` cuts it short.
  if (answer.delayMs > 0) waitFor(answer.delayMs);
  res.status = answer.status.value_or(status);
  // A scripted body replaces even an error body.
  if (answer.body) body = *answer.body;
  // A huge body is padded on the fly rather than held in memory.
  size_t total = body.size();
  if (answer.bodyBytes) {
    total = static_cast<size_t>(*answer.bodyBytes);
    // A `bodyBytes` below the body's size truncates it; a larger one is padded with spaces by the
    // provider below.
    if (total < body.size()) body.resize(total);
  }
  size_t sendBytes = total;
  if (answer.dropAfterBytes)
    sendBytes = std::min(total, static_cast<size_t>(*answer.dropAfterBytes));
  // With no padding and no early cut, the body is sent whole.
  if (sendBytes == body.size() && total == body.size()) {
    res.set_content(body, kJsonType);
    return;
  }
  // Content-Length promises `total` bytes; when fewer are sent the connection ends after them.
  res.set_content_provider(
      total, kJsonType,
      [body = std::move(body), sendBytes](size_t offset, size_t length, httplib::DataSink& sink) {
        if (offset >= sendBytes) return false;
        size_t n = std::min({length, sendBytes - offset, kChunkBytes});
        std::string chunk(n, ' ');
        if (offset < body.size())
          body.copy(chunk.data(), std::min(n, body.size() - offset), offset);
        return sink.write(chunk.data(), chunk.size());
      });
}

}  // namespace affirmation_service
