// The private channel between the device (simdevice, playing the timeline service) and the
// widget extension process. The device starts the extension with one end of a socket pair as
// file descriptor kChannelFd and names it in the environment; standard output stays free for
// the extension's log lines, which pass through to the device's output unchanged.
//
// Messages are one compact JSON object per line. Requests:
//   {"op": "list"}
//   {"op": "placeholder" | "snapshot" | "timeline", "kind": K, "family": F (optional),
//    "archive": {"dir": D, "prefix": P, "scale": S} (optional: also draw each entry to
//    D/P<name>.png with its layout in D/P<name>.json, named by the entry's index or the op;
//    the reply's "pictures" [{"png", "layout"} | {"error"} | null] or "picture" say what came;
//    with "replacedBefore": T in the archive, a timeline whose `after` date is at or before T
//    is not drawn: the device replaces it before anyone looks)}
//   {"op": "render", "kind": K, "entry": "placeholder" | "snapshot" | N, "family": F,
//    "width": W, "height": H, "scale": S, "png": PATH, "layout": PATH (optional)}
//   {"op": "backgroundEvents", "identifier": SESSION, "events": [EVENT...]} (the results of the
//    session's transfers, urlsession/transfer_service.h; the reply says whether a widget took
//    them ("handled"), whether its session received them ("delivered") and whether their
//    completion was called ("completed"), and how often ("completions"; once is right))
//   {"op": "localeChanged"} (the device's locale changed: the locale-change notification is
//    posted to the widgets and their observers have run before the reply, {"posted": BOOL})
// Every request may carry "now": T, the moment of the device's time it is made at: a process the
// device keeps between requests lives by that clock from then on (the device's time moves while
// the process waits, and only the device knows where to).
// Replies: {"ok": true, ...} or {"ok": false, "error": {"code": C, "message": M}}, with the codes
// of ChannelErrorCode. The client side (ExtensionProcess) is a blocking helper for one thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/error.h"
#include "foundation/json_fwd.h"

namespace foundation {
class Processes;
}

namespace widgetkit {

// The environment variable that names the channel's descriptor in the extension process.
inline constexpr const char* kChannelFdEnv = "WIDGETKIT_CHANNEL_FD";
inline constexpr int kChannelFd = 3;
// The channel's errors are coded by errno: ETIMEDOUT for a reply that did not come in time,
// EPIPE for an extension process that ended, the system call's own number otherwise.
inline constexpr const char* kExtensionErrorDomain = "WidgetExtensionErrorDomain";
namespace extensionError {
foundation::Error timedOut(std::string message);
foundation::Error processGone(std::string message);
foundation::Error posix(const std::string& what, int err);
}  // namespace extensionError

// The error codes of a reply, as text on the wire.
inline constexpr std::string_view kErrorUnknownKind = "unknownKind";
inline constexpr std::string_view kErrorUnsupportedFamily = "unsupportedFamily";
inline constexpr std::string_view kErrorBadRequest = "badRequest";
inline constexpr std::string_view kErrorProviderFailed = "providerFailed";
inline constexpr std::string_view kErrorUnsupported = "unsupported";

// `fields` (an object; none: {}) with "ok": true.
foundation::Json okReply();
foundation::Json okReply(foundation::Json fields);
foundation::Json errorReply(std::string_view code, std::string_view message);

// Line framing over a stream descriptor. `readLine` gives nothing at end of stream; it waits
// at most until `deadline` when one is given (then fails with ETIMEDOUT in the error's code).
foundation::Result<void> writeLine(int fd, std::string_view line);
foundation::Result<std::optional<std::string>> readLine(
    int fd, std::string& buffer,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// How an extension process ended.
struct ProcessExit {
  bool exited = false;  // exited on its own, with `status`
  int status = 0;
  int signal = 0;                 // killed by this signal
  bool killedAtDeadline = false;  // we killed it because it overran its deadline
  long maxRssKiB = 0;             // its peak resident set size
  // Its own dirty memory (private dirty pages and swapped-out anonymous ones), the largest seen
  // while it ran; what the platform's memory limit counts.
  long peakDirtyKiB = 0;
  long memoryLimitKiB = 0;       // the limit it ran under; 0: none
  bool overMemoryLimit = false;  // ended by the device for going over it
  bool clean() const { return exited && status == 0; }
  // "exited with status 3", "was killed by signal 11 (Segmentation fault)", ...
  std::string description() const;
};

// The memory the platform lets a widget extension use (its own dirty memory); a process over it
// is ended.
inline constexpr long kExtensionMemoryLimitKiB = 30 * 1024;

struct ExtensionLaunch {
  std::string executable;
  // How long the extension may take for each request, and to exit once the channel closes.
  std::chrono::milliseconds deadline{10000};
  // Variables set (NAME=VALUE) or removed (NAME alone) in the environment the process gets.
  std::vector<std::string> environment{};
  // Where its standard output goes (a file, created or emptied); empty: ours.
  std::string stdoutPath{};
  // The process is ended with SIGKILL once its dirty memory goes over this; 0: no limit.
  long memoryLimitKiB = 0;
  // How it is started; nothing: the machine's own processes.
  foundation::Processes* processes = nullptr;
};

// A process's own dirty memory: its anonymous and swapped-out pages (RssAnon and VmSwap of
// /proc/PID/status); nothing once it is gone.
std::optional<long> dirtyMemoryKiB(pid_t pid);
// A running process's peak resident set size (VmHWM of /proc/PID/status); nothing once gone.
std::optional<long> peakResidentKiB(pid_t pid);

// A running extension process with its channel. Destroying it ends the process (SIGKILL)
// when it is still running.
class ExtensionProcess {
 public:
  static foundation::Result<std::unique_ptr<ExtensionProcess>> launch(const ExtensionLaunch& l);
  ~ExtensionProcess();
  ExtensionProcess(const ExtensionProcess&) = delete;
  ExtensionProcess& operator=(const ExtensionProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The largest own dirty memory seen since the last call (or the start), and from now on
  // counting afresh: what one batch of requests cost a process that is kept between them.
  long takePeakDirtyKiB() { return std::exchange(peakDirtyKiB_, 0); }

  // Sends a request and waits for its reply. Fails when the process closes the channel, dies
  // or overruns the deadline (it is then killed); `exit()` tells how it ended.
  foundation::Result<foundation::Json> request(const foundation::Json& request);

  // Closes the channel and waits for the process to exit (killing it at the deadline).
  const ProcessExit& finish();
  // How the process ended; only meaningful once `finish` ran or a request failed.
  const std::optional<ProcessExit>& exit() const { return exit_; }

 private:
  ExtensionProcess(pid_t pid, int fd, std::chrono::milliseconds deadline, long memoryLimitKiB)
      : pid_(pid), fd_(fd), deadline_(deadline), memoryLimitKiB_(memoryLimitKiB) {}
  const ProcessExit& reap(bool killFirst);
  // Samples the dirty memory; false (and the process killed) when it is over the limit.
  bool withinMemoryLimit();

  pid_t pid_;
  int fd_;
  std::chrono::milliseconds deadline_;
  long memoryLimitKiB_;
  long peakDirtyKiB_ = 0;
  std::chrono::steady_clock::time_point lastSample_{};
  bool overMemoryLimit_ = false;
  std::string buffer_;
  std::optional<ProcessExit> exit_;
};

}  // namespace widgetkit
