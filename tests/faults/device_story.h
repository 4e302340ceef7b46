// One simulated device for a fault test: its own container, simdevice run as a real process
// for each command, and what the test reads back (the store as exported, its database's
// integrity, the reload journal, the background transfers).
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/json.h"
#include "foundation/property_list.h"
#include "support/files.h"
#include "support/integrity_check.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "watched_process.h"

namespace faults {

inline constexpr const char* kSuite = "group.com.calmora.calmorapp.widgets";
inline constexpr const char* kExtensionName = "PebblenookExtension";
// What /proc shows of it: a process name is cut to 15 characters.
inline constexpr const char* kExtensionProcessName = "PebblenookExten";

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline size_t countLines(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (const std::string& l : splitLines(text)) n += l == line;
  return n;
}

using testsupport::integrityCheck;

// Holds the suite's write lock, as a writer in another process would, so that a process of
// the device that comes to write waits (up to the store's busy timeout) at a known point.
// Readers go on meanwhile.
class StoreWriteLock {
 public:
  explicit StoreWriteLock(const std::string& database) {
    // Waits out a process that is just writing, or closing (which checkpoints the log).
    if (sqlite3_open_v2(database.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_busy_timeout(db_, 10000) != SQLITE_OK ||
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      release();
    }
  }
  ~StoreWriteLock() { release(); }
  StoreWriteLock(const StoreWriteLock&) = delete;
  StoreWriteLock& operator=(const StoreWriteLock&) = delete;

  bool held() const { return db_ != nullptr; }
  void release() {
    if (!db_) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Waits until `folder` holds a file whose name ends in `suffix`.
inline bool waitForFile(const std::string& folder, const std::string& suffix,
                        std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.size() >= suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

class DeviceStory {
 public:
  // `globals`: options with a value given to every command (--now, --tz, --locale ...), as
  // pairs; a command's own `globals` replace those of the same name.
  explicit DeviceStory(std::vector<std::string> globals = {}) : globals_(std::move(globals)) {}

  std::vector<std::string> command(std::vector<std::string> args,
                                   std::vector<std::string> globals = {}) const {
    std::vector<std::string> argv = {SIMDEVICE_PATH, "--container", dir_ / "device"};
    for (size_t i = 0; i + 1 < globals_.size(); i += 2) {
      bool replaced = false;
      for (size_t j = 0; j + 1 < globals.size(); j += 2) replaced |= globals[j] == globals_[i];
      if (!replaced) argv.insert(argv.end(), {globals_[i], globals_[i + 1]});
    }
    argv.insert(argv.end(), globals.begin(), globals.end());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  testsupport::ProcessResult sim(std::vector<std::string> args,
                                 std::vector<std::string> globals = {}) const {
    return testsupport::runProcess(command(std::move(args), std::move(globals)));
  }

  std::string path(const std::string& name) const { return dir_ / name; }
  std::string transfersFolder() const { return dir_ / "device/Transfers"; }
  std::string database() const {
    return dir_ / (std::string("device/AppGroup/Library/Preferences/") + kSuite + ".sqlite");
  }

  foundation::Json exported() const {
    const std::string out = dir_ / "export.json";
    if (sim({"--out", out, "defaults", "export", kSuite}).exitCode != 0) return nullptr;
    return foundation::Json::parse(testsupport::readFile(out), nullptr, false);
  }
  // A data value of the store that holds JSON, parsed; nothing when absent.
  std::optional<foundation::Json> record(const std::string& key) const {
    foundation::Json store = exported();
    if (!store.is_object() || !store.contains(key)) return std::nullopt;
    auto bytes = foundation::base64Decode(store[key]["base64"].get<std::string>());
    if (!bytes) return std::nullopt;
    return foundation::Json::parse(*bytes, nullptr, false);
  }
  std::vector<std::string> drainReloads() const {
    return splitLines(sim({"reloads", "--drain"}).out);
  }
  std::string transfers() const { return sim({"transfers"}).out; }

 private:
  std::vector<std::string> globals_;
  testsupport::TempDir dir_;
};

}  // namespace faults
