/*
 * Settles which simdevice process owns a container and carries commands to it. Ownership is an
 * exclusive flock on Device/owner.lock; its holder writes Device/owner.json with pid, command,
 * page and channel, and removes that file on release. Other processes test the lock with a
 * non-blocking shared flock before they read the file. The owner serves a Unix socket under Run on
 * its own thread, taking one JSON object per line and sending back one reply line per connection.
 * askOwner is the client side: it turns every failure into a reply with status 1 instead of an
 * error.
 */
#include "container_owner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "foundation/file_system.h"
#include "foundation/json.h"
#include "foundation/state_file.h"

namespace simdevice {
namespace {

using foundation::Json;

// The longest text readLine buffers without a newline before giving up (1 MiB).
constexpr size_t kMaxLineBytes = 1 << 20;
constexpr int kReplyTimeoutMs = 10 * 60 * 1000;  // a long jump of the clock runs many timelines

std::string lockPath(const device::ContainerLayout& layout) {
  return layout.root + "/Device/owner.lock";
}
std::string ownerFile(const device::ContainerLayout& layout) {
  return layout.root + "/Device/owner.json";
}

bool sendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE; partial sends
    // continue from `done`.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte send also counts as failure, so the loop cannot spin.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// One line from `fd`, waiting at most `timeoutMs` for each piece; nothing on a closed, silent
// or overlong peer.
std::optional<std::string> readLine(int fd, int timeoutMs) {
  std::string line;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The timeout covers each wait for data, not the whole line, so a slow but steady peer can
    // take longer in total.
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    line.append(chunk, static_cast<size_t>(n));
    // Bytes after the first newline are dropped: one request or reply per connection.
    if (const size_t nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
    // Checked only while no newline has arrived, so a line that ends within its last 4096-byte
    // chunk may run a little past the limit.
    if (line.size() > kMaxLineBytes) return std::nullopt;
  }
}

sockaddr_un addressOf(const std::string& path, bool& fits) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so the terminating NUL also fits; the memcpy copies size() + 1 bytes.
  fits = path.size() < sizeof address.sun_path;
  if (fits) std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// An owner that holds the lock but has not written its file yet (or let go just now): as far
// as anyone can tell, a page starting.
ContainerOwner ownerStillStarting() {
  ContainerOwner owner;
  // Only the command is set; the other fields keep ContainerOwner's defaults.
  owner.command = "serve";
  return owner;
}

}  // namespace

std::string ContainerOwner::describe() const {
  // E.g. command "serve", pid 42 and no page give "`simdevice serve` (pid 42)".
  std::string text = "`simdevice " + command + "` (pid " + std::to_string(pid);
  if (!page.empty()) text += ", " + page;
  return text + ")";
}

std::string commandChannelPath(const device::ContainerLayout& layout) {
  return layout.root + "/Run/simdevice.sock";
}

foundation::Result<ContainerOwner> parseOwnerFile(std::string_view text,
                                                  const device::ContainerLayout& layout) {
  auto json = foundation::parseStateObject(text);
  if (!json) return json.error();
  foundation::JsonReader owner(*json);
  // Only pid is required, and it must lie between 1 and INT_MAX.
  owner.require("pid");
  ContainerOwner found;
  found.pid = static_cast<pid_t>(owner.integer("pid", 0, 1, INT_MAX));
  found.command = owner.string("command");
  found.page = owner.string("page");
  found.channel = owner.string("channel");
  // Commands are handed to this container's own channel, never to a socket the file names.
  if (owner.ok() && !found.channel.empty() && found.channel != commandChannelPath(layout)) {
    owner.fail("channel", "not this container's command channel " + commandChannelPath(layout));
  }
  if (auto problem = owner.problem()) return foundation::cocoaError::readCorrupt(*problem);
  if (found.command.empty()) found.command = "serve";  // it is still starting
  return found;
}

foundation::Result<std::optional<ContainerOwner>> ownerOf(const device::ContainerLayout& layout) {
  const int fd = ::open(lockPath(layout).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::optional<ContainerOwner>();  // never owned
  // A non-blocking shared lock succeeds only while nobody holds the exclusive one, so success
  // means there is no owner.
  const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  ::close(fd);  // also lets go of the shared lock
  if (free) return std::optional<ContainerOwner>();
  const std::string path = ownerFile(layout);
  // A read error is returned as such; an absent file comes back as an empty optional.
  auto text = foundation::readStateFile(path);
  if (!text) return text.error();
  // No file yet: the owner is still starting.
  if (!*text) {
    return std::optional<ContainerOwner>(ownerStillStarting());
  }
  auto owner = parseOwnerFile(**text, layout);
  // A file that is present but unparsable is reported as damaged, with advice to stop its owner,
  // instead of being taken for no owner.
  if (!owner) {
    return foundation::damagedStateFile("the owner file of the running device", path,
                                        owner.error().localizedDescription,
                                        "stop the simdevice that runs this container");
  }
  return std::optional<ContainerOwner>(std::move(owner).value());
}

std::unique_ptr<OwnerLock> OwnerLock::take(const device::ContainerLayout& layout,
                                           const std::string& command,
                                           std::optional<ContainerOwner>& heldBy) {
  // Cleared first, so it is set only when another process holds the lock.
  heldBy.reset();
  const int fd = ::open(lockPath(layout).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // nullptr with heldBy empty means the lock file could not be opened, not that someone owns it.
  if (fd < 0) return nullptr;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    // The device that holds it was checked as this command started; a problem with its owner
    // file now is its own to report.
    auto owner = ownerOf(layout);
    if (owner) heldBy = *owner;
    // An error from ownerOf, or a lock released just now, still yields an owner: the starting
    // placeholder.
    if (!heldBy) heldBy = ownerStillStarting();
    return nullptr;
  }
  // The exclusive flock stays held through fd_ for the OwnerLock's lifetime.
  std::unique_ptr<OwnerLock> lock(new OwnerLock(layout, command, fd));
  // The lock alone already keeps other writers out; the file only tells them who holds it.
  foundation::ignoreResult(lock->announce("", ""), "the owner is told by the lock");
  return lock;
}

foundation::Result<void> OwnerLock::announce(const std::string& page,
                                             const std::string& channel) {
  // Each call replaces the whole file with one JSON line naming this process.
  const Json owner{{"pid", static_cast<int>(::getpid())},
                   {"command", command_},
                   {"page", page},
                   {"channel", channel}};
  return foundation::FileSystem::real().replace(ownerFile(layout_), owner.dump() + "\n");
}

// Unlinking before closing: a reader in the gap sees the lock held but no file, which ownerOf
// reports as an owner still starting.
OwnerLock::~OwnerLock() {
  ::unlink(ownerFile(layout_).c_str());
  ::close(fd_);
}

std::unique_ptr<CommandChannelServer> CommandChannelServer::listen(const std::string& socketPath,
                                                                   Handler handle,
                                                                   std::string& problem) {
  bool fits = false;
  const sockaddr_un address = addressOf(socketPath, fits);
  if (!fits) {
    problem = "the container's path is too long for its command channel: " + socketPath;
    return nullptr;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    problem = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  // Only the owner lock's holder gets here: a socket left by an owner that died is stale.
  ::unlink(socketPath.c_str());
  // Mask 0177 leaves the socket file readable and writable by its owner only while bind creates
  // it; the old mask is restored right after.
  const mode_t mask = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(mask);
  // Requests are served one connection at a time by serve(); up to 8 may wait in the backlog.
  if (bound != 0 || ::listen(fd, 8) != 0) {
    problem = "cannot listen on " + socketPath + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<CommandChannelServer>(
      new CommandChannelServer(fd, socketPath, std::move(handle)));
}

CommandChannelServer::CommandChannelServer(int fd, std::string path, Handler handle)
    : fd_(fd), path_(std::move(path)), handle_(std::move(handle)) {
  // Started after fd_, path_ and handle_ are set, since serve() uses all three.
  thread_ = std::thread([this] { serve(); });
}

CommandChannelServer::~CommandChannelServer() {
  // serve() sees stopping_ after its current poll at the latest, which waits at most 200 ms; only
  // then can join return.
  stopping_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  thread_.join();
  ::close(fd_);
  ::unlink(path_.c_str());
}

void CommandChannelServer::serve() {
  while (!stopping_) {
    pollfd p{fd_, POLLIN, 0};
    // Timeouts and poll errors just loop again, so the 200 ms bounds how long stopping_ goes
    // unseen.
    if (::poll(&p, 1, 200) <= 0) continue;
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Only processes of the user who runs the device.
    ucred peer{};
    socklen_t size = sizeof peer;
    // SO_PEERCRED gives the connecting process's credentials; a peer of another user is closed
    // without a reply.
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != ::geteuid()) {
      ::close(client);
      continue;
    }
    // This reply stands for a silent peer, an overlong line, or text that is not a JSON object;
    // only an object reaches the handler.
    Json reply = Json{{"status", 2}, {"error", "a request is one JSON object on a line"}};
    if (auto line = readLine(client, 5000)) {
      auto request = foundation::parseJson(*line);
      if (request && request->is_object()) reply = handle_(*request);
    }
    // The reply is sent, its failure ignored, and the connection closed: one request per
    // connection.
    sendAll(client, reply.dump() + "\n");
    ::close(client);
  }
}

Json askOwner(const ContainerOwner& owner, const Json& request) {
  auto unreachable = [&](const std::string& why) {
    return Json{{"status", 1},
                {"error", "the running device " + owner.describe() + " did not answer: " + why}};
  };
  // An owner that announced no channel, including one still starting, is reported without trying
  // to connect.
  if (owner.channel.empty()) return unreachable("it takes no commands");
  bool fits = false;
  const sockaddr_un address = addressOf(owner.channel, fits);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || !fits ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Read from errno before close() can change it.
    const std::string why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return unreachable(why);
  }
  Json reply;
  if (!sendAll(fd, request.dump() + "\n")) {
    reply = unreachable("the channel closed");
  } else if (auto line = readLine(fd, kReplyTimeoutMs)) {
    auto parsed = foundation::parseJson(*line);
    // Every outcome is a JSON object, so callers read status and error the same way whether or not
    // the owner answered.
    reply = parsed && parsed->is_object() ? Json(*parsed) : unreachable("a reply that is not JSON");
  } else {
    reply = unreachable("no reply");
  }
  ::close(fd);
  return reply;
}

}  // namespace simdevice
