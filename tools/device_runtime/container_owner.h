// One owner per container. A long-lived command (`serve`, `run`) owns the device's container
// for as long as it runs: it holds the container's owner lock (flock, released by the kernel
// however the process ends) and says who it is in owner.json beside it. Other simdevice
// commands on that container either hand their work to the running device over its command
// channel (a Unix socket in the container's private Run folder, 0600, peers of the same user
// only) or are refused with a message naming the owner; never two writers of the device's
// state.
//
// The channel speaks one JSON object per line each way: a request {"op": ...} and its reply
// {"status": EXIT STATUS, "lines": [what the device printed for it], "result": JSON,
// "error": TEXT}. The server answers one connection at a time on a thread of its own.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "device/device_environment.h"
#include "foundation/error.h"
#include "foundation/json_fwd.h"

namespace simdevice {

struct ContainerOwner {
  pid_t pid = 0;
  std::string command;  // "serve", "run"
  std::string page;     // the page's address; empty without one
  std::string channel;  // the command channel's socket; empty without one

  // "`simdevice serve` (pid 123, http://127.0.0.1:8080)"
  std::string describe() const;
};

// The owner of the container now, when a live process owns it. Its owner file is checked as
// it is read: a damaged one (or one naming another socket as the channel) is an Error naming
// the file and what is wrong.
foundation::Result<std::optional<ContainerOwner>> ownerOf(const device::ContainerLayout& layout);
// The owner in the text of an owner file of the container `layout`.
foundation::Result<ContainerOwner> parseOwnerFile(std::string_view text,
                                                  const device::ContainerLayout& layout);

// The owner lock, held for as long as this object lives.
class OwnerLock {
 public:
  // Takes the lock for `command`, or gives the owner that holds it. Fails (nothing) when the
  // lock file cannot be made.
  static std::unique_ptr<OwnerLock> take(const device::ContainerLayout& layout,
                                         const std::string& command,
                                         std::optional<ContainerOwner>& heldBy);
  ~OwnerLock();
  OwnerLock(const OwnerLock&) = delete;
  OwnerLock& operator=(const OwnerLock&) = delete;

  // Says where the running device answers (owner.json).
  [[nodiscard]] foundation::Result<void> announce(const std::string& page,
                                                  const std::string& channel);

 private:
  OwnerLock(device::ContainerLayout layout, std::string command, int fd)
      : layout_(std::move(layout)), command_(std::move(command)), fd_(fd) {}
  device::ContainerLayout layout_;
  std::string command_;
  int fd_;
};

// The running device's side of the command channel: answers each request with `handle`, on a
// thread of its own, until destroyed.
class CommandChannelServer {
 public:
  using Handler = std::function<foundation::Json(const foundation::Json& request)>;
  static std::unique_ptr<CommandChannelServer> listen(const std::string& socketPath,
                                                      Handler handle, std::string& problem);
  ~CommandChannelServer();

 private:
  CommandChannelServer(int fd, std::string path, Handler handle);
  void serve();

  int fd_;
  std::string path_;
  Handler handle_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Sends one request to the owner's channel and waits for the reply; an error text when the
// owner cannot be reached.
foundation::Json askOwner(const ContainerOwner& owner, const foundation::Json& request);

// The command channel's socket in a container.
std::string commandChannelPath(const device::ContainerLayout& layout);

}  // namespace simdevice
