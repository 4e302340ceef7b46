/*
 * Serves newline-delimited JSON requests over a Unix stream socket on the main queue, and offers a
 * blocking client for the other end. listen makes the socket's folder private, replaces only a
 * stale socket of the same user, binds and registers the listening descriptor with the queue.
 * Accepted connections from the same uid get a line buffer, and each complete line goes through
 * answerDeviceRequest, which checks it, finds the handler by op and hands it a DeviceReply. A
 * DeviceReply answers once: ok or fail clears its sink, and destroying it unanswered sends a
 * failure. Replies echo the request's id, which the client matches to skip stale answers.
 */
#include "uikit/device_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "device/device_environment.h"
#include "foundation/json.h"

namespace uikit {
namespace {

using foundation::Error;
using foundation::Json;
using foundation::Result;

std::optional<sockaddr_un> socketAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Rejects an empty path or one that, with its terminating NUL, does not fit sun_path (108 bytes
  // on Linux), so the copy below always brings the NUL along.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

std::string parentOf(const std::string& path) {
  // "sock" gives ".", "/sock" gives "/", and "/run/app/sock" gives "/run/app".
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The folder must be the user's own real directory, closed to everyone else.
std::optional<Error> secureFolder(const std::string& dir) {
  if (!device::makeDirectories(dir))
    return deviceChannelError::posix("cannot create " + dir, errno);
  struct stat st {};
  // lstat rather than stat, so a symlink standing where the folder should be is seen as a
  // non-directory and refused instead of followed.
  if (lstat(dir.c_str(), &st) != 0)
    return deviceChannelError::posix("cannot inspect " + dir, errno);
  if (!S_ISDIR(st.st_mode)) return deviceChannelError::failed(dir + " is not a directory");
  if (st.st_uid != geteuid()) return deviceChannelError::failed(dir + " belongs to another user");
  // Only the permission bits are compared; any other mode is narrowed to owner-only, so 0755
  // becomes 0700.
  if ((st.st_mode & 0777) != 0700 && chmod(dir.c_str(), 0700) != 0) {
    return deviceChannelError::posix("cannot restrict " + dir, errno);
  }
  return std::nullopt;
}

bool someoneServes(const sockaddr_un& addr) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A successful connect means a live server owns the path; any failed connect is taken to mean
  // the socket file is left over.
  bool live = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return live;
}

std::optional<ucred> peerCredentials(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // SO_PEERCRED reports the peer's pid and uid as of connect; when it fails the caller gets
  // nothing, which the callers treat as a refusal.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred;
}

bool sendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL makes a closed peer give an error instead of raising SIGPIPE. EINTR retries,
    // while a zero or failed send, including a send timeout, stops with false.
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool sendLine(int fd, const Json& message) { return sendAll(fd, encodeDeviceLine(message)); }

// How deeply the arrays and objects of a JSON text nest, read from the text itself so that
// nothing of a deep value is built and walked first.
size_t nestingDepth(std::string_view text) {
  // For {"a":[1,{}]} the depth reaches 3. Brackets inside strings do not count, a backslash skips
  // the next character so an escaped quote does not end the string, and a stray closer at depth 0
  // is ignored.
  size_t depth = 0;
  size_t deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::string encodeDeviceLine(const Json& message) {
  // Indent -1 keeps the whole value on one line with newlines in strings escaped, and the replace
  // handler substitutes invalid UTF-8 instead of throwing, so every message becomes exactly one
  // line.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

namespace deviceChannelError {

Error failed(std::string message) {
  return Error{kDeviceChannelErrorDomain, kDeviceChannelFailed, std::move(message)};
}

Error posix(const std::string& what, int err) {
  return foundation::posixError(kDeviceChannelErrorDomain, what, err);
}

}  // namespace deviceChannelError

// ---- DeviceReply ----

DeviceReply::~DeviceReply() {
  // A reply still holding its sink when destroyed was never answered; it reports a failure so the
  // client is not left waiting.
  if (sink_) fail("the app dropped this request without answering");
}

void DeviceReply::ok() { ok(Json::object()); }

void DeviceReply::ok(Json fields) {
  if (!sink_) return;
  // A non-object value is wrapped, so ok(5) sends ok true with value 5; an "ok" field already in
  // the object is overwritten.
  if (!fields.is_object()) fields = Json{{"value", std::move(fields)}};
  fields["ok"] = true;
  // The sink is taken out before it is called, so a second ok or fail, even one made from inside
  // the sink, finds none and does nothing.
  auto sink = std::move(sink_);
  // A moved-from std::function is valid but unspecified, so it is cleared explicitly.
  sink_ = nullptr;
  sink(std::move(fields));
}

void DeviceReply::fail(std::string message) {
  if (!sink_) return;
  // The same once-only hand-off as ok; the body carries ok false and the message under "error".
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(Json{{"ok", false}, {"error", std::move(message)}});
}

// ---- request lines ----

void DeviceRequestLines::append(std::string_view bytes) {
  // After a refusal all further bytes are dropped; the reader closes the connection.
  if (refused_) return;
  // Drop what was read before growing, so a long exchange keeps only its unread part.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<std::string> DeviceRequestLines::next() {
  if (refused_) return std::nullopt;
  auto newline = buffer_.find('\n', start_);
  // The pending line is measured even before its newline arrives, so an over-long line is refused
  // as soon as it exceeds the limit. With a limit of 4, unread "hello" without a newline is
  // refused; with "hi\nrest" the call returns "hi" and start_ moves past the newline.
  size_t length = (newline == std::string::npos ? buffer_.size() : newline) - start_;
  if (length > maxLineBytes_) {
    refused_ = true;
    buffer_.clear();
    start_ = 0;
    return std::nullopt;
  }
  // An incomplete line within the limit stays buffered for the next append.
  if (newline == std::string::npos) return std::nullopt;
  std::string line = buffer_.substr(start_, length);
  start_ = newline + 1;
  return line;
}

// ---- requests ----

void answerDeviceRequest(const DeviceChannelHandlers& handlers, std::string_view line,
                         DeviceReply::Sink sink) {
  auto parsed = foundation::parseJson(line);
  // Depth is measured on the raw text, whether or not parsing succeeded.
  const bool tooDeep = nestingDepth(line) > kMaxDeviceRequestDepth;
  Json requestId = nullptr;
  if (parsed.ok() && parsed->is_object()) {
    // Parsing and dropping a deep value are safe; copying one is not.
    auto id = parsed->find("id");
    // For a too-deep request only a primitive id is copied into the reply; a structured id becomes
    // null.
    if (id != parsed->end() && (!tooDeep || id->is_primitive())) requestId = *id;
  }
  // Every answer, including the failures below, carries the request's id, null when it is absent
  // or unusable, so the client can pair it with its request.
  DeviceReply reply([sink = std::move(sink), requestId](Json body) {
    body["id"] = requestId;
    sink(std::move(body));
  });
  // Each check returns after failing, so the reply is answered once and the handler is reached
  // only with a well-formed, shallow object.
  if (!parsed.ok() || !parsed->is_object()) {
    reply.fail("a request must be one JSON object");
    return;
  }
  if (tooDeep) {
    reply.fail("a request may nest at most " + std::to_string(kMaxDeviceRequestDepth) + " levels");
    return;
  }
  const Json& request = *parsed;
  auto op = request.find("op");
  if (op == request.end() || !op->is_string()) {
    reply.fail("a request needs an \"op\"");
    return;
  }
  // The handler gets the parsed request and owns the reply, so it may answer now or keep the reply
  // and answer later.
  const DeviceChannelHandler* handler = handlers.find(op->get<std::string>());
  if (!handler) {
    reply.fail("unknown op \"" + op->get<std::string>() + "\"");
    return;
  }
  (*handler)(request, std::move(reply));
}

// ---- server ----

struct DeviceChannelServer::Connection {
  int fd;
  DeviceRequestLines lines;
  // Turns false when the descriptor is closed, so replies that still reach this connection do not
  // write to a descriptor number that may already name another file.
  bool open = true;
};

Result<std::unique_ptr<DeviceChannelServer>> DeviceChannelServer::listen(
    const std::string& socketPath, MainQueue& queue, const DeviceChannelHandlers& handlers,
    foundation::LogSink& log, std::chrono::milliseconds replySendTimeout) {
  auto addr = socketAddress(socketPath);
  if (!addr)
    return deviceChannelError::failed("socket path is too long for a Unix socket: " + socketPath);
  // The folder is made private first, so the checks on the socket path below happen inside it.
  if (auto error = secureFolder(parentOf(socketPath))) return *error;

  struct stat st {};
  if (lstat(socketPath.c_str(), &st) == 0) {
    // Replace only a stale socket of our own; never follow or delete anything else.
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
      return deviceChannelError::failed("refusing to replace " + socketPath +
                                        ": not this user's socket");
    }
    // A live socket means another app process serves this device; it is left alone.
    if (someoneServes(*addr)) {
      return deviceChannelError::failed("another process already serves " + socketPath);
    }
    if (unlink(socketPath.c_str()) != 0)
      return deviceChannelError::posix("cannot remove stale " + socketPath, errno);
  }

  // Non-blocking, so acceptPending can drain waiting clients until accept reports none.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return deviceChannelError::posix("socket", errno);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    auto error = deviceChannelError::posix("cannot bind " + socketPath, errno);
    close(fd);
    return error;
  }
  // The folder already keeps others out; the mode says the same on the socket itself.
  if (chmod(socketPath.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
    auto error = deviceChannelError::posix("cannot listen on " + socketPath, errno);
    close(fd);
    // The bound socket file is removed again, so a failed start leaves no stale socket behind.
    unlink(socketPath.c_str());
    return error;
  }
  auto server = std::unique_ptr<DeviceChannelServer>(
      new DeviceChannelServer(socketPath, fd, queue, handlers, log, replySendTimeout));
  // The device and inode identify this socket file; the destructor unlinks the path only while it
  // still names this file, so a socket made at the same path by a newer server survives.
  if (lstat(socketPath.c_str(), &st) == 0) {
    server->device_ = st.st_dev;
    server->inode_ = st.st_ino;
  }
  return server;
}

DeviceChannelServer::DeviceChannelServer(std::string path, int listenFd, MainQueue& queue,
                                         const DeviceChannelHandlers& handlers,
                                         foundation::LogSink& log,
                                         std::chrono::milliseconds replySendTimeout)
    : path_(std::move(path)),
      listenFd_(listenFd),
      queue_(queue),
      handlers_(handlers),
      log_(log),
      replySendTimeout_(replySendTimeout) {
  // From here on the queue calls acceptPending whenever the listening socket is readable; the
  // callback captures this, so the destructor unwatches it.
  queue_.watchReadable(listenFd_, [this] { acceptPending(); });
}

DeviceChannelServer::~DeviceChannelServer() {
  // Each connection is marked closed before its descriptor is closed, so any reply a handler still
  // holds does nothing when it answers.
  for (auto& [fd, connection] : connections_) {
    queue_.unwatch(fd);
    connection->open = false;
    close(fd);
  }
  queue_.unwatch(listenFd_);
  close(listenFd_);
  // Remove the socket only if it is still the one this server made.
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
    unlink(path_.c_str());
  }
}

void DeviceChannelServer::acceptPending() {
  for (;;) {
    // One readiness event may stand for several waiting clients, so accept runs until it fails.
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN: nothing more to accept
    auto cred = peerCredentials(fd);
    // Only clients with this process's effective uid are served; unknown credentials count as a
    // refusal.
    if (!cred || cred->uid != geteuid()) {
      log_.writeLine("[UIKit] Refused a device-channel connection from uid " +
                     (cred ? std::to_string(cred->uid) : std::string("unknown")));
      close(fd);
      continue;
    }
    // A client that stops reading must not stall the app's main queue for long.
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(replySendTimeout_);
    // A 1500 ms timeout becomes 1 second and 500000 microseconds.
    timeval timeout{/*tv_sec=*/static_cast<time_t>(micros.count() / 1000000),
                    /*tv_usec=*/static_cast<suseconds_t>(micros.count() % 1000000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // The map owns the connection and the read callback holds a copy of it.
    auto connection = std::make_shared<Connection>(Connection{fd, DeviceRequestLines(), true});
    connections_[fd] = connection;
    // The accepted descriptor blocks on sends, bounded by the timeout above, while reads pass
    // MSG_DONTWAIT.
    queue_.watchReadable(fd, [this, connection] { readFrom(connection); });
  }
}

void DeviceChannelServer::closeConnection(int fd) {
  auto it = connections_.find(fd);
  // An unknown descriptor is ignored, so closing the same connection a second time does nothing.
  if (it == connections_.end()) return;
  it->second->open = false;
  queue_.unwatch(fd);
  close(fd);
  connections_.erase(it);
}

void DeviceChannelServer::readFrom(const std::shared_ptr<Connection>& connection) {
  char chunk[65536];
  ssize_t n = recv(connection->fd, chunk, sizeof chunk, MSG_DONTWAIT);
  // EAGAIN and EINTR mean no data yet; zero means the peer closed, and any other error ends the
  // connection too.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    closeConnection(connection->fd);
    return;
  }
  connection->lines.append({chunk, static_cast<size_t>(n)});
  // Lines are dispatched in order; if a failed reply closed the connection, the rest of the buffer
  // is dropped.
  while (auto line = connection->lines.next()) {
    dispatch(connection, *line);
    if (!connection->open) return;
  }
  // Checked after the loop, so complete lines that came before the over-long one are still
  // answered.
  if (connection->lines.refused()) {
    log_.writeLine("[UIKit] Closed a device-channel connection: request too long");
    closeConnection(connection->fd);
  }
}

void DeviceChannelServer::dispatch(const std::shared_ptr<Connection>& connection,
                                   const std::string& line) {
  // Only a weak pointer goes into the reply, so a handler that keeps its reply, as idle does, does
  // not keep a closed connection alive.
  std::weak_ptr<Connection> weak = connection;
  // An open connection means the server is still there: its destructor closes them all.
  answerDeviceRequest(handlers_, line, [this, weak](Json reply) {
    auto conn = weak.lock();
    if (!conn || !conn->open) return;  // the device went away; nobody waits for this answer
    if (sendLine(conn->fd, reply)) return;
    // Part of the line may have gone out: the connection cannot carry another reply.
    log_.writeLine("[UIKit] Closed a device-channel connection: a reply could not be sent");
    closeConnection(conn->fd);
  });
}

// ---- client ----

Result<std::unique_ptr<DeviceChannelClient>> DeviceChannelClient::connect(
    const std::string& socketPath, std::optional<pid_t> expectedPid) {
  auto addr = socketAddress(socketPath);
  if (!addr)
    return deviceChannelError::failed("socket path is too long for a Unix socket: " + socketPath);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return deviceChannelError::posix("socket", errno);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    auto error = deviceChannelError::posix("cannot connect to " + socketPath, errno);
    close(fd);
    return error;
  }
  // The server's uid must match this process's, and with expectedPid its pid as well, so the
  // client talks only to the app process the device started.
  auto cred = peerCredentials(fd);
  if (!cred || cred->uid != geteuid()) {
    close(fd);
    return deviceChannelError::failed(socketPath + " is served by another user");
  }
  if (expectedPid && cred->pid != *expectedPid) {
    close(fd);
    return deviceChannelError::failed(
        socketPath + " is served by process " + std::to_string(cred->pid) +
        ", not by the app this device started (" + std::to_string(*expectedPid) + ")");
  }
  return std::unique_ptr<DeviceChannelClient>(new DeviceChannelClient(fd));
}

DeviceChannelClient::~DeviceChannelClient() { close(fd_); }

Result<Json> DeviceChannelClient::request(Json request, std::chrono::milliseconds timeout) {
  // Ids grow per client, so a late reply to an earlier request that timed out is recognized and
  // skipped.
  int64_t id = nextId_++;
  // Any id already in the request is overwritten.
  request["id"] = id;
  if (!sendLine(fd_, request)) {
    return deviceChannelError::posix("cannot send to the app", errno);
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Buffered lines are read before waiting, since an earlier call may have left later replies in
    // the buffer.
    for (auto newline = buffer_.find('\n'); newline != std::string::npos;
         newline = buffer_.find('\n')) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      auto reply = foundation::parseJson(line);
      if (!reply.ok() || !reply->is_object())
        return deviceChannelError::failed("the app sent a broken reply");
      if (reply->value("id", Json(nullptr)) != Json(id)) continue;  // an older, abandoned reply
      // A reply lacking "ok" counts as a refusal; its error text, or a default one, becomes the
      // error.
      if (!reply->value("ok", false)) {
        return deviceChannelError::failed(
            reply->value("error", std::string("the app refused the request")));
      }
      return std::move(reply).value();
    }
    // The time left is computed again on each pass, so interrupted polls and skipped replies still
    // end at the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return deviceChannelError::failed("the app did not answer in time");
    pollfd pfd{fd_, POLLIN, 0};
    int ready = poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll timeout loops back to the deadline check, which then reports that the app did not
    // answer.
    if (ready <= 0) continue;
    char chunk[65536];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means the app closed its end before answering.
    if (n <= 0) return deviceChannelError::failed("the app closed the device channel");
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace uikit
