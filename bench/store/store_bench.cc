// The shared widget store against bare SQLite, side by side:
//  - open the suite afresh + read one key, against a prepared read on an open connection;
//  - set one value + synchronize, against an INSERT OR REPLACE commit with the same
//    durability (WAL, synced at commit).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/sqlite_user_defaults.h"

namespace {

// The suite both sides read and write; the bare reads reach its database through databasePath, so
// they see the row the opener wrote.
constexpr const char* kSuite = "group.com.calmora.calmorapp.widgets";

struct Container {
  std::string path;
  Container() {
    std::string pattern = (std::filesystem::temp_directory_path() / "store-bench-XXXXXX").string();
    // mkdtemp fills the trailing XXXXXX in place in pattern's buffer and creates the directory, so
    // each benchmark gets its own empty folder.
    path = ::mkdtemp(pattern.data());
  }
  ~Container() { std::filesystem::remove_all(path); }
};

void BM_OpenSuiteAndReadOneKey(benchmark::State& state) {
  Container c;
  foundation::SqliteSuiteOpener opener(c.path);
  // Written once before timing, so every timed open finds the key.
  opener.open(kSuite)->set("sharedUid", foundation::PropertyListValue::string("user-123"));
  for (auto _ : state) {
    // The suite is opened again each iteration, so the time covers opening as well as the read.
    auto store = opener.open(kSuite);
    benchmark::DoNotOptimize(store->string("sharedUid"));
  }
}
BENCHMARK(BM_OpenSuiteAndReadOneKey);

void BM_BareSqlitePreparedRead(benchmark::State& state) {
  Container c;
  foundation::SqliteSuiteOpener opener(c.path);
  opener.open(kSuite)->set("sharedUid", foundation::PropertyListValue::string("user-123"));
  sqlite3* db;
  sqlite3_open(opener.databasePath(kSuite).c_str(), &db);
  sqlite3_stmt* stmt;
  // Prepared once outside the loop: only bind, step and reset are timed, and column 1 holds the
  // value.
  sqlite3_prepare_v2(db, "SELECT type, value FROM defaults WHERE key = ?1", -1, &stmt, nullptr);
  for (auto _ : state) {
    sqlite3_bind_text(stmt, 1, "sharedUid", -1, SQLITE_STATIC);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string value(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
      benchmark::DoNotOptimize(value);
    }
    // Resetting lets the next iteration's step run the query from the start again.
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}
BENCHMARK(BM_BareSqlitePreparedRead);

void BM_SetValueAndSynchronize(benchmark::State& state) {
  Container c;
  foundation::SqliteSuiteOpener opener(c.path);
  int i = 0;
  for (auto _ : state) {
    auto store = opener.open(kSuite);
    // A new value each time (user-0, user-1, ...), so no write stores what is already there.
    store->set("sharedUid", foundation::PropertyListValue::string("user-" + std::to_string(i++)));
    benchmark::DoNotOptimize(store->synchronize());
  }
}
BENCHMARK(BM_SetValueAndSynchronize)->UseRealTime();

void BM_BareSqliteDurableCommit(benchmark::State& state) {
  Container c;
  sqlite3* db;
  std::string path = c.path + "/bare.sqlite";
  sqlite3_open(path.c_str(), &db);
  // WAL with synchronous=FULL syncs the log at each commit; key is the primary key, so INSERT OR
  // REPLACE keeps overwriting one row.
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
               "CREATE TABLE defaults (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)"
               " WITHOUT ROWID",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO defaults (key, type, value) VALUES (?1, 0, ?2)",
                     -1, &stmt, nullptr);
  int i = 0;
  for (auto _ : state) {
    std::string value = "user-" + std::to_string(i++);
    sqlite3_bind_text(stmt, 1, "sharedUid", -1, SQLITE_STATIC);
    // SQLITE_TRANSIENT makes SQLite copy the value, which dies at the end of the iteration; the
    // constant key can stay SQLITE_STATIC.
    sqlite3_bind_text(stmt, 2, value.c_str(), -1, SQLITE_TRANSIENT);
    // Outside any explicit transaction each step commits on its own, so each iteration is one
    // durable commit.
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}
BENCHMARK(BM_BareSqliteDurableCommit)->UseRealTime();

}  // namespace
