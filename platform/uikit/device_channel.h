// The device channel: how simdevice, playing the operating system, reaches a running app to
// open a URL, continue a user activity, call into the script side, wait until the app is idle
// or end it. It is a Unix-domain stream socket inside the device's container, in a folder only
// the owner may enter (0700), the socket itself 0600; every connection's peer must run as the
// same user (SO_PEERCRED), and the client checks that it reached the process it started.
//
// Requests and replies are one compact JSON object per line: {"id": N, "op": OP, ...} and
// {"id": N, "ok": true, ...} or {"id": N, "ok": false, "error": TEXT}. The server runs on the
// app's main queue (its handlers are called there); the client is a blocking helper for
// simdevice's single thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/error.h"
#include "foundation/json_fwd.h"
#include "foundation/log.h"
#include "uikit/main_queue.h"

namespace uikit {

inline constexpr const char* kDeviceChannelErrorDomain = "DeviceChannelErrorDomain";
// A refused or broken exchange; a failed system call is coded by its errno instead.
inline constexpr int kDeviceChannelFailed = 1;
namespace deviceChannelError {
foundation::Error failed(std::string message);
foundation::Error posix(const std::string& what, int err);
}  // namespace deviceChannelError
// A request line longer than this closes the connection: no legitimate request comes near it.
inline constexpr size_t kMaxDeviceRequestBytes = 16 * 1024 * 1024;
// A request nested deeper than this is refused: copying or writing a value that deep recurses
// once per level, and a few hundred thousand levels would end the app. Requests nest 3 deep.
inline constexpr size_t kMaxDeviceRequestDepth = 64;
// How long the app waits to hand one reply to a device that does not read it. A reply not
// written in full by then closes the connection: the main queue cannot stall on one device,
// and the device sees the channel closed instead of waiting for a reply that never comes or
// reading the rest of a cut one in front of the next.
inline constexpr std::chrono::milliseconds kDeviceReplySendTimeout{5000};

// Answers one request, once. Dropping a reply unanswered answers it with an error, so the
// device never waits forever for a handler that forgot.
class DeviceReply {
 public:
  using Sink = std::function<void(foundation::Json)>;
  explicit DeviceReply(Sink sink) : sink_(std::move(sink)) {}
  DeviceReply(DeviceReply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  DeviceReply& operator=(DeviceReply&& other) = delete;
  ~DeviceReply();

  // Adds "ok": true to `fields` (an object; none: {}) and sends it.
  void ok();
  void ok(foundation::Json fields);
  void fail(std::string message);

 private:
  Sink sink_;
};

// Splits the bytes a connection delivers into request lines, whatever pieces they arrive in. A
// line longer than `maxLineBytes`, complete or still arriving, refuses the connection: nothing
// from it on is a request.
class DeviceRequestLines {
 public:
  explicit DeviceRequestLines(size_t maxLineBytes = kMaxDeviceRequestBytes)
      : maxLineBytes_(maxLineBytes) {}

  void append(std::string_view bytes);
  // The next complete line (without its newline); nothing once refused.
  std::optional<std::string> next();
  bool refused() const { return refused_; }

 private:
  size_t maxLineBytes_;
  std::string buffer_;
  size_t start_ = 0;  // where the unread part of buffer_ begins
  bool refused_ = false;
};

using DeviceChannelHandler =
    std::function<void(const foundation::Json& request, DeviceReply reply)>;

class DeviceChannelHandlers {
 public:
  void add(std::string op, DeviceChannelHandler handler) {
    handlers_[std::move(op)] = std::move(handler);
  }
  const DeviceChannelHandler* find(const std::string& op) const {
    auto it = handlers_.find(op);
    return it == handlers_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, DeviceChannelHandler> handlers_;
};

// Decodes one request line and hands it to its handler. `sink` gets the reply once, with the
// request's "id" (null when it has none); a line that is not an object with a string "op",
// nests deeper than kMaxDeviceRequestDepth or names no handler is answered with an error at once.
void answerDeviceRequest(const DeviceChannelHandlers& handlers, std::string_view line,
                         DeviceReply::Sink sink);

// One message as the channel carries it: compact JSON on one line, ending with its newline.
std::string encodeDeviceLine(const foundation::Json& message);

class DeviceChannelServer {
 public:
  // Prepares the folder and the socket and starts accepting on `queue`. Fails when the path is
  // too long for a socket, when the folder or an existing file there is not the user's own,
  // or when another live process already serves the socket. `handlers` and `log` must outlive
  // the server.
  static foundation::Result<std::unique_ptr<DeviceChannelServer>> listen(
      const std::string& socketPath, MainQueue& queue, const DeviceChannelHandlers& handlers,
      foundation::LogSink& log,
      std::chrono::milliseconds replySendTimeout = kDeviceReplySendTimeout);

  ~DeviceChannelServer();  // stops accepting and removes the socket it created

  const std::string& path() const { return path_; }

 private:
  struct Connection;
  DeviceChannelServer(std::string path, int listenFd, MainQueue& queue,
                      const DeviceChannelHandlers& handlers, foundation::LogSink& log,
                      std::chrono::milliseconds replySendTimeout);
  void acceptPending();
  void readFrom(const std::shared_ptr<Connection>& connection);
  void dispatch(const std::shared_ptr<Connection>& connection, const std::string& line);
  void closeConnection(int fd);

  std::string path_;
  int listenFd_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  MainQueue& queue_;
  const DeviceChannelHandlers& handlers_;
  foundation::LogSink& log_;
  std::chrono::milliseconds replySendTimeout_;
  std::map<int, std::shared_ptr<Connection>> connections_;
};

class DeviceChannelClient {
 public:
  // Connects to the socket. The peer must run as this user, and be `expectedPid` when given.
  static foundation::Result<std::unique_ptr<DeviceChannelClient>> connect(
      const std::string& socketPath, std::optional<pid_t> expectedPid = std::nullopt);
  ~DeviceChannelClient();

  // Sends `request` (an object; "id" is added) and waits for its reply. An "ok": false reply,
  // a closed connection or the timeout is an Error whose description says which.
  foundation::Result<foundation::Json> request(foundation::Json request,
                                               std::chrono::milliseconds timeout);

 private:
  explicit DeviceChannelClient(int fd) : fd_(fd) {}
  int fd_;
  int64_t nextId_ = 1;
  std::string buffer_;
};

}  // namespace uikit
