// Bytes on a connection of the app's device channel, arriving in pieces: the channel's own line
// framing and request decoding, answered by the handlers UIKit adds ("open", "continue",
// "idle", "quit", "clock") and by the decoding of a script "call" (its call is not made: the
// bridge fuzzers run the script side, at a fraction of this speed).
//
// Every line gets one reply, {"id": ID, "ok": true, ...} or {"id": ID, "ok": false, "error":
// TEXT}, with the request's id, that goes out as one line and reads back; unless the device
// hears no more because the connection was refused (a line too long) or the app quit.
// The first byte also picks the sizes of the pieces, so one request may arrive cut anywhere.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_clock.h"
#include "foundation/clock.h"
#include "foundation/json.h"
#include "fuzz_check.h"
#include "scripthost/script_call_driver.h"
#include "support/fake_user_defaults.h"
#include "uikit/application.h"
#include "uikit/application_main.h"
#include "uikit/device_channel.h"

namespace {

using foundation::Json;

// Short lines keep the refusal of a long one within the fuzzer's reach.
constexpr size_t kMaxLineBytes = 1024;

class LinkDelegate final : public uikit::UIApplicationDelegate {
 public:
  bool didFinishLaunchingWithOptions(uikit::UIApplication&,
                                     const std::optional<uikit::LaunchOptions>&) override {
    return true;
  }
  bool openURL(uikit::UIApplication&, const std::string& url,
               const uikit::OpenURLOptions&) override {
    return url.rfind("calmoraapp://", 0) == 0;
  }
  bool continueUserActivity(uikit::UIApplication&, const uikit::UserActivity& activity,
                            uikit::RestorationHandler) override {
    return activity.webpageURL.has_value();
  }
};

// One running app with a fresh queue, as each connection of the device would meet it.
struct App {
  App() {
    uikit::addApplicationRequestHandlers(application, delegate);
    uikit::addDeviceClockHandler(application, deviceClock);
    application.deviceChannelHandlers().add(
        "call", [](const Json& request, uikit::DeviceReply reply) {
          auto call = scripthost::ScriptCall::fromDeviceRequest(request);
          if (!call.ok()) return reply.fail(call.error().localizedDescription);
          reply.ok({{"module", call->module},
                    {"method", call->method},
                    {"args", call->argumentExpressions}});
        });
  }
  foundation::FixedClock realClock{foundation::Date{1741204800}};
  // The app's queue counts with the device's clock, which the "clock" request moves.
  device::DeviceClock deviceClock{device::DeviceClockSetting::frozen(foundation::Date{1741204800}),
                                  realClock};
  fuzzing::NullLogSink log;
  uikit::MainQueue queue{deviceClock};
  testsupport::FakeSuiteOpener stores;
  uikit::UIApplication application{
      uikit::ApplicationServices{log, log, queue, deviceClock, stores, "/nonexistent/app.app"}};
  LinkDelegate delegate;
};

struct Exchange {
  struct Request {
    Json id;
    int replies = 0;
  };
  std::vector<Request> requests;
  bool open = true;  // the device still reads this connection
};

// The request's id, when the line is an object that has one.
Json requestId(std::string_view line) {
  auto parsed = foundation::parseJson(line);
  if (!parsed.ok() || !parsed->is_object()) return nullptr;
  return parsed->value("id", Json(nullptr));
}

void checkReply(Exchange::Request& request, const Json& reply) {
  FUZZ_CHECK(request.replies == 0);
  ++request.replies;
  FUZZ_CHECK(reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean());
  if (reply["ok"] == false) FUZZ_CHECK(reply.contains("error") && reply["error"].is_string());
  // A request too deep to copy is answered without its id, unless the id itself is plain.
  const bool tooDeep =
      reply["ok"] == false && reply["error"] == "a request may nest at most " +
                                                    std::to_string(uikit::kMaxDeviceRequestDepth) +
                                                    " levels";
  FUZZ_CHECK(reply.contains("id"));
  FUZZ_CHECK(reply["id"] == (tooDeep && !request.id.is_primitive() ? Json(nullptr) : request.id));
  std::string wire = uikit::encodeDeviceLine(reply);
  FUZZ_CHECK(!wire.empty() && wire.back() == '\n');
  FUZZ_CHECK(wire.find('\n') == wire.size() - 1);
  auto read = foundation::parseJson(std::string_view(wire).substr(0, wire.size() - 1));
  FUZZ_CHECK(read.ok() && read->is_object() && (*read)["ok"] == reply["ok"]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto exchange = std::make_shared<Exchange>();
  {
    App app;
    uikit::DeviceRequestLines lines(kMaxLineBytes);
    uint32_t pieces = data[0];
    bool quit = false;
    while (!input.empty() && !quit && !lines.refused()) {
      pieces = pieces * 1103515245u + 12345u;
      size_t piece = std::min<size_t>(input.size(), 1 + (pieces >> 16) % 97);
      lines.append(input.substr(0, piece));
      input.remove_prefix(piece);
      // As the server does: every complete line of what arrived, then the app's queue.
      while (auto line = lines.next()) {
        size_t index = exchange->requests.size();
        exchange->requests.push_back({requestId(*line)});
        std::weak_ptr<Exchange> weak = exchange;
        uikit::answerDeviceRequest(app.application.deviceChannelHandlers(), *line,
                                   [weak, index](Json reply) {
                                     auto seen = weak.lock();
                                     if (!seen || !seen->open) return;
                                     checkReply(seen->requests[index], reply);
                                   });
      }
      app.queue.runUntilIdle();
      quit = app.queue.stopRequested();
    }
    // Unless the app quit or refused the connection, nothing is left unanswered.
    if (!quit && !lines.refused()) {
      for (const auto& request : exchange->requests) FUZZ_CHECK(request.replies == 1);
    }
    exchange->open = false;  // replies dropped with the app go to a closed connection
  }
  return 0;
}
