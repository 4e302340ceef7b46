// The production user-defaults suites: one SQLite database per suite, in
// <container>/Library/Preferences/<suite>.sqlite, in WAL mode with a busy timeout, shared
// safely by several processes.
//
// Each write is its own transaction (atomic: a process killed mid-write leaves every key old
// or new). `synchronize` makes the writes durable by syncing the write-ahead log to disk. The
// opener keeps one connection per suite for the process and re-checks the file on every open,
// so opening afresh is cheap; values are never cached. Thread-safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/user_defaults.h"

namespace foundation {

// The file-system calls the store makes that tests may want to break (the leveldb Env idea).
class StoreEnv {
 public:
  virtual ~StoreEnv() = default;
  // True when `dir` exists and this process may create files in it.
  virtual bool isWritableDirectory(const std::string& dir);
  // fdatasync(2) of an open file; false when the sync fails.
  virtual bool syncFile(int fd);
  static StoreEnv& defaultEnv();
};

class SqliteConnection;

class SqliteSuiteOpener final : public SuiteOpener {
 public:
  // `container`: the App Group container root; it must exist. `env` must outlive the opener.
  explicit SqliteSuiteOpener(std::string container, StoreEnv& env = StoreEnv::defaultEnv());
  ~SqliteSuiteOpener() override;

  Result<std::unique_ptr<UserDefaults>> openSuite(std::string_view suiteName) override;

  // Where the database of a suite lives (whether or not it exists).
  std::string databasePath(std::string_view suiteName) const;

 private:
  std::unique_ptr<UserDefaults> handle(std::shared_ptr<SqliteConnection> connection);

  std::string container_;
  StoreEnv& env_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SqliteConnection>> connections_;
};

}  // namespace foundation
