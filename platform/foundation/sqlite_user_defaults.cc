#include "foundation/sqlite_user_defaults.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "foundation/json.h"

namespace foundation {
namespace {

// Marks a database as one of our suites ("UDEF"); any other database is not a store.
constexpr int kApplicationId = 0x55444546;
constexpr int kBusyTimeoutMs = 10000;

constexpr const char* kCreateSchema =
    "CREATE TABLE IF NOT EXISTS defaults ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " type INTEGER NOT NULL,"
    " value"
    ") WITHOUT ROWID";

// A suite holds a few small records: SQLite's page cache starts empty and takes pages as they
// are read, instead of laying out twenty pages per connection up front (the bulk allocation
// writes every one of them, which cost a process started for one request 20 page faults).
// Only possible before SQLite initializes; anywhere else in the process it may have already.
void configureSqliteOnce() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0); });
}

bool exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// One prepared statement, reset after every use.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }
  bool prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) == SQLITE_OK;
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

struct ResetOnExit {
  sqlite3_stmt* stmt;
  ~ResetOnExit() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

void bindKey(sqlite3_stmt* stmt, int index, std::string_view key) {
  sqlite3_bind_text(stmt, index, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

// Binds a value in its native SQLite storage class; compound values as typed JSON text.
void bindValue(sqlite3_stmt* stmt, int index, const PropertyListValue& value) {
  switch (value.type()) {
    case PropertyListType::kString: {
      const auto& s = *value.asString();
      sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    case PropertyListType::kData: {
      const auto& b = *value.asData();
      sqlite3_bind_blob(stmt, index, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
      break;
    }
    case PropertyListType::kDate:
      sqlite3_bind_double(stmt, index, value.asDate()->secondsSince1970);
      break;
    case PropertyListType::kInteger:
      sqlite3_bind_int64(stmt, index, *value.asInteger());
      break;
    case PropertyListType::kFloat:
      sqlite3_bind_double(stmt, index, *value.asFloat());
      break;
    case PropertyListType::kBoolean:
      sqlite3_bind_int(stmt, index, *value.asBoolean() ? 1 : 0);
      break;
    case PropertyListType::kDictionary:
    case PropertyListType::kArray: {
      std::string text = toTypedJson(value).dump();
      sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      break;
    }
  }
}

std::string columnText(sqlite3_stmt* stmt, int col) {
  const auto* p = sqlite3_column_blob(stmt, col);
  int n = sqlite3_column_bytes(stmt, col);
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

// Reads a row back; a row whose stored form does not match its type reads as absent.
std::optional<PropertyListValue> readValue(sqlite3_stmt* stmt, int typeCol, int valueCol) {
  int type = sqlite3_column_int(stmt, typeCol);
  int storage = sqlite3_column_type(stmt, valueCol);
  switch (static_cast<PropertyListType>(type)) {
    case PropertyListType::kString:
      if (storage != SQLITE_TEXT) return std::nullopt;
      return PropertyListValue::string(columnText(stmt, valueCol));
    case PropertyListType::kData:
      if (storage != SQLITE_BLOB && storage != SQLITE_TEXT) return std::nullopt;
      return PropertyListValue::data(columnText(stmt, valueCol));
    case PropertyListType::kDate:
      if (storage != SQLITE_FLOAT && storage != SQLITE_INTEGER) return std::nullopt;
      return PropertyListValue::date(Date{sqlite3_column_double(stmt, valueCol)});
    case PropertyListType::kInteger:
      if (storage != SQLITE_INTEGER) return std::nullopt;
      return PropertyListValue::integer(sqlite3_column_int64(stmt, valueCol));
    case PropertyListType::kFloat:
      if (storage != SQLITE_FLOAT && storage != SQLITE_INTEGER) return std::nullopt;
      return PropertyListValue::floating(sqlite3_column_double(stmt, valueCol));
    case PropertyListType::kBoolean:
      if (storage != SQLITE_INTEGER) return std::nullopt;
      return PropertyListValue::boolean(sqlite3_column_int(stmt, valueCol) != 0);
    case PropertyListType::kDictionary:
    case PropertyListType::kArray: {
      if (storage != SQLITE_TEXT) return std::nullopt;
      Json json = Json::parse(columnText(stmt, valueCol), nullptr, false);
      if (json.is_discarded()) return std::nullopt;
      auto value = fromTypedJson(json);
      if (!value || static_cast<int>(value->type()) != type) return std::nullopt;
      return std::move(value).value();
    }
  }
  return std::nullopt;
}

bool fileIdentity(const std::string& path, dev_t& dev, ino_t& ino) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  dev = st.st_dev;
  ino = st.st_ino;
  return true;
}

}  // namespace

// One SQLite connection to one suite's database, shared by every handle of this process.
// Serialized by its own mutex: statements are reused across threads.
class SqliteConnection {
 public:
  // close_v2 defers the close until the statements below are finalized as members.
  ~SqliteConnection() {
    if (walFd_ >= 0) ::close(walFd_);
    sqlite3_close_v2(db_);
  }

  // Opens (creating when absent) and checks the database; an error says why it is not a store.
  static Result<std::shared_ptr<SqliteConnection>> open(const std::string& path) {
    configureSqliteOnce();
    auto c = std::shared_ptr<SqliteConnection>(new SqliteConnection(path));
    int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;  // serialized by mutex_
    if (sqlite3_open_v2(path.c_str(), &c->db_, flags, nullptr) != SQLITE_OK) return c->failure();
    sqlite3_busy_timeout(c->db_, kBusyTimeoutMs);
    if (auto schema = c->checkOrCreateSchema(); !schema) return schema.error();
    // WAL lets readers see the latest commit while another process writes; NORMAL makes each
    // commit atomic and crash-safe for the process, and synchronize() adds the disk flush.
    if (!exec(c->db_, "PRAGMA journal_mode=WAL") || !exec(c->db_, "PRAGMA synchronous=NORMAL"))
      return c->failure();
    if (!c->get_.prepare(c->db_, "SELECT type, value FROM defaults WHERE key = ?1") ||
        !c->put_.prepare(
            c->db_, "INSERT OR REPLACE INTO defaults (key, type, value) VALUES (?1, ?2, ?3)") ||
        !c->del_.prepare(c->db_, "DELETE FROM defaults WHERE key = ?1") ||
        !c->all_.prepare(c->db_, "SELECT key, type, value FROM defaults ORDER BY key"))
      return c->failure();
    if (!fileIdentity(path, c->dev_, c->ino_)) {
      return suiteError::unavailable("cannot inspect " + path + ": " + errnoDescription(errno));
    }
    return c;
  }

  // Still the file at `path`? (It may have been removed or replaced by another process.)
  bool isCurrent() const {
    dev_t dev;
    ino_t ino;
    return fileIdentity(path_, dev, ino) && dev == dev_ && ino == ino_;
  }

  std::optional<PropertyListValue> get(std::string_view key) {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* s = get_.get();
    ResetOnExit reset{s};
    bindKey(s, 1, key);
    if (sqlite3_step(s) != SQLITE_ROW) return std::nullopt;
    return readValue(s, 0, 1);
  }

  void put(std::string_view key, const PropertyListValue& value) {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* s = put_.get();
    ResetOnExit reset{s};
    bindKey(s, 1, key);
    sqlite3_bind_int(s, 2, static_cast<int>(value.type()));
    bindValue(s, 3, value);
    if (sqlite3_step(s) != SQLITE_DONE) writeFailed_ = true;
  }

  void remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* s = del_.get();
    ResetOnExit reset{s};
    bindKey(s, 1, key);
    if (sqlite3_step(s) != SQLITE_DONE) writeFailed_ = true;
  }

  std::vector<std::pair<std::string, PropertyListValue>> all() {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, PropertyListValue>> out;
    sqlite3_stmt* s = all_.get();
    ResetOnExit reset{s};
    while (sqlite3_step(s) == SQLITE_ROW) {
      if (auto v = readValue(s, 1, 2)) out.emplace_back(columnText(s, 0), std::move(*v));
    }
    return out;
  }

  // Makes every commit so far durable: they are all in the write-ahead log, so syncing the log
  // is enough. False when a write since the last call failed, or the sync does. The log's file
  // stays open with the connection: SQLite removes it only when the last connection closes.
  bool synchronize(StoreEnv& env) {
    std::lock_guard lock(mutex_);
    bool writeFailed = writeFailed_;
    writeFailed_ = false;
    if (walFd_ < 0) {
      walFd_ = ::open((path_ + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
      if (walFd_ < 0) return errno == ENOENT && !writeFailed;  // nothing written: nothing to flush
    }
    return env.syncFile(walFd_) && !writeFailed;
  }

  const std::string& path() const { return path_; }

 private:
  explicit SqliteConnection(std::string path) : path_(std::move(path)) {}

  // What SQLite said about the last call that failed on this connection.
  Error failure() const {
    if (sqlite3_errcode(db_) == SQLITE_NOTADB) return suiteError::notAStore(path_);
    return suiteError::unavailable(path_ + ": " + sqlite3_errmsg(db_));
  }

  Result<void> checkOrCreateSchema() {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA application_id", -1, &s, nullptr) != SQLITE_OK ||
        sqlite3_step(s) != SQLITE_ROW) {
      sqlite3_finalize(s);
      return failure();  // not a database at all, or one that cannot be read now
    }
    int appId = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    if (appId == kApplicationId) return created(exec(db_, kCreateSchema));
    if (appId != 0) return suiteError::foreignDatabase(path_);
    // Application id 0: a brand-new file, or a foreign database, which we must not take over.
    if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_master", -1, &s, nullptr) !=
        SQLITE_OK) {
      sqlite3_finalize(s);
      return failure();
    }
    int objects = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    if (objects != 0) return suiteError::foreignDatabase(path_);
    return created(exec(db_, "BEGIN IMMEDIATE") &&
                   exec(db_, ("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str()) &&
                   exec(db_, kCreateSchema) && exec(db_, "COMMIT"));
  }

  Result<void> created(bool ok) const {
    if (ok) return {};
    return failure();
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::mutex mutex_;
  Statement get_, put_, del_, all_;
  bool writeFailed_ = false;
  int walFd_ = -1;
};

namespace {

class SqliteUserDefaults final : public UserDefaults {
 public:
  SqliteUserDefaults(std::shared_ptr<SqliteConnection> c, StoreEnv& env)
      : connection_(std::move(c)), env_(env) {}

  void set(std::string_view key, const PropertyListValue& value) override {
    connection_->put(key, value);
  }
  void remove(std::string_view key) override { connection_->remove(key); }
  std::optional<PropertyListValue> object(std::string_view key) const override {
    return connection_->get(key);
  }
  std::vector<std::pair<std::string, PropertyListValue>> entries() const override {
    return connection_->all();
  }
  bool synchronize() override { return connection_->synchronize(env_); }

 private:
  std::shared_ptr<SqliteConnection> connection_;
  StoreEnv& env_;
};

}  // namespace

bool StoreEnv::isWritableDirectory(const std::string& dir) {
  // Searching ("X") a path that is not a folder fails, so one call answers both questions.
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

bool StoreEnv::syncFile(int fd) {
  // The data and the size it needs, as SQLite itself syncs its log; not the timestamps.
  return ::fdatasync(fd) == 0;
}

StoreEnv& StoreEnv::defaultEnv() {
  static StoreEnv env;
  return env;
}

SqliteSuiteOpener::SqliteSuiteOpener(std::string container, StoreEnv& env)
    : container_(std::move(container)), env_(env) {}

SqliteSuiteOpener::~SqliteSuiteOpener() = default;

std::string SqliteSuiteOpener::databasePath(std::string_view suiteName) const {
  return container_ + "/Library/Preferences/" + std::string(suiteName) + ".sqlite";
}

Result<std::unique_ptr<UserDefaults>> SqliteSuiteOpener::openSuite(std::string_view suiteName) {
  if (!isValidSuiteName(suiteName)) return suiteError::refusedName(suiteName);
  std::string path = databasePath(suiteName);

  std::lock_guard lock(mutex_);
  // Fast path: this process already has the suite's file open, and it is still the file at
  // that path (one stat). Anything else goes through the full checks below.
  auto found = connections_.find(path);
  if (found != connections_.end() && found->second->isCurrent()) {
    return handle(found->second);
  }
  if (!env_.isWritableDirectory(container_)) return suiteError::missingContainer(container_);
  std::string library = container_ + "/Library";
  std::string preferences = library + "/Preferences";
  for (const auto& dir : {library, preferences}) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      return suiteError::unavailable("cannot create " + dir + ": " + errnoDescription(errno));
    }
  }
  auto connection = SqliteConnection::open(path);
  if (!connection) {
    connections_.erase(path);
    return connection.error();
  }
  connections_[path] = *connection;
  return handle(*connection);
}

std::unique_ptr<UserDefaults> SqliteSuiteOpener::handle(std::shared_ptr<SqliteConnection> c) {
  return std::make_unique<SqliteUserDefaults>(std::move(c), env_);
}

}  // namespace foundation
