// WidgetCenter: the widget timeline service's door for reload requests. The host app asks
// after each write, the fetch client after it saved an affirmation. A request returns at once;
// the device's timeline service (simdevice) later asks the matching providers again.
//
// The production center appends each request to the reload journal in the device container
// (one line: "all" or "kind KIND"), with O_APPEND so that requests of several processes never
// interleave. Thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace widgetkit {

class WidgetCenter {
 public:
  virtual ~WidgetCenter() = default;
  virtual void reloadTimelines(std::string_view kind) = 0;
  virtual void reloadAllTimelines() = 0;
};

// One pending reload request, as the journal keeps it.
struct ReloadRequest {
  enum class Scope { kAll, kKind } scope = Scope::kAll;
  std::string kind;  // empty for kAll
  bool operator==(const ReloadRequest&) const = default;
  // "all" or "kind KIND".
  std::string journalLine() const;
  // The request a journal line holds; nothing for a line that is not one.
  static std::optional<ReloadRequest> fromJournalLine(std::string_view line);
};

class JournalWidgetCenter final : public WidgetCenter {
 public:
  explicit JournalWidgetCenter(std::string journalPath) : path_(std::move(journalPath)) {}
  void reloadTimelines(std::string_view kind) override;
  void reloadAllTimelines() override;

 private:
  void append(const ReloadRequest& request);
  std::string path_;
};

// Reads the journal, oldest first; lines that are not requests are skipped.
std::vector<ReloadRequest> readReloadJournal(const std::string& journalPath);
// Empties the journal, returning what it held (read and truncate under one lock).
std::vector<ReloadRequest> drainReloadJournal(const std::string& journalPath);

// Keeps requests in memory; for tests.
class RecordingWidgetCenter final : public WidgetCenter {
 public:
  void reloadTimelines(std::string_view kind) override;
  void reloadAllTimelines() override;
  std::vector<ReloadRequest> requests() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ReloadRequest> requests_;
};

}  // namespace widgetkit
