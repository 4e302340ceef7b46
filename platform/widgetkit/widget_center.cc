/*
 * Records widget reload requests as lines of a shared journal file and reads them back.
 * JournalWidgetCenter turns each reload call into a ReloadRequest, renders it with journalLine and
 * appends it under an exclusive flock. readReloadJournal and drainReloadJournal read the whole
 * file under a shared or exclusive lock and parse each line through fromJournalLine.
 * RecordingWidgetCenter keeps the same requests in a mutex-guarded vector instead.
 */
#include "widgetkit/widget_center.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

namespace widgetkit {
namespace {

constexpr std::string_view kKindPrefix = "kind ";

std::vector<ReloadRequest> parseJournal(const std::string& text) {
  std::vector<ReloadRequest> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Lines that parse to nothing are skipped, so a damaged line costs only that line.
    if (auto request = ReloadRequest::fromJournalLine(line)) out.push_back(std::move(*request));
  }
  return out;
}

std::string readAll(int fd) {
  std::string text;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  // Reads from offset 0 to end of file; EINTR retries, and any other error stops the loop with
  // what was read so far.
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// A kind never holds a line break; one that did would forge a second request.
std::string sanitizedKind(std::string_view kind) {
  std::string out;
  for (char c : kind) out += (c == '\n' || c == '\r') ? ' ' : c;
  return out;
}

}  // namespace

std::optional<ReloadRequest> ReloadRequest::fromJournalLine(std::string_view line) {
  if (line == "all") return ReloadRequest{Scope::kAll, ""};
  // The length check rejects "kind " with nothing after it, so a parsed kKind request has a
  // non-empty kind; "kind Streak" gives kKind with "Streak".
  if (line.starts_with(kKindPrefix) && line.size() > kKindPrefix.size()) {
    return ReloadRequest{Scope::kKind, std::string(line.substr(kKindPrefix.size()))};
  }
  return std::nullopt;
}

std::string ReloadRequest::journalLine() const {
  return scope == Scope::kAll ? "all" : std::string(kKindPrefix) + kind;
}

void JournalWidgetCenter::reloadTimelines(std::string_view kind) {
  append(ReloadRequest{ReloadRequest::Scope::kKind, sanitizedKind(kind)});
}

void JournalWidgetCenter::reloadAllTimelines() { append(ReloadRequest{}); }

void JournalWidgetCenter::append(const ReloadRequest& request) {
  // O_APPEND places each write at the current end; the file is created with mode 0600 when absent.
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;  // a request is fire-and-forget, as on the phone
  // The newline goes out in the same write as the request.
  std::string line = request.journalLine() + "\n";
  ::flock(fd, LOCK_EX);
  (void)!::write(fd, line.data(), line.size());
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

namespace {

// Reads the journal under its lock; `drain` also empties it within the same lock, so a request
// appended meanwhile is either returned or kept, never lost.
std::vector<ReloadRequest> readJournal(const std::string& journalPath, bool drain) {
  // No O_CREAT here, so a missing journal reads as no requests and draining does not create it.
  int fd = ::open(journalPath.c_str(), (drain ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return {};
  ::flock(fd, drain ? LOCK_EX : LOCK_SH);
  std::string text = readAll(fd);
  if (drain) (void)!::ftruncate(fd, 0);
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return parseJournal(text);
}

}  // namespace

std::vector<ReloadRequest> readReloadJournal(const std::string& journalPath) {
  return readJournal(journalPath, /*drain=*/false);
}

std::vector<ReloadRequest> drainReloadJournal(const std::string& journalPath) {
  return readJournal(journalPath, /*drain=*/true);
}

void RecordingWidgetCenter::reloadTimelines(std::string_view kind) {
  std::lock_guard lock(mutex_);
  // The kind is kept as given, without sanitizing, since no journal line is written.
  requests_.push_back(ReloadRequest{ReloadRequest::Scope::kKind, std::string(kind)});
}

void RecordingWidgetCenter::reloadAllTimelines() {
  std::lock_guard lock(mutex_);
  requests_.push_back(ReloadRequest{});
}

std::vector<ReloadRequest> RecordingWidgetCenter::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace widgetkit
